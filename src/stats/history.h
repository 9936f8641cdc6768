// The game history ZELHIST.DB (SQLite 3) of a directory whose ZELCONF.DAT
// says history=on: every game a run counts, with what the analysis added
// to the records for each of its score lines, kept in the same decision as
// the records (commit.h gives the order), so that for every record and for
// GAME.DAT's totals
//
//   records = baseline + the games of the history counted since it.
//
// The schema (version 2, in the table zelstat_history; the file's
// application_id is 0x5A454C48, "ZELH"):
//
//   zelstat_history(version INTEGER)             one row: the schema's version
//   runs(id INTEGER PRIMARY KEY, started TEXT, ended TEXT, version TEXT,
//        games INTEGER, log_bytes INTEGER, whole_log INTEGER,
//        position TEXT, settled INTEGER)
//        one row a run that counted games: its start and end (UTC,
//        YYYY-MM-DD HH:MM:SS), the program's version, the games counted, the
//        bytes of the log read, 1 for --whole-log; `position` is the digest
//        of the ZELPOS.DAT its commit puts in place and `settled` 0 until
//        the commit is known to be whole (see Settle below)
//   games(id INTEGER PRIMARY KEY, run INTEGER, seq INTEGER,
//         end_offset INTEGER, end_digest TEXT, counting INTEGER,
//         map TEXT, game_type TEXT, server TEXT, seconds INTEGER,
//         allies_score REAL, axis_score REAL, result TEXT,
//         UNIQUE(end_offset, end_digest, counting))
//        one row a game counted: its order in the run (1, 2, ...), its
//        identity (where it ends in its log file and the digest of the
//        file's bytes up to there), `counting` 1 the first time that game
//        is counted and 2, 3, ... for a recount (--whole-log, or a database
//        started again); the map, the game type and the server name from
//        the full start line (NULL where the line gives none), its length
//        in seconds from the clock fields of its start and shutdown lines,
//        the team scores added to the totals and the result as the records
//        count it: 'allies', 'axis' or 'draw'
//   players(id INTEGER PRIMARY KEY, name BLOB UNIQUE, name_text TEXT)
//        one row a name: as the records store it (bytes) and as UTF-8 read
//        from code page 1252 as the export reads it (Cp1252ToUtf8)
//   game_players(game INTEGER, line INTEGER, player INTEGER, team TEXT,
//                score REAL, ping INTEGER, slot INTEGER, outcome TEXT,
//                new_record INTEGER, kills INTEGER, deaths INTEGER,
//                suicides INTEGER, world_deaths INTEGER, weapons TEXT,
//                PRIMARY KEY(game, line))
//        one row a score line the analysis counted, in its order: the
//        player, the team ('allies', 'axis' or NULL), the score, the ping and
//        the client slot of the line, 'win', 'loss' or 'none' as the record
//        update added it, 1 when the line made a new record; then what the
//        game's Kill: lines give for his slot: kills of another player,
//        deaths by another player, kills of oneself, deaths by the world
//        (killer slot 1022), and his kills by weapon number as a JSON object
//        ({"20":4,"28":1}, for json_each; NULL for none)
//   weapons(number INTEGER PRIMARY KEY, name TEXT)
//        a weapon's name where a Kill: line ends in "by NAME" (the first
//        seen; NULL where none did)
//   baseline_totals(run INTEGER PRIMARY KEY, players REAL, games REAL,
//                   allies INTEGER, axis INTEGER)
//   baseline_records(run INTEGER, record INTEGER, name BLOB, score REAL,
//                    wins REAL, losses REAL, allies_games REAL,
//                    axis_games REAL, PRIMARY KEY(run, record))
//        GAME.DAT and every record as they stood before run `run` counted
//        its games: taken by the first run of the history, and again by a
//        run that finds GAME.DAT other than baseline + history (a database
//        started again, a total fixed by hand and taken with
//        --keep-position). The baseline in force is the latest; the history
//        counted since it is the games of that run and the runs after it. A
//        value a record holds as no plain number is NULL.
//   run_totals(run INTEGER PRIMARY KEY, players REAL, games REAL,
//              allies INTEGER, axis INTEGER)
//        GAME.DAT as the run's commit leaves it (the next run takes a new
//        baseline when GAME.DAT is not that)
//
//   ratings, game_ratings
//        the players' skill ratings and each rated game's (version 2;
//        stats/history_rating.h). A history of version 1 is upgraded in
//        the first run's transaction that opens it, its games rated in
//        their order.
//   page_runs(run INTEGER PRIMARY KEY, identity TEXT, shown INTEGER)
//   page_run_players(run INTEGER, player INTEGER, score REAL, wins REAL,
//                    losses REAL, allies_games REAL, axis_games REAL,
//                    PRIMARY KEY(run, player))
//        what a run's games add to the pages' last days and activity (its
//        games shown, each player's sums over them), made by the pages'
//        reading in the run's transaction (stats/history_pages.h) and kept
//        for the runs after it; made again where the run of its number is
//        another (`identity`: its start, end, games and last game), all of
//        them where a run counts a game again. Nothing else reads them.
//
// Only settled runs count, and an unsettled run whose position is the
// digest of the ZELPOS.DAT in place (its commit was carried out, the run
// was stopped before it marked the run settled).
#ifndef ZELSTAT_STATS_HISTORY_H_
#define ZELSTAT_STATS_HISTORY_H_

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/folder.h"
#include "base/hash.h"
#include "base/memory_bound.h"
#include "base/work_queue.h"
#include "extract/extraction.h"
#include "server/game_totals.h"
#include "server/log_position.h"
#include "stats/game_analysis.h"
#include "stats/player_skill.h"
#include "stats/rating.h"

