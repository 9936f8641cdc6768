#include "stats/history.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "base/error.h"
#include "base/file_io.h"
#include "base/memory_bound.h"
#include "base/server_files.h"
#include "base/text_ops.h"
#include "base/work_queue.h"
#include "server/number_text.h"
#include "stats/history_rating.h"
#include "stats/history_statement.h"
#include "stats/record_file.h"

namespace zelstat {

namespace {

constexpr int kApplicationId = 0x5A454C48;  // "ZELH"
constexpr char kSchema[] =
    "CREATE TABLE zelstat_history(version INTEGER NOT NULL);"
    "CREATE TABLE runs(id INTEGER PRIMARY KEY, started TEXT NOT NULL, ended TEXT NOT NULL,"
    " version TEXT NOT NULL, games INTEGER NOT NULL, log_bytes INTEGER NOT NULL,"
    " whole_log INTEGER NOT NULL, position TEXT NOT NULL, settled INTEGER NOT NULL);"
    "CREATE TABLE players(id INTEGER PRIMARY KEY, name BLOB NOT NULL UNIQUE,"
    " name_text TEXT NOT NULL);"
    "CREATE TABLE games(id INTEGER PRIMARY KEY, run INTEGER NOT NULL REFERENCES runs(id),"
    " seq INTEGER NOT NULL, end_offset INTEGER NOT NULL, end_digest TEXT NOT NULL,"
    " counting INTEGER NOT NULL, map TEXT, game_type TEXT, server TEXT, seconds INTEGER,"
    " allies_score REAL NOT NULL, axis_score REAL NOT NULL, result TEXT NOT NULL,"
    " UNIQUE(end_offset, end_digest, counting));"
    "CREATE INDEX games_run ON games(run);"
    "CREATE TABLE game_players(game INTEGER NOT NULL REFERENCES games(id), line INTEGER NOT NULL,"
    " player INTEGER NOT NULL REFERENCES players(id), team TEXT, score REAL NOT NULL,"
    " ping INTEGER, slot INTEGER NOT NULL, outcome TEXT NOT NULL, new_record INTEGER NOT NULL,"
    " kills INTEGER NOT NULL, deaths INTEGER NOT NULL, suicides INTEGER NOT NULL,"
    " world_deaths INTEGER NOT NULL, weapons TEXT, PRIMARY KEY(game, line)) WITHOUT ROWID;"
    "CREATE INDEX game_players_player ON game_players(player);"  // kPlayerIndex
    "CREATE TABLE weapons(number INTEGER PRIMARY KEY, name TEXT);"
    "CREATE TABLE baseline_totals(run INTEGER PRIMARY KEY, players REAL NOT NULL,"
    " games REAL NOT NULL, allies INTEGER NOT NULL, axis INTEGER NOT NULL);"
    "CREATE TABLE baseline_records(run INTEGER NOT NULL, record INTEGER NOT NULL,"
    " name BLOB NOT NULL, score REAL, wins REAL, losses REAL, allies_games REAL,"
    " axis_games REAL, PRIMARY KEY(run, record)) WITHOUT ROWID;"
    "CREATE TABLE run_totals(run INTEGER PRIMARY KEY, players REAL NOT NULL,"
    " games REAL NOT NULL, allies INTEGER NOT NULL, axis INTEGER NOT NULL);";

// The index of the score lines by player, as the schema makes it. A run
// that adds more games than the history held before takes it away at that
// point and makes it again after its last game, within its transaction:
// SQLite makes an index from rows in place by sorting them, much faster
// than it puts each row's entry in its place as the row goes in, and the
// cost stays within twice what the run adds.
constexpr char kPlayerIndex[] = "CREATE INDEX game_players_player ON game_players(player)";
constexpr char kDropPlayerIndex[] = "DROP INDEX game_players_player";
// A run of fewer games keeps the index as it goes.
constexpr size_t kGamesKeepingIndex = 1000;
// The columns of a score line's row, and the rows put in at once without
// the index.
constexpr size_t kLineColumns = 14;
constexpr size_t kLinesAtOnce = 16;

// The refusal of a failed call on the history `shown`, by what SQLite said.
[[noreturn]] void FailHistoryCall(sqlite3* db, const std::string& shown, int code) {
  const std::string said = sqlite3_errmsg(db);
  const int primary = code & 0xFF;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
    throw Refusal(shown + " is locked by another program!",
                  shown + " is locked by another program (" + said +
                      "), an sqlite3 shell or a copy being made: close it and run zelstat "
                      "again; nothing was changed");
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
    throw Refusal(shown + " is damaged!",
                  shown + " is damaged (" + said +
                      "): put back its copy from a backup and run zelstat check, or move it "
                      "away to start a new history; nothing was changed");
  throw Refusal(shown + " could not be used!", shown + ": " + said + "; nothing was changed");
}

}  // namespace

// --- The file ----------------------------------------------------------

class HistoryFile {
 public:
  HistoryFile(sqlite3* db, std::string shown) : db_(db), shown_(std::move(shown)) {}
  ~HistoryFile() { sqlite3_close_v2(db_); }
  HistoryFile(const HistoryFile&) = delete;
  HistoryFile& operator=(const HistoryFile&) = delete;

  sqlite3* db() const { return db_; }
  const std::string& shown() const { return shown_; }

  // The refusal of a failed call, by what SQLite said.
  [[noreturn]] void Fail(int code) const { FailHistoryCall(db_, shown_, code); }

  void Exec(const char* sql) const {
    const int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) Fail(code);
  }

 private:
  sqlite3* db_;
  std::string shown_;
};