struct sqlite3;

namespace zelstat {

inline constexpr char kHistoryFile[] = "ZELHIST.DB";

// A reading of the history on its own thread, through its connection, in
// the run's transaction: once the run's rows are in and before the
// transaction is committed, it sees the run's own games (the pages of the
// history read them so, see stats/history_pages.h); before the first of
// them, the history as the runs before left it. What it raises fails the
// recording as the thread's own failures do.
using HistoryReading = std::function<void(sqlite3* connection)>;

// Whether this build keeps a game history (it was built with SQLite).
bool HistoryBuilt();

// The whole number of the digits (at most 9) at the front of `text`, taken
// off it; nothing, and `text` as it was, when it starts with no digit. The
// history reads the slots and the Kill: lines' numbers with it.
std::optional<long> TakeDigits(std::string_view& text);

// One score line as the analysis counted it.
struct HistoryPlayer {
  // The names of a run are numbered by the capture in the order they first
  // come (0, 1, ...): the name is given with its number's first game only.
  std::uint32_t name_number = 0;
  std::string name;
  std::string slot;
  int team = 0;  // kAllies, kAxis or kNoTeam
  float score = 0;
  std::optional<long> ping;
  RecordedGame recorded;
};

// What a game's Kill: lines give for one client slot.
struct SlotKills {
  std::int32_t slot = 0;
  std::int64_t kills = 0;
  std::int64_t deaths = 0;
  std::int64_t suicides = 0;
  std::int64_t world_deaths = 0;
};

// The kills of one client slot by one weapon.
struct WeaponKills {
  std::int32_t slot = 0;
  std::int32_t number = 0;
  std::int64_t kills = 0;
};

// A weapon's name where a Kill: line ends in "by NAME" (the game's first
// such line with its number).
struct WeaponName {
  std::int32_t number = 0;
  std::string name;
};

// What the full lines of a game give.
struct GameFacts {
  LogPrefix end;  // the game's identity
  std::string map, game_type, server;
  std::optional<long> start_clock, end_clock;  // seconds
  std::vector<SlotKills> kills;                // in the order their slots first came
  std::vector<WeaponKills> weapons;            // likewise, by slot and weapon
  std::vector<WeaponName> weapon_names;
};

// One game as the analysis counted it.
struct AnalysedGame {
  std::vector<HistoryPlayer> players;
  float allies = 0;
  float axis = 0;
};

class GameHistory;

// Hands the games of a run to the history as they complete: the full lines
// of each game (as a listener of the extraction, handing each completed
// game on to `next`) and what the analysis added (as its observer), each
// game's two halves given to `history` as soon as each is whole.
//
// Threads: the lines of each piece of the log are read on the threads that
// build the pieces (ReadLines, which keeps nothing of its own), into what
// each of its parts between two shutdown lines gives; the extraction's
// thread then puts the parts together in log order into the games that
// end in them (LinesRead). The analysed games come on the analysis' thread
// (the early analysis' worker, or the thread of AnalyseCompletedGames).
// Each side has its own members.
class HistoryCapture : public CompletedGameListener, public AnalysedGameObserver {
 public:
  HistoryCapture(GameHistory& history, CompletedGameListener* next);
  HistoryCapture(const HistoryCapture&) = delete;
  HistoryCapture& operator=(const HistoryCapture&) = delete;
  void HandOnTo(CompletedGameListener* next) { next_ = next; }

  void GameCompleted(MarkedGame&& game) override;
  void AllHandedOver() override;
  bool WantsLogLines() const override { return true; }
  std::unique_ptr<LinesReading> ReadLines(
      std::string_view lines, const std::vector<std::uint32_t>& shutdown_ends) const override;
  void LinesRead(std::unique_ptr<LinesReading> reading, const std::vector<GameEnd>& ends) override;