namespace {

// A prepared statement of the history's file.
class Statement : public HistoryStatement {
 public:
  Statement(const HistoryFile& file, const char* sql)
      : HistoryStatement(file.db(), file.shown(), &FailHistoryCall, sql) {}
};

std::filesystem::path HistoryPath(const Folder& folder) {
  return folder.dir() / folder.Spelling(kHistoryFile);
}

// Opens the history of `folder`; `make` makes it when it is not there.
std::unique_ptr<HistoryFile> OpenFile(const Folder& folder, bool make, bool read_only) {
  const std::string shown = folder.Spelling(kHistoryFile);
  const std::filesystem::path path = HistoryPath(folder);
  const bool there = folder.Exists(kHistoryFile);
  if (!there && !make)
    throw Refusal(shown + " is missing!", "this directory has no game history (" + shown +
                                              "): history=on in ZELCONF.DAT starts one");
  // SQLite's count of the memory it takes costs a lock at every allocation;
  // the cache's size bounds it here (set before SQLite starts, once).
  static const int unused = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  static_cast<void>(unused);
  sqlite3* db = nullptr;
  // Even a reading opens the file for writing: a rollback journal a killed
  // run left (a hot journal) is undone at the first reading, which a
  // read-only connection cannot do.
  // One thread uses a connection at a time: SQLite's own locking of each
  // call is left out.
  const int flags = SQLITE_OPEN_NOMUTEX | (read_only ? SQLITE_OPEN_READWRITE
                                                     : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  const int code = sqlite3_open_v2(path.string().c_str(), &db, flags, nullptr);
  auto file = std::make_unique<HistoryFile>(db, shown);
  if (code != SQLITE_OK) file->Fail(code);
  sqlite3_busy_timeout(db, 2000);
  // A file that is no SQLite database, or a damaged one, fails here.
  Statement id(*file, "PRAGMA application_id");
  const std::int64_t application = id.Step() ? id.Int(0) : 0;
  id.Run();
  Statement tables(*file, "SELECT count(*) FROM sqlite_master");
  const std::int64_t count = tables.Step() ? tables.Int(0) : 0;
  tables.Run();
  const std::string foreign_advice =
      " is no game history of this zelstat: move it away (zelstat starts a new history) or "
      "switch the history off in ZELCONF.DAT; nothing was changed";
  if (application == 0 && count == 0) {
    // A new file, or one whose making was cut short (its transaction rolled
    // back): the schema is made.
    if (read_only)
      throw Refusal(shown + " holds no history yet!", shown + " holds no game history yet");
    file->Exec("PRAGMA journal_mode=DELETE");
    // Pages of 16 KB: a run's rows go in with a quarter of the writes and
    // of the B-tree's splits that SQLite's default of 4 KB takes (a file
    // made before keeps its pages).
    file->Exec("PRAGMA page_size=16384");
    file->Exec("BEGIN IMMEDIATE");
    file->Exec(kSchema);
    file->Exec(kRatingSchema);
    file->Exec(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
    file->Exec(
        ("INSERT INTO zelstat_history VALUES(" + std::to_string(kHistoryVersion) + ")").c_str());
    file->Exec("COMMIT");
  } else if (application != kApplicationId) {
    throw Refusal(shown + " is no history of zelstat!", shown + foreign_advice);
  }
  Statement version(*file, "SELECT version FROM zelstat_history");
  const std::int64_t held = version.Step() ? version.Int(0) : 0;
  version.Run();
  // A history of version 1 (no ratings) is upgraded by the next run's
  // recording (HistoryRatings); the reading commands take it as it is.
  if (held != kHistoryVersion && held != kUnratedHistoryVersion)
    throw Refusal(shown + " is no history of zelstat!", shown + " has schema version " +
                                                            std::to_string(held) +
                                                            ", where this zelstat "
                                                            "knows version " +
                                                            std::to_string(kHistoryVersion) +
                                                            ": use the zelstat that "
                                                            "wrote it; nothing was changed");
  if (!read_only) {
    file->Exec("PRAGMA journal_mode=DELETE");
    // The commit's deletion of the rollback journal forced too: a journal
    // that came back after a power cut would undo a committed run.
    file->Exec("PRAGMA synchronous=EXTRA");
    // A run's transaction is held in memory up to this much before SQLite
    // writes pages of it out early (memory_bound.h).
    file->Exec(("PRAGMA cache_size=-" + std::to_string(kHistoryCacheBytes >> 10)).c_str());
  }
  return file;
}

std::string PositionText(const std::optional<std::string>& position) {
  return position ? DigestOf(*position).Hex() : std::string();
}

// PositionText of the ZELPOS.DAT in place in `folder`.
std::string PositionInPlace(const Folder& folder) {
  if (!folder.Exists(kPositionFile)) return PositionText(std::nullopt);
  return PositionText(ReadWholeFile(folder, kPositionFile));
}

// The runs counted: settled ones, and an unsettled one whose commit is in
// place (`position` the digest of ZELPOS.DAT's bytes).
constexpr char kCountedRuns[] = "(settled = 1 OR position = ?1)";

struct StoredTotals {
  GameTotals totals;
  bool found = false;
};

}  // namespace

bool HistoryBuilt() { return true; }

GameHistory::GameHistory(Folder& folder, const std::optional<std::string>& position)
    : file_(OpenFile(folder, true, false)), shown_(folder.Spelling(kHistoryFile)) {
  // A run a killed run left unsettled: its commit is in place (ZELPOS.DAT is
  // the one it wrote) or it never was (the old ZELPOS.DAT stands). Only
  // then is the file written here.
  Statement unsettled(*file_, "SELECT count(*) FROM runs WHERE settled = 0");
  const bool any = unsettled.Step() && unsettled.Int(0) > 0;
  unsettled.Run();
  if (any) {
    file_->Exec("BEGIN IMMEDIATE");
    const std::string in_place = PositionText(position);
    Statement settle(*file_, "UPDATE runs SET settled = 1 WHERE settled = 0 AND position = ?1");
    settle.Bind(1, std::string_view(in_place)).Run();
    for (const char* sql :
         {"DELETE FROM game_players WHERE game IN (SELECT g.id FROM games g JOIN runs r ON "
          "g.run = r.id WHERE r.settled = 0)",
          "DELETE FROM games WHERE run IN (SELECT id FROM runs WHERE settled = 0)",
          "DELETE FROM baseline_records WHERE run IN (SELECT id FROM runs WHERE settled = 0)",
          "DELETE FROM baseline_totals WHERE run IN (SELECT id FROM runs WHERE settled = 0)",
          "DELETE FROM run_totals WHERE run IN (SELECT id FROM runs WHERE settled = 0)",
          // A name first seen in a run taken out has no game left: every
          // row of players has a game, which the pages take as it stands.
          "DELETE FROM players WHERE NOT EXISTS (SELECT 1 FROM game_players p WHERE p.player = "
          "players.id)",
          "DELETE FROM runs WHERE settled = 0"})
      file_->Exec(sql);
    // A run taken out: its games' ratings went into the players' ratings,
    // which are rated again without them (and its games' rows go).
    if (sqlite3_changes(file_->db()) > 0) RebuildRatings(file_->db(), shown_);
    file_->Exec("COMMIT");
  }
  Statement now(*file_, "SELECT datetime('now')");
  if (now.Step()) started_ = now.Text(0);
  now.Run();
}

GameHistory::~GameHistory() {
  // A recording not finished (the run failed, or recorded nothing): its
  // thread ends, and its transaction goes with the connection.
  recorder_.reset();
}

namespace {

// GAME.DAT as baseline + history leaves it: the totals after the last run
// counted (none before the first).
StoredTotals TotalsAfterLastRun(const HistoryFile& file) {
  Statement last(file,
                 "SELECT players, games, allies, axis FROM run_totals ORDER BY run DESC LIMIT 1");
  StoredTotals stored;
  if (last.Step()) {
    stored.totals = {static_cast<float>(last.Real(0)), static_cast<float>(last.Real(1)),
                     static_cast<std::int32_t>(last.Int(2)),
                     static_cast<std::int32_t>(last.Int(3))};
    stored.found = true;
  }
  last.Run();
  return stored;
}

std::optional<double> PlainNumber(std::string_view text) {
  try {
    return static_cast<double>(ToSingle(ReadNumber(text)));
  } catch (const RunError&) {
    return std::nullopt;
  }
}

void TakeBaseline(const HistoryFile& file, const Folder& folder, std::int64_t run,
                  const GameTotals& totals) {
  Statement put_totals(file, "INSERT INTO baseline_totals VALUES(?1, ?2, ?3, ?4, ?5)");
  put_totals.Bind(1, run)
      .Bind(2, static_cast<double>(totals.players))
      .Bind(3, static_cast<double>(totals.games))
      .Bind(4, static_cast<std::int64_t>(totals.allies))
      .Bind(5, static_cast<std::int64_t>(totals.axis))
      .Run();
  Statement put_record(file, "INSERT INTO baseline_records VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  for (long n = 1; n <= static_cast<long>(totals.players); ++n) {
    const std::string name = RecordFileName(static_cast<float>(n));
    if (!folder.Exists(name)) continue;
    const RecordLines lines = ReadRecord(folder, name);
    put_record.Bind(1, run).Bind(2, static_cast<std::int64_t>(n)).BindBlob(3, lines[0]);
    for (int v = 1; v < kRecordLines; ++v) {
      const std::optional<double> value = PlainNumber(lines[v]);
      if (value)
        put_record.Bind(v + 3, *value);
      else
        put_record.BindNull(v + 3);
    }
    put_record.Run();
  }
}

// A number as the messages give it: its number text without the sign blank.
template <typename Number>
std::string Shown(Number value) {
  std::string text = NumberText(value);
  if (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return text;
}

const char* ResultOf(float allies, float axis) {
  return allies > axis ? "allies" : axis > allies ? "axis" : "draw";
}

}  // namespace

// --- The recording -------------------------------------------------------

namespace {

// The items handed to the history's thread.
struct RestartOfAnalysis {};
struct EndOfGames {
  HistoryRun run;
  GameTotals after;
  HistoryReading then;
};
using HistoryItem = std::variant<GameFacts, AnalysedGame, RestartOfAnalysis, EndOfGames>;

// What an item holds, near enough, for the queue's cap.
size_t BytesOf(const GameFacts& facts) {
  size_t bytes = sizeof facts + facts.map.size() + facts.game_type.size() + facts.server.size();
  bytes += facts.kills.size() * sizeof(SlotKills) + facts.weapons.size() * sizeof(WeaponKills);
  for (const WeaponName& named : facts.weapon_names) bytes += sizeof named + named.name.size();
  return bytes;
}

size_t BytesOf(const AnalysedGame& game) {
  size_t bytes = sizeof game;
  for (const HistoryPlayer& player : game.players)
    bytes += sizeof player + player.name.size() + player.slot.size();
  return bytes;
}

size_t BytesOf(const HistoryItem& item) {
  if (const auto* facts = std::get_if<GameFacts>(&item)) return BytesOf(*facts);
  if (const auto* game = std::get_if<AnalysedGame>(&item)) return BytesOf(*game);
  return sizeof item;
}

}  // namespace

// The history's thread: begins the run's transaction and inserts each game
// once both its halves have come, in log order. The halves of a game come
// close together (the analysis follows the capture through a queue of its
// own, memory_bound.h), so the games held waiting for their other half are
// a few; the run's rows go in at the end of the games.
//
// Threads: everything here but the queue is the thread's own; the
// connection is the thread's from the constructor until Finish returns.
class HistoryRecorder {
 public:
  HistoryRecorder(const HistoryFile& file, const Folder& folder, const std::string& started,
                  HistoryReading first)
      : file_(file), folder_(folder), started_(started), first_(std::move(first)) {
    thread_ = std::thread([this] { Work(); });
  }
  // A recording not finished: nothing more is taken, and the thread ends.
  ~HistoryRecorder() {
    queue_.Fail();
    if (thread_.joinable()) thread_.join();
  }
  HistoryRecorder(const HistoryRecorder&) = delete;
  HistoryRecorder& operator=(const HistoryRecorder&) = delete;

  // Hands an item to the thread (dropped once it failed). A game's facts
  // are held against the queue's cap until the game is inserted, so that
  // the reading of the log waits while the analysis is far behind it; the
  // analysed games, which let the facts go, are handed over at once.
  void Push(HistoryItem item) {
    if (std::holds_alternative<GameFacts>(item)) {
      const size_t bytes = BytesOf(item);
      queue_.Push(std::move(item), bytes);
    } else {
      queue_.PushNow(std::move(item), 0);
    }
  }
  // No game's analysis comes before the reading of the log ends: the facts
  // are held whatever they take.
  void AnalysisDeferred() { queue_.Uncap(); }
  void Close() { queue_.Close(); }

  // Waits for the thread to end; raises its failure. The run recorded.
  std::int64_t Finish() {
    if (thread_.joinable()) thread_.join();
    if (failure_) std::rethrow_exception(failure_);
    if (!ended_)
      throw Refusal(file_.shown() + " could not follow the games!",
                    "the games of the run did not reach " + file_.shown() +
                        ", so it was left as it was; nothing was changed");
    return run_;
  }

 private:
  // The statements of the run's inserts, prepared once.
  struct Inserts {
    explicit Inserts(const HistoryFile& file)
        : counted(file,
                  "SELECT coalesce(max(counting), 0) FROM games WHERE end_offset = ?1 AND "
                  "end_digest = ?2"),
          put_game(file,
                   "INSERT INTO games(run, seq, end_offset, end_digest, counting, map, "
                   "game_type, server, seconds, allies_score, axis_score, result) "
                   "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)"),
          find_player(file, "SELECT id FROM players WHERE name = ?1"),
          put_player(file, "INSERT INTO players(name, name_text) VALUES(?1, ?2)"),
          put_weapon(file,
                     "INSERT INTO weapons VALUES(?1, ?2) ON CONFLICT(number) DO UPDATE SET "
                     "name = excluded.name WHERE name IS NULL AND excluded.name IS NOT NULL"),
          retold(file,
                 "SELECT allies_score, axis_score, (SELECT count(*) FROM game_players WHERE "
                 "game = games.id) FROM games WHERE run = ?1 AND seq = ?2") {}
    Statement counted, put_game, find_player, put_player, put_weapon, retold;
  };

  void Work();
  void Begin();
  void Take(HistoryItem& item);
  void Retold(const AnalysedGame& game);
  void InsertGame(const GameFacts& fact, const AnalysedGame& game);
  Statement& PutLines(size_t rows);
  void BindLine(Statement& put, int at, std::int64_t id, size_t p, const GameFacts& fact,
                const HistoryPlayer& player);
  void NameWeapon(const GameFacts& fact, std::int32_t number);
  std::int64_t PlayerId(const std::string& name);
  void End(const EndOfGames& end);

  const HistoryFile& file_;
  const Folder& folder_;
  const std::string started_;
  const HistoryReading first_;  // done before the first game goes in
  std::unique_ptr<Inserts> inserts_;
  std::unique_ptr<HistoryRatings> ratings_;  // the skill ratings, game by game
  std::int64_t run_ = 0;
  std::deque<GameFacts> facts_;        // games whose analysis has not come yet
  std::deque<AnalysedGame> analysed_;  // games whose lines have not come yet
  size_t inserted_ = 0;                // the games inserted
  std::int64_t games_before_ = 0;      // the games the history held before (near enough)
  bool player_index_ = true;           // the index by player is in place
  size_t told_ = 0;                    // the analysed games told (since a restart)
  size_t retold_ = 0;                  // the games inserted before a restart: told again
  bool ended_ = false;
  // The players' rows this run has looked up, by name number (HistoryPlayer;
  // 0 for none yet), and the weapons' rows.
  std::vector<std::int64_t> player_ids_;
  // The weapons named (by number): the first few in a table.
  static constexpr std::int32_t kWeaponsNamedAtOnce = 1024;
  std::vector<bool> weapon_named_ = std::vector<bool>(kWeaponsNamedAtOnce);
  std::unordered_set<std::int32_t> weapons_named_;
  std::string weapons_text_;  // a score line's weapons, made again for each
  std::unique_ptr<Statement> put_lines_[kLinesAtOnce];  // rows of 1, 2, ... score lines
  size_t released_ = 0;  // the bytes of facts inserted in the batch taken
  std::exception_ptr failure_;
  WorkQueue<HistoryItem> queue_{kHistoryQueueBytes};
  std::thread thread_;
};

void HistoryRecorder::Work() {
  try {
    Begin();
    if (first_) first_(file_.db());
    std::deque<HistoryItem> taken;
    while (queue_.TakeAll(taken)) {
      // The facts taken are held against the cap until their game is
      // inserted (InsertGame).
      for (HistoryItem& item : taken) Take(item);
      queue_.Release(released_);
      released_ = 0;
      taken.clear();
    }
  } catch (...) {
    failure_ = std::current_exception();
    queue_.Fail();
  }
  inserts_.reset();
  for (std::unique_ptr<Statement>& put : put_lines_) put.reset();
  ratings_.reset();
}

void HistoryRecorder::Begin() {
  file_.Exec("BEGIN IMMEDIATE");
  Statement put_run(file_,
                    "INSERT INTO runs(started, ended, version, games, log_bytes, whole_log, "
                    "position, settled) VALUES(?1, ?1, ?2, 0, 0, 0, '', 0)");
  put_run.Bind(1, std::string_view(started_)).Bind(2, std::string_view(ZELSTAT_VERSION)).Run();
  run_ = sqlite3_last_insert_rowid(file_.db());
  Statement last_game(file_, "SELECT coalesce(max(id), 0) FROM games");
  games_before_ = last_game.Step() ? last_game.Int(0) : 0;
  last_game.Run();
  inserts_ = std::make_unique<Inserts>(file_);
  ratings_ = std::make_unique<HistoryRatings>(file_.db(), file_.shown());
}

void HistoryRecorder::Take(HistoryItem& item) {
  if (auto* facts = std::get_if<GameFacts>(&item)) {
    facts_.push_back(std::move(*facts));
  } else if (auto* game = std::get_if<AnalysedGame>(&item)) {
    // Each name's row is found or made when its number first comes (the
    // only time its name does), whatever becomes of the game.
    for (const HistoryPlayer& player : game->players) {
      if (player.name_number >= player_ids_.size()) player_ids_.resize(player.name_number + 1);
      std::int64_t& id = player_ids_[player.name_number];
      if (id == 0) id = PlayerId(player.name);
    }
    if (++told_ <= retold_) {
      Retold(*game);
      return;
    }
    analysed_.push_back(std::move(*game));
  } else if (std::holds_alternative<RestartOfAnalysis>(item)) {
    // The analysis starts again from the first game: the games inserted
    // are told again, the others' analysis to come.
    analysed_.clear();
    told_ = 0;
    retold_ = inserted_;
    return;
  } else {
    End(std::get<EndOfGames>(item));
    return;
  }
  while (!facts_.empty() && !analysed_.empty()) {
    InsertGame(facts_.front(), analysed_.front());
    released_ += BytesOf(facts_.front());
    facts_.pop_front();
    analysed_.pop_front();
  }
}

// A game inserted before the analysis started again, told again: the
// analysis of zel.tmp gives what the early analysis gave for the games it
// finished, which is checked by what the game's rows hold.
void HistoryRecorder::Retold(const AnalysedGame& game) {
  Statement& retold = inserts_->retold;
  retold.Bind(1, run_).Bind(2, static_cast<std::int64_t>(told_));
  const bool same = retold.Step() && retold.Real(0) == static_cast<double>(game.allies) &&
                    retold.Real(1) == static_cast<double>(game.axis) &&
                    retold.Int(2) == static_cast<std::int64_t>(game.players.size());
  retold.Run();
  if (!same)
    throw Refusal(file_.shown() + " could not follow the games!",
                  "the analysis of game " + std::to_string(told_) +
                      " differed when it was read again, so " + file_.shown() +
                      " was left as it was; nothing was changed");
}

std::int64_t HistoryRecorder::PlayerId(const std::string& name) {
  Statement& find_player = inserts_->find_player;
  find_player.BindBlob(1, name);
  std::int64_t id = find_player.Step() ? find_player.Int(0) : 0;
  find_player.Run();
  if (id == 0) {
    inserts_->put_player.BindBlob(1, name).Bind(2, std::string_view(Cp1252ToUtf8(name))).Run();
    id = sqlite3_last_insert_rowid(file_.db());
  }
  return id;
}

void HistoryRecorder::InsertGame(const GameFacts& fact, const AnalysedGame& game) {
  ++inserted_;
  if (player_index_ && inserted_ > kGamesKeepingIndex &&
      static_cast<std::int64_t>(inserted_) > games_before_) {
    file_.Exec(kDropPlayerIndex);
    player_index_ = false;
  }
  Statement& counted = inserts_->counted;
  const std::string digest = fact.end.digest.Hex();
  counted.Bind(1, static_cast<std::int64_t>(fact.end.length)).Bind(2, std::string_view(digest));
  const std::int64_t times = counted.Step() ? counted.Int(0) : 0;
  counted.Run();
  std::optional<long> seconds;
  if (fact.start_clock && fact.end_clock && *fact.end_clock >= *fact.start_clock)
    seconds = *fact.end_clock - *fact.start_clock;
  inserts_->put_game.Bind(1, run_)
      .Bind(2, static_cast<std::int64_t>(inserted_))
      .Bind(3, static_cast<std::int64_t>(fact.end.length))
      .Bind(4, std::string_view(digest))
      .Bind(5, times + 1)
      .BindText(6, fact.map)
      .BindText(7, fact.game_type)
      .BindText(8, fact.server)
      .BindOptional(9, seconds)
      .Bind(10, static_cast<double>(game.allies))
      .Bind(11, static_cast<double>(game.axis))
      .Bind(12, std::string_view(ResultOf(game.allies, game.axis)))
      .Run();
  const std::int64_t id = sqlite3_last_insert_rowid(file_.db());
  // With the index by player in place, a row at a time: SQLite puts rows of
  // several in at once faster only without it.
  const size_t lines = game.players.size();
  std::vector<RatedLine> rated;  // the lines as the rating takes them
  rated.reserve(lines);
  for (size_t p = 0; p < lines;) {
    const size_t rows = player_index_ ? 1 : std::min(lines - p, kLinesAtOnce);
    Statement& put = PutLines(rows);
    for (size_t r = 0; r < rows; ++r, ++p) {
      const HistoryPlayer& player = game.players[p];
      rated.push_back(
          {static_cast<std::int64_t>(p + 1), player_ids_[player.name_number], player.team});
      BindLine(put, static_cast<int>(r * kLineColumns), id, p, fact, player);
    }
    put.Run();
  }
  // The skill ratings: a game is rated the first time it is counted.
  if (times == 0) ratings_->Rate(id, rated, ResultOf(game.allies, game.axis));
}

Statement& HistoryRecorder::PutLines(size_t rows) {
  std::unique_ptr<Statement>& put = put_lines_[rows - 1];
  if (!put) {
    std::string sql = "INSERT INTO game_players VALUES";
    for (size_t r = 0; r < rows; ++r) {
      sql += r == 0 ? "(" : ",(";
      for (size_t c = 0; c < kLineColumns; ++c) sql += c == 0 ? "?" : ",?";
      sql += ")";
    }
    put = std::make_unique<Statement>(file_, sql.c_str());
  }
  return *put;
}

namespace {

// Appends the digits of `value`.
void AppendNumber(std::string& text, std::int64_t value) {
  char digits[24];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, static_cast<size_t>(end.ptr - digits));
}

}  // namespace

// Binds the row of score line `p` of game `id` to the columns after `at`.
void HistoryRecorder::BindLine(Statement& put, int at, std::int64_t id, size_t p,
                               const GameFacts& fact, const HistoryPlayer& player) {
  put.Bind(at + 1, id).Bind(at + 2, static_cast<std::int64_t>(p + 1));
  put.Bind(at + 3, player_ids_[player.name_number]);
  if (player.team == kAllies)
    put.BindStatic(at + 4, "allies");
  else if (player.team == kAxis)
    put.BindStatic(at + 4, "axis");
  else
    put.BindNull(at + 4);
  put.Bind(at + 5, static_cast<double>(player.score)).BindOptional(at + 6, player.ping);
  // A slot of digits is a number, as the Kill: lines give it.
  std::string_view slot = player.slot;
  const std::optional<long> number = TakeDigits(slot);
  const bool numbered = number && slot.empty();
  if (numbered)
    put.Bind(at + 7, static_cast<std::int64_t>(*number));
  else
    put.Bind(at + 7, std::string_view(player.slot));
  put.BindStatic(at + 8, player.recorded.won ? "win" : player.recorded.lost ? "loss" : "none");
  put.Bind(at + 9, static_cast<std::int64_t>(player.recorded.made ? 1 : 0));
  const SlotKills* kills = nullptr;
  if (numbered)
    for (const SlotKills& slot_kills : fact.kills)
      if (slot_kills.slot == *number) kills = &slot_kills;
  const SlotKills none;
  if (kills == nullptr) kills = &none;
  put.Bind(at + 10, static_cast<std::int64_t>(kills->kills))
      .Bind(at + 11, static_cast<std::int64_t>(kills->deaths))
      .Bind(at + 12, static_cast<std::int64_t>(kills->suicides))
      .Bind(at + 13, static_cast<std::int64_t>(kills->world_deaths));
  // {"number": kills, ...}, for SQLite's json_each.
  std::string& weapons = weapons_text_;
  weapons.clear();
  if (numbered)
    for (const WeaponKills& weapon : fact.weapons) {
      if (weapon.slot != *number) continue;
      weapons += weapons.empty() ? "{\"" : ",\"";
      AppendNumber(weapons, weapon.number);
      weapons += "\":";
      AppendNumber(weapons, weapon.kills);
      NameWeapon(fact, weapon.number);
    }
  if (weapons.empty()) {
    put.BindNull(at + 14);
  } else {
    weapons += '}';
    put.Bind(at + 14, std::string_view(weapons));
  }
}

// The weapons row of `number`, with the name the game gives it, once a run
// (and once more when the first had no name).
void HistoryRecorder::NameWeapon(const GameFacts& fact, std::int32_t number) {
  const bool small = number >= 0 && number < kWeaponsNamedAtOnce;
  if (small ? weapon_named_[static_cast<size_t>(number)] : weapons_named_.count(number) > 0) return;
  const auto name = std::find_if(fact.weapon_names.begin(), fact.weapon_names.end(),
                                 [&](const WeaponName& n) { return n.number == number; });
  const bool has_name = name != fact.weapon_names.end() && !name->name.empty();
  Statement& put = inserts_->put_weapon;
  put.Bind(1, static_cast<std::int64_t>(number));
  if (has_name)
    put.Bind(2, std::string_view(name->name));
  else
    put.BindNull(2);
  put.Run();
  if (!has_name) return;
  if (small)
    weapon_named_[static_cast<size_t>(number)] = true;
  else
    weapons_named_.insert(number);
}

void HistoryRecorder::End(const EndOfGames& end) {
  if (!facts_.empty() || !analysed_.empty() || told_ != inserted_)
    throw Refusal(file_.shown() + " could not follow the games!",
                  "the log's lines gave " + std::to_string(inserted_ + facts_.size()) +
                      " games and the analysis " + std::to_string(told_) + ", so " + file_.shown() +
                      " was left as it was; nothing was changed");
  if (!player_index_) {
    file_.Exec(kPlayerIndex);
    player_index_ = true;
  }
  Statement put_run(file_,
                    "UPDATE runs SET ended = datetime('now'), games = ?2, log_bytes = ?3, "
                    "whole_log = ?4 WHERE id = ?1");
  put_run.Bind(1, run_)
      .Bind(2, static_cast<std::int64_t>(inserted_))
      .Bind(3, static_cast<std::int64_t>(end.run.log_bytes))
      .Bind(4, static_cast<std::int64_t>(end.run.whole_log ? 1 : 0))
      .Run();
  // The baseline: GAME.DAT and the records as they stand, where baseline +
  // history does not give GAME.DAT (the first run, a database started
  // again, a total taken with --keep-position).
  const GameTotals before = ReadGameTotals(folder_);
  const StoredTotals expected = TotalsAfterLastRun(file_);
  if (!expected.found || expected.totals != before) TakeBaseline(file_, folder_, run_, before);
  Statement put_after(file_, "INSERT INTO run_totals VALUES(?1, ?2, ?3, ?4, ?5)");
  put_after.Bind(1, run_)
      .Bind(2, static_cast<double>(end.after.players))
      .Bind(3, static_cast<double>(end.after.games))
      .Bind(4, static_cast<std::int64_t>(end.after.allies))
      .Bind(5, static_cast<std::int64_t>(end.after.axis))
      .Run();
  ratings_->Save();
  if (end.then) end.then(file_.db());
  ended_ = true;
}

void GameHistory::StartRecording(const Folder& folder, HistoryReading first) {
  recorder_ = std::make_unique<HistoryRecorder>(*file_, folder, started_, std::move(first));
}

void GameHistory::TakeFacts(GameFacts&& facts) {
  if (recorder_) recorder_->Push(std::move(facts));
}

void GameHistory::TakeAnalysed(AnalysedGame&& game) {
  if (recorder_) recorder_->Push(std::move(game));
}

void GameHistory::AnalysisDeferred() {
  if (recorder_) recorder_->AnalysisDeferred();
}

void GameHistory::RestartAnalysis() {
  if (recorder_) recorder_->Push(RestartOfAnalysis());
}

void GameHistory::EndGames(const HistoryRun& run, const GameTotals& after, HistoryReading then) {
  if (!recorder_) return;
  recorder_->Push(EndOfGames{run, after, std::move(then)});
  recorder_->Close();
}

void GameHistory::FinishRecording(const Digest& position) {
  try {
    if (!recorder_)
      throw Refusal(shown_ + " could not follow the games!",
                    "the run was not recorded in " + shown_ + "; nothing was changed");
    run_ = recorder_->Finish();
    recorder_.reset();
    Statement put_position(*file_, "UPDATE runs SET position = ?2 WHERE id = ?1");
    put_position.Bind(1, run_).Bind(2, std::string_view(position.Hex())).Run();
    file_->Exec("COMMIT");
  } catch (...) {
    recorder_.reset();
    sqlite3_exec(file_->db(), "ROLLBACK", nullptr, nullptr, nullptr);
    run_ = 0;
    throw;
  }
}

void GameHistory::RecordRun(const Folder& folder, const HistoryRun& run, const Digest& position,
                            const GameTotals& after) {
  if (!recorder_) StartRecording(folder);
  EndGames(run, after);
  FinishRecording(position);
}

void GameHistory::Settle() {
  if (run_ == 0) return;
  Statement settle(*file_, "UPDATE runs SET settled = 1 WHERE id = ?1");
  settle.Bind(1, run_).Run();
}

std::vector<PlayerSkill> GameHistory::Skills() const { return ReadSkills(file_->db(), shown_); }

// --- zelstat check -----------------------------------------------------

namespace {

// A record as baseline + history make it.
struct ExpectedRecord {
  std::string name;
  std::optional<float> values[kRecordLines - 1];
};

}  // namespace

bool CheckHistory(const Folder& folder, std::ostream& out, std::ostream& problems) {
  const std::unique_ptr<HistoryFile> file = OpenFile(folder, false, true);
  const std::string shown = file->shown();
  bool good = true;
  size_t differences = 0;
  auto differs = [&](const std::string& what) {
    good = false;
    if (++differences <= 20) problems << "zelstat check: " << what << "\n";
  };
  {
    Statement integrity(*file, "PRAGMA integrity_check");
    while (integrity.Step()) {
      const std::string said = integrity.Text(0);
      if (said != "ok") differs(shown + ": " + said);
    }
  }
  const std::string in_place = PositionInPlace(folder);

  const std::string base_sql =
      std::string(
          "SELECT b.run, b.players, b.games, b.allies, b.axis FROM baseline_totals b JOIN "
          "runs ON runs.id = b.run WHERE ") +
      kCountedRuns + " ORDER BY b.run DESC LIMIT 1";
  Statement base(*file, base_sql.c_str());
  base.Bind(1, std::string_view(in_place));
  GameTotals totals;
  std::int64_t base_run = 0;
  if (base.Step()) {
    base_run = base.Int(0);
    totals = {static_cast<float>(base.Real(1)), static_cast<float>(base.Real(2)),
              static_cast<std::int32_t>(base.Int(3)), static_cast<std::int32_t>(base.Int(4))};
  }
  base.Run();
  if (base_run == 0) {
    out << shown << " holds no counted run yet\n";
    return good;
  }
  std::vector<ExpectedRecord> records(static_cast<size_t>(std::max<float>(totals.players, 0)));
  {
    Statement baseline(*file,
                       "SELECT record, name, score, wins, losses, allies_games, axis_games FROM "
                       "baseline_records WHERE run = ?1");
    baseline.Bind(1, base_run);
    while (baseline.Step()) {
      const std::int64_t n = baseline.Int(0);
      if (n < 1 || static_cast<size_t>(n) > records.size()) continue;
      ExpectedRecord& record = records[static_cast<size_t>(n - 1)];
      record.name = baseline.Text(1);
      for (int v = 0; v < kRecordLines - 1; ++v)
        if (!baseline.Null(v + 2)) record.values[v] = static_cast<float>(baseline.Real(v + 2));
    }
  }
  std::unordered_multimap<std::string, size_t> by_name;
  for (size_t i = 0; i < records.size(); ++i) by_name.emplace(records[i].name, i);
  size_t games = 0, runs = 0;
  try {
    Statement counted_runs(
        *file,
        (std::string("SELECT count(*) FROM runs WHERE id >= ?2 AND ") + kCountedRuns).c_str());
    counted_runs.Bind(1, std::string_view(in_place)).Bind(2, base_run);
    if (counted_runs.Step()) runs = static_cast<size_t>(counted_runs.Int(0));
    counted_runs.Run();
    Statement game_rows(*file, (std::string("SELECT g.id, g.allies_score, g.axis_score FROM games "
                                            "g JOIN runs ON runs.id = g.run WHERE g.run >= ?2 "
                                            "AND ") +
                                kCountedRuns + " ORDER BY g.id")
                                   .c_str());
    Statement player_rows(*file,
                          "SELECT pl.name, p.team, p.score, p.outcome, p.new_record FROM "
                          "game_players p JOIN players pl ON pl.id = p.player WHERE p.game = ?1 "
                          "ORDER BY p.line");
    game_rows.Bind(1, std::string_view(in_place)).Bind(2, base_run);
    while (game_rows.Step()) {
      ++games;
      totals.games = AddSingle(totals.games, 1);
      player_rows.Bind(1, game_rows.Int(0));
      while (player_rows.Step()) {
        const std::string name = player_rows.Text(0);
        const std::string team = player_rows.Text(1);
        const float score = static_cast<float>(player_rows.Real(2));
        const std::string outcome = player_rows.Text(3);
        const bool moves[kRecordLines - 1] = {true, outcome == "win", outcome == "loss",
                                              team == "allies", team == "axis"};
        if (player_rows.Int(4) != 0) {
          ExpectedRecord& made = records.emplace_back();
          made.name = name;
          made.values[0] = ReadBackValue(score);
          for (int v = 1; v < kRecordLines - 1; ++v) made.values[v] = moves[v] ? 1.0f : 0.0f;
          by_name.emplace(name, records.size() - 1);
          totals.players = AddSingle(totals.players, 1);
          continue;
        }
        const auto [from, to] = by_name.equal_range(name);
        for (auto it = from; it != to; ++it) {
          ExpectedRecord& record = records[it->second];
          for (int v = 0; v < kRecordLines - 1; ++v)
            if (moves[v] && record.values[v])
              // Each game's update of a record is read back from its text.
              record.values[v] = ReadBackValue(AddSingle(*record.values[v], v == 0 ? score : 1));
        }
      }
      totals.allies = ToInt32(static_cast<Wide>(totals.allies) + game_rows.Real(1));
      totals.axis = ToInt32(static_cast<Wide>(totals.axis) + game_rows.Real(2));
    }
  } catch (const RunError& error) {
    differs(std::string("the history's sums do not fit a record: ") + error.what());
  }
  const GameTotals stored = ReadGameTotals(folder);
  if (stored != totals)
    differs(folder.Spelling(kGameTotalsFile) + " holds " + Shown(stored.players) + "," +
            Shown(stored.games) + "," + Shown(stored.allies) + "," + Shown(stored.axis) +
            " where the baseline and the history give " + Shown(totals.players) + "," +
            Shown(totals.games) + "," + Shown(totals.allies) + "," + Shown(totals.axis));
  const size_t count =
      std::max(records.size(), static_cast<size_t>(std::max<float>(stored.players, 0)));
  for (size_t i = 0; i < count; ++i) {
    const std::string name = RecordFileName(static_cast<float>(i + 1));
    if (i >= records.size()) {
      differs(folder.Spelling(name) + " is not made by the baseline and the history");
      continue;
    }
    if (!folder.Exists(name)) {
      differs(name + " is missing");
      continue;
    }
    const RecordLines lines = ReadRecord(folder, name);
    const ExpectedRecord& record = records[i];
    if (lines[0] != record.name) {
      differs(folder.Spelling(name) + " holds the name \"" + lines[0] + "\" where \"" +
              record.name + "\" was expected");
      continue;
    }
    for (int v = 0; v < kRecordLines - 1; ++v) {
      const std::optional<double> value = PlainNumber(lines[v + 1]);
      if (!record.values[v]) continue;  // a value that was no plain number stays unchecked
      if (!value || static_cast<float>(*value) != *record.values[v])
        differs(folder.Spelling(name) + " line " + std::to_string(v + 2) + " holds \"" +
                lines[v + 1] + "\" where the baseline and the history give " +
                Shown(*record.values[v]));
    }
  }
  // The ratings, replayed: said after the records' line.
  std::ostringstream ratings;
  CheckRatings(file->db(), shown, ratings, differs);
  if (differences > 20)
    problems << "zelstat check: and " << differences - 20 << " more differences\n";
  out << shown << ": " << games << (games == 1 ? " game" : " games") << " in " << runs
      << (runs == 1 ? " run" : " runs") << " since the baseline, " << count
      << (count == 1 ? " record" : " records")
      << " and GAME.DAT checked: " << (good ? "they agree" : "they differ") << "\n";
  out << ratings.str();
  return good;
}

// --- The export ----------------------------------------------------------

HistoryTable ReadHistoryTable(const Folder& folder, std::string_view table) {
  const std::unique_ptr<HistoryFile> file = OpenFile(folder, false, true);
  const std::string in_place = PositionInPlace(folder);
  // The ratings' columns (NULL for a history of version 1, not rated yet,
  // and for a game or a line not rated).
  const bool rated = HasRatings(file->db(), file->shown());
  const std::string sql =
      table == "ratings"
          ? std::string(
                "SELECT pl.name_text AS name, r.mean - 3 * r.sigma AS score, r.mean, r.sigma, "
                "r.games FROM ") +
                (rated ? "ratings"
                       : "(SELECT 0 AS player, 0.0 AS mean, 0.0 AS sigma, 0 AS games "
                         "WHERE 0)") +
                " r JOIN players pl ON pl.id = r.player ORDER BY score DESC, pl.name"
      : table == "games"
          ? std::string(
                "SELECT g.id AS game, g.run, runs.ended AS counted, g.seq, g.end_offset, "
                "g.end_digest, g.counting, g.map, g.game_type, g.server, g.seconds, "
                "g.allies_score, g.axis_score, g.result, ") +
                (rated ? "gr.allies_chance" : "NULL AS allies_chance") +
                " FROM games g JOIN runs ON runs.id = g.run " +
                (rated ? "LEFT JOIN game_ratings gr ON gr.game = g.id " : "") + "WHERE " +
                kCountedRuns + " ORDER BY g.id"
          : std::string(
                "SELECT p.game, p.line, pl.name_text AS name, p.team, p.score, p.ping, "
                "p.slot, p.outcome, p.new_record, p.kills, p.deaths, p.suicides, "
                "p.world_deaths, p.weapons, ") +
                (rated ? "json_extract(gr.after, '$.\"' || p.line || '\"[0]') AS rating_mean, "
                         "json_extract(gr.after, '$.\"' || p.line || '\"[1]') AS rating_sigma"
                       : "NULL AS rating_mean, NULL AS rating_sigma") +
                " FROM game_players p JOIN players pl ON pl.id = "
                "p.player JOIN games g ON g.id = p.game JOIN runs ON runs.id = g.run " +
                (rated ? "LEFT JOIN game_ratings gr ON gr.game = p.game " : "") + "WHERE " +
                kCountedRuns + " ORDER BY p.game, p.line";
  Statement rows(*file, sql.c_str());
  if (table != "ratings") rows.Bind(1, std::string_view(in_place));
  HistoryTable result;
  for (int i = 0; i < rows.Columns(); ++i) result.columns.push_back(rows.ColumnName(i));
  while (rows.Step()) {
    std::vector<std::optional<std::string>>& row = result.rows.emplace_back();
    for (int i = 0; i < rows.Columns(); ++i) {
      if (rows.Null(i))
        row.emplace_back();
      else
        row.emplace_back(rows.Text(i));
    }
  }
  return result;
}

std::vector<PlayerSkill> ReadPlayerSkills(const Folder& folder) {
  const std::unique_ptr<HistoryFile> file = OpenFile(folder, false, true);
  return ReadSkills(file->db(), file->shown());
}

std::vector<std::string> ReadLastGamePlayers(const Folder& folder) {
  const std::unique_ptr<HistoryFile> file = OpenFile(folder, false, true);
  return ReadLastGamePlayers(file->db(), file->shown());
}

}  // namespace zelstat