  void Restart() override;
  void Deferred() override;
  void ScoreLineRecorded(std::string_view line, std::string_view slot, const PlayerGame& game,
                         const RecordedGame& recorded) override;
  void GameAnalysed(float allies, float axis) override;

 private:
  GameHistory& history_;
  CompletedGameListener* next_;
  GameFacts open_;     // the game whose lines are being put together (the extraction's thread)
  AnalysedGame game_;  // the game being analysed
  std::unordered_map<std::string, std::uint32_t> name_numbers_;  // see HistoryPlayer
};

// The run as the history records it.
struct HistoryRun {
  std::uintmax_t log_bytes = 0;
  bool whole_log = false;
};

class HistoryFile;
class HistoryRecorder;

// The history of a directory, open for one run.
class GameHistory {
 public:
  // Opens ZELHIST.DB of `folder`, making it when it is not there, and
  // settles the run a killed run left unsettled (`position` the bytes of
  // the ZELPOS.DAT in place, nothing for none): counted when its commit is
  // in place, removed otherwise. Raises a Refusal, before anything changed,
  // for a file that is damaged, locked by another program, or no history of
  // ours (or of a later version), naming it and saying what to do; and for
  // a build without the history.
  GameHistory(Folder& folder, const std::optional<std::string>& position);
  // A recording not finished is given up: its transaction rolls back.
  ~GameHistory();
  GameHistory(const GameHistory&) = delete;
  GameHistory& operator=(const GameHistory&) = delete;

  // The run's recording, in three steps, so that the rows go in while the
  // log is read and the pages are written, and what is held stays bounded
  // whatever the size of the log:
  //
  // StartRecording begins the history's transaction on a thread of its own
  // and inserts each game there as its two halves come (TakeFacts,
  // TakeAnalysed: the games in log order, each once; RestartAnalysis: the
  // analysed games are told again from the first), through a work queue
  // capped at kHistoryQueueBytes (memory_bound.h) where the givers wait.
  // The records on the disk are still those before the run; nothing is
  // committed yet, so a kill leaves no row (SQLite rolls the transaction
  // back at the next opening). `first`, if any, is done on the thread
  // before the first game goes in, while the log is read.
  void StartRecording(const Folder& folder, HistoryReading first = {});
  void TakeFacts(GameFacts&& facts);
  void TakeAnalysed(AnalysedGame&& game);
  void RestartAnalysis();
  // The analysis of the games to come waits for the end of the reading
  // (AnalysedGameObserver::Deferred): their facts are held meanwhile.
  void AnalysisDeferred();
  // No more games come: the thread writes the run's own rows (the
  // baseline, GAME.DAT as `after` gives it), reading the folder, which
  // must stay as it is until FinishRecording; then it does `then`, if any.
  void EndGames(const HistoryRun& run, const GameTotals& after, HistoryReading then = {});
  // Waits for the thread, records `position` (the digest of the ZELPOS.DAT
  // the run's commit puts in place) and commits the transaction, unsettled;
  // or raises the failure of the thread or of the commit, a Refusal, and
  // leaves the history as it was.
  void FinishRecording(const Digest& position);
  // The three steps for a run without games.
  void RecordRun(const Folder& folder, const HistoryRun& run, const Digest& position,
                 const GameTotals& after);
  // After the run's commit: its run is settled.
  void Settle();
  // Every rated player as the recording left the ratings (after
  // FinishRecording, or within the reading EndGames was given, on the
  // history's thread), best conservative score first.
  std::vector<PlayerSkill> Skills() const;

 private:
  std::unique_ptr<HistoryFile> file_;
  std::string shown_;
  std::string started_;   // when the history was opened (UTC)
  std::int64_t run_ = 0;  // the run recorded, 0 before
  std::unique_ptr<HistoryRecorder> recorder_;
};

// zelstat check: compares every record and GAME.DAT of `folder` with the
// baseline plus the history and runs SQLite's integrity check, saying on
// `out` what it found and on `problems` each thing that differs. Returns
// true when all agree. Raises a Refusal where there is no history to check.
bool CheckHistory(const Folder& folder, std::ostream& out, std::ostream& problems);

// The rows of a table for the export: games or game-players (counted runs
// only), or ratings (every rated player, best score first), each row its
// fields as texts (NULL as nothing).
struct HistoryTable {
  std::vector<std::string> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;
};
HistoryTable ReadHistoryTable(const Folder& folder, std::string_view table);

// The rated players of the history of `folder`, best conservative score
// first (none for a history of version 1, not rated yet); and the names of
// the players of its last game, each once, in the order of their lines.
// Raise a Refusal where there is no history.
std::vector<PlayerSkill> ReadPlayerSkills(const Folder& folder);
std::vector<std::string> ReadLastGamePlayers(const Folder& folder);

}  // namespace zelstat

#endif  // ZELSTAT_STATS_HISTORY_H_
