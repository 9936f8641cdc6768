// The pages of the game history from the outside: the pages a small
// history gives, byte for byte; a real log's players' pages; that a run
// rewrites exactly the pages its games change and removes the pages of
// players no longer in the history; that a player's numbers are his
// record's; and that any name gives a safe, distinct page name and escaped
// pages.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/server_files.h"
#include "history_query.h"
#include "program_run.h"
#include "server_fixture.h"

namespace zelstat_test {
namespace {

const fs::path kCases = fs::path(ZELSTAT_SOURCE_DIR) / "tests" / "history_pages";

// The history's pages of the directory: the four beside the ranking pages
// and the player pages, by their names ("players/1-ann.htm").
std::map<std::string, std::string> HistoryPages(const fs::path& dir) {
  std::map<std::string, std::string> pages;
  for (const char* name :
       {"games.htm", "recent.htm", "activity.htm", "zelstat-players.js", "zelstat-history.css"})
    if (fs::exists(dir / name)) pages[name] = ReadBytes(dir / name);
  if (fs::is_directory(dir / "players"))
    for (const auto& [name, bytes] : Snapshot(dir / "players")) pages["players/" + name] = bytes;
  return pages;
}

// A page with what depends on when it was made left out: the times (of the
// run that counted the games), the days and the hours of the activity.
std::string Timeless(const std::string& name, const std::string& page) {
  std::string out =
      std::regex_replace(page, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d)"), "YYYY-MM-DD hh:mm");
  if (name != "activity.htm") return out;
  out = std::regex_replace(out, std::regex(R"(\d{4}-\d\d-\d\d)"), "YYYY-MM-DD");
  out = std::regex_replace(out, std::regex(R"(>\d\d-\d\d<)"), ">MM-DD<");
  const auto cut = [&](const std::string& from, const std::string& to) {
    const size_t begin = out.find(from);
    const size_t end = out.find(to, begin);
    if (begin != std::string::npos && end != std::string::npos)
      out.replace(begin, end - begin, "(by the hour)");
  };
  cut("<h2>Games by the hour of the day</h2>", "<details>");
  cut("<table id=\"zelstat-hours\">", "</details>");
  return out;
}

// A file's identity and bytes: a page renamed in has a new inode.
struct Seen {
  ino_t inode = 0;
  std::string bytes;
  bool operator==(const Seen& other) const { return inode == other.inode && bytes == other.bytes; }
};

std::map<std::string, Seen> Look(const fs::path& dir) {
  std::map<std::string, Seen> seen;
  const auto add = [&](const fs::path& folder, const std::string& prefix) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      struct stat facts {};
      if (stat(entry.path().c_str(), &facts) != 0) continue;
      seen[prefix + entry.path().filename().string()] = {facts.st_ino, ReadBytes(entry.path())};
    }
  };
  add(dir, "");
  if (fs::is_directory(dir / "players")) add(dir / "players", "players/");
  return seen;
}

// The names of the files that are new, gone, rewritten or renamed in.
std::set<std::string> Changed(const std::map<std::string, Seen>& before,
                              const std::map<std::string, Seen>& after) {
  std::set<std::string> changed;
  for (const auto& [name, seen] : after) {
    const auto old = before.find(name);
    if (old == before.end() || !(old->second == seen)) changed.insert(name);
  }
  for (const auto& [name, seen] : before)
    if (after.count(name) == 0) changed.insert(name);
  return changed;
}

// One game of `lines` (slot, name, team 1 Allies or 2 Axis, score) on
// `map`, Allies `allies` to Axis `axis`.
struct Line {
  int slot;
  std::string name;
  int team;
  int score;
};
std::string FixtureGame(const std::string& map, int allies, int axis,
                        const std::vector<Line>& lines) {
  std::string game = "  0:00 InitGame: \\sv_hostname\\test\\g_gametype\\5\\mapname\\" + map + "\n";
  for (const Line& line : lines)
    game += "  0:01 ClientUserinfoChanged: " + std::to_string(line.slot) + " n\\" + line.name +
            "\\t\\" + std::to_string(line.team) + "\\model\\" +
            (line.team == 1 ? "multi/allied_1" : "multi_axis_1") + "\n";
  game += "  5:00 Exit: Timelimit hit.\n  5:00 red:" + std::to_string(axis) +
          "  blue:" + std::to_string(allies) + "\n";
  for (const Line& line : lines)
    game += "  5:00 score: " + std::to_string(line.score) +
            "  ping: 50  client: " + std::to_string(line.slot) + " " + line.name + "\n";
  return game + "  5:01 ShutdownGame:\n";
}

// The history of three games of four players (tests/history_pages: their
// log and the pages it gives) gives exactly those pages, and no others.
TEST(HistoryPagesTest, ThreeGamesOfFourPlayersGiveTheExpectedPages) {
  ScratchDir dir;
  PutHistoryServer(dir, ReadBytes(kCases / "three-games.log"));
  const ProgramRun run = RunProgram(dir);
  ASSERT_EQ(run.status, 0) << run.errors;
  if (std::getenv("ZELSTAT_UPDATE_EXPECTED") != nullptr) {
    // ZELSTAT_UPDATE_EXPECTED=1 takes the pages made as the expected ones
    // (after a change of the pages, to be read through before it is kept).
    fs::remove_all(kCases / "expected");
    fs::create_directories(kCases / "expected" / "players");
    for (const auto& [name, bytes] : HistoryPages(dir.run()))
      WriteBytes(kCases / "expected" / name, Timeless(name, bytes));
    GTEST_SKIP() << "the expected pages were written";
  }
  const auto expected = Snapshot(kCases / "expected");
  std::map<std::string, std::string> wanted;
  for (const auto& [name, bytes] : expected) {
    if (bytes != "<directory>") wanted[name] = bytes;
  }
  for (const auto& [name, bytes] : Snapshot(kCases / "expected" / "players"))
    wanted["players/" + name] = bytes;
  std::map<std::string, std::string> got;
  for (const auto& [name, bytes] : HistoryPages(dir.run())) got[name] = Timeless(name, bytes);
  EXPECT_EQ(Joined([&] {
              std::set<std::string> names;
              for (const auto& entry : got) names.insert(entry.first);
              return names;
            }()),
            Joined([&] {
              std::set<std::string> names;
              for (const auto& entry : wanted) names.insert(entry.first);
              return names;
            }()));
  for (const auto& [name, bytes] : wanted) {
    SCOPED_TRACE(name);
    EXPECT_EQ(got[name], bytes);
  }
  // Published as the ranking pages are.
  for (const auto& [name, bytes] : HistoryPages(dir.run())) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fs::status(dir.run() / name).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
  }
}

// One game appended rewrites its players' pages and the server's pages, and
// leaves every other player's page as it was (not even renamed over); a run
// that counts no game changes no page.
TEST(HistoryPagesTest, OneGameAppendedRewritesExactlyThePagesItChanges) {
  ScratchDir dir;
  PutHistoryServer(dir, ReadBytes(kCases / "three-games.log"));
  ASSERT_EQ(RunProgram(dir).status, 0);
  const auto before = Look(dir.run());
  dir.Put("ZEL.LOG", dir.Get("ZEL.LOG").value_or("") +
                         FixtureGame("depot", 3, 1, {{0, "Ann", 1, 5}, {1, "Eve", 2, 2}}));
  ASSERT_EQ(RunProgram(dir).status, 0);
  const auto after = Look(dir.run());
  EXPECT_EQ(
      Joined(Changed(before, after)),
      Joined({"1.dat", "5.DAT", "GAME.DAT", "ZEL.LOG", "ZELHIST.DB", "ZELPOS.DAT", "activity.htm",
              "games.htm", "players/1-ann.htm", "players/5-eve.htm", "recent.htm", "skill.htm",
              "zelstat-players.js", "zelstat-status.json", "zelstat.htm", "zelstat2.htm"}));
  // A run without a game.
  ASSERT_EQ(RunProgram(dir).status, 0);
  EXPECT_EQ(Joined(Changed(after, Look(dir.run()))), Joined({"zelstat-status.json"}));
}

// A page whose player is no longer in the history goes with the commit; a
// file of another kind in the folder stays.
TEST(HistoryPagesTest, PagesOfPlayersNoLongerInTheHistoryAreRemoved) {
  ScratchDir dir;
  PutHistoryServer(dir, ReadBytes(kCases / "three-games.log"));
  ASSERT_EQ(RunProgram(dir).status, 0);
  dir.Put("players/99-gone.htm", "an old page\r\n");
  dir.Put("players/notes.txt", "the operator's\r\n");
  // A history started again: the players get new numbers, and new pages.
  fs::rename(dir.run() / "ZELHIST.DB", dir.run() / "old.db");
  dir.Put("ZEL.LOG", dir.Get("ZEL.LOG").value_or("") +
                         FixtureGame("depot", 3, 1, {{0, "Bob", 1, 5}, {1, "Eve", 2, 2}}));
  ASSERT_EQ(RunProgram(dir).status, 0);
  std::set<std::string> pages;
  for (const auto& [name, bytes] : Snapshot(dir.run() / "players")) pages.insert(name);
  EXPECT_EQ(Joined(pages), Joined({"1-bob.htm", "2-eve.htm", "notes.txt"}));
  EXPECT_EQ(dir.Get("zelstat-players.js").value_or("").find("Ann"), std::string::npos);
}

// A name first seen in a run taken out of the history (its commit never
// whole) leaves with it: no page, no entry in the index, while the players
// of the run after it get theirs.
TEST(HistoryPagesTest, PlayerOfARunTakenOutHasNoPage) {
  ScratchDir dir;
  const std::string first = FixtureGame("depot", 3, 1, {{0, "Ann", 1, 5}, {1, "Bob", 2, 2}});
  PutHistoryServer(dir, first);
  ASSERT_EQ(RunProgram(dir).status, 0);
  const auto before = dir.Snapshot();
  const auto pages_before = Snapshot(dir.run() / "players");
  const std::string taken_out = FixtureGame("depot", 1, 3, {{0, "Ann", 1, 1}, {1, "Zed", 2, 4}});
  Append(dir, "ZEL.LOG", taken_out);
  ASSERT_EQ(RunProgram(dir).status, 0);
  ASSERT_TRUE(dir.Get("players/3-zed.htm").has_value());
  // Its commit never whole: the files as before it, the history's run
  // unsettled.
  ChangeHistory(dir, "UPDATE runs SET settled = 0 WHERE id = 2");
  for (const auto& [name, bytes] : before)
    if (name != "ZELHIST.DB" && name != "players") dir.Put(name, bytes);
  fs::remove_all(dir.run() / "players");
  fs::create_directory(dir.run() / "players");
  for (const auto& [name, bytes] : pages_before) dir.Put("players/" + name, bytes);
  Append(dir, "ZEL.LOG", FixtureGame("depot", 2, 0, {{0, "Ann", 1, 3}, {1, "Eve", 2, 1}}));
  ASSERT_EQ(RunProgram(dir).status, 0);
  std::set<std::string> pages;
  for (const auto& [name, bytes] : Snapshot(dir.run() / "players")) pages.insert(name);
  EXPECT_EQ(Joined(pages), Joined({"1-ann.htm", "2-bob.htm", "3-eve.htm"}));
  EXPECT_EQ(dir.Get("zelstat-players.js").value_or("").find("Zed"), std::string::npos);
  EXPECT_EQ(RunProgram(dir, "check").status, 0);
}

// A player page's six numbers are his record's: a score fixed by hand in
// his record shows, with the game added to it.
TEST(HistoryPagesTest, PlayerPageShowsTheRecordsNumbers) {
  ScratchDir dir;
  PutHistoryServer(dir, ReadBytes(kCases / "three-games.log"));
  ASSERT_EQ(RunProgram(dir).status, 0);
  // Bob's record (2.DAT) with a score and wins of the operator's.
  dir.Put("2.DAT", "Bob\r\n 1000\r\n 50\r\n 0\r\n 1\r\n 2\r\n");
  dir.Put("ZEL.LOG", dir.Get("ZEL.LOG").value_or("") +
                         FixtureGame("depot", 3, 1, {{0, "Bob", 1, 5}, {1, "Eve", 2, 2}}));
  const ProgramRun run = RunProgram(dir);
  ASSERT_EQ(run.status, 0) << run.errors;
  const std::string page = dir.Get("players/2-bob.htm").value_or("");
  for (const char* tile : {"<b>1005</b>total score", "<b>51</b>wins", "<b>51</b>games played",
                           "<b>2</b>games as Allies", "Win rate 100%"})
    EXPECT_NE(page.find(tile), std::string::npos) << tile << "\n" << page;
}

// Any name gives a page name of lower-case letters, digits and '-' that
// differs from every other one's (case twins, the empty name, names of
// markup, paths and bytes above 127), and pages that hold the name only
// escaped.
TEST(HistoryPagesTest, HostileNamesGiveSafeDistinctPagesAndEscapedText) {
  const std::vector<std::string> names = {"<script>alert(1)</script>",
                                          "\"quoted\"",
                                          "a&b",
                                          "../../etc",
                                          "x/y\\z",
                                          std::string(200, 'W'),
                                          "Bob",
                                          "bob",
                                          "",
                                          "^1Red^7",
                                          "Ren\xe9\xff"};
  std::string log;
  for (size_t i = 0; i < names.size(); i += 2) {
    std::vector<Line> lines = {{0, names[i], 1, 3}};
    if (i + 1 < names.size()) lines.push_back({1, names[i + 1], 2, 1});
    log += FixtureGame("m<a>p&1", 2, 1, lines);
  }
  ScratchDir dir;
  PutHistoryServer(dir, log);
  const ProgramRun run = RunProgram(dir);
  ASSERT_EQ(run.status, 0) << run.errors;
  const auto pages = HistoryPages(dir.run());
  std::set<std::string> player_pages;
  for (const auto& [name, bytes] : pages) {
    SCOPED_TRACE(name);
    if (name.rfind("players/", 0) == 0) {
      player_pages.insert(name);
      EXPECT_TRUE(zelstat::IsPlayerPageName(name));
      EXPECT_LE(name.size(), 64u);
    }
    EXPECT_EQ(bytes.find("<script>alert"), std::string::npos);
    EXPECT_EQ(bytes.find("m<a>p"), std::string::npos);
    EXPECT_EQ(bytes.find("\"quoted\""), std::string::npos);
    if (name != "zelstat-players.js" && name != "zelstat-history.css") {
      EXPECT_NE(bytes.find("</html>\r\n"), std::string::npos);
    }
  }
  // Each name a page of its own; the empty name's score line may give no
  // player at all.
  EXPECT_GE(player_pages.size(), names.size() - 1);
  const std::string index = pages.at("zelstat-players.js");
  for (char c : index) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
  EXPECT_NE(index.find("\"\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\""), std::string::npos);
  EXPECT_NE(index.find("\"Ren\\u00e9\\u00ff\""), std::string::npos);
  const std::string games = pages.at("games.htm");
  EXPECT_NE(games.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(games.find("m&lt;a&gt;p&amp;1"), std::string::npos);
}

// The real log urt434 with the history on: each player's page lists his
// games' results as the history holds them, newest first (the log's 14
// games), and the latest games list all 14.
TEST(HistoryPagesTest, RealLogsPlayersPagesListTheirGames) {
  ScratchDir dir;
  PutHistoryServer(
      dir, ReadBytes(fs::path(ZELSTAT_SOURCE_DIR) / "tests/real-logs/urt434-public-server.log"));
  ASSERT_EQ(RunProgram(dir).status, 0);
  const ProgramRun lines = RunProgram(dir, "export --csv game-players");
  ASSERT_EQ(lines.status, 0) << lines.errors;
  // name -> his outcomes, game by game (the export is in game order).
  std::map<std::string, std::vector<std::string>> outcomes;
  std::istringstream rows(lines.screen);
  std::string row;
  std::getline(rows, row);  // the heading
  while (std::getline(rows, row)) {
    if (!row.empty() && row.back() == '\r') row.pop_back();
    std::vector<std::string> fields;
    std::stringstream split(row);
    for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
    ASSERT_GE(fields.size(), 8u) << row;
    outcomes[fields[2]].push_back(fields[7]);
  }
  ASSERT_FALSE(outcomes.empty());
  const std::string index = dir.Get("zelstat-players.js").value_or("");
  const std::regex entry(R"re("([^"\\]*)": \["(players/[a-z0-9-]+\.htm)")re");
  size_t pages = 0;
  for (auto it = std::sregex_iterator(index.begin(), index.end(), entry);
       it != std::sregex_iterator(); ++it, ++pages) {
    const std::string name = (*it)[1], page = (*it)[2];
    SCOPED_TRACE(name);
    ASSERT_EQ(outcomes.count(name), 1u);
    const std::string bytes = dir.Get(page).value_or("");
    const size_t from = bytes.find("<table id=\"zelstat-last-games\">");
    const size_t to = bytes.find("</table>", from);
    ASSERT_NE(from, std::string::npos);
    std::vector<std::string> shown;
    const std::string table = bytes.substr(from, to - from);
    const std::regex result(R"(<td>(Win|Loss|&ndash;)</td>)");
    for (auto r = std::sregex_iterator(table.begin(), table.end(), result);
         r != std::sregex_iterator(); ++r)
      shown.push_back((*r)[1] == "Win" ? "win" : (*r)[1] == "Loss" ? "loss" : "none");
    std::vector<std::string> newest_first(outcomes[name].rbegin(), outcomes[name].rend());
    if (newest_first.size() > 20) newest_first.resize(20);
    EXPECT_EQ(JoinedLines(shown), JoinedLines(newest_first));
    EXPECT_NE(bytes.find("In the history: " + std::to_string(outcomes[name].size()) + " games"),
              std::string::npos);
  }
  EXPECT_EQ(pages, outcomes.size());
  const std::string games = dir.Get("games.htm").value_or("");
  size_t rows_shown = 0;
  for (size_t at = games.find("<tr><td>"); at != std::string::npos;
       at = games.find("<tr><td>", at + 1))
    ++rows_shown;
  EXPECT_EQ(rows_shown, 14u);
}

// The cells of each row of a page's table (`from` the table's start), their
// markup left out and their text trimmed.
std::vector<std::vector<std::string>> TableRows(const std::string& page, const std::string& from) {
  std::vector<std::vector<std::string>> rows;
  const size_t begin = page.find(from);
  const size_t end = page.find("</table>", begin);
  if (begin == std::string::npos) return rows;
  const std::string table = page.substr(begin, end - begin);
  // A row runs to the next (the ranking pages' rows have no end tag).
  const std::regex cell(R"(<td[^>]*>([\s\S]*?)</td>)"), tag(R"(<[^>]*>)");
  for (size_t at = table.find("<tr>"); at != std::string::npos;) {
    const size_t next = table.find("<tr>", at + 4);
    const std::string cells = table.substr(at, next == std::string::npos ? next : next - at);
    at = next;
    std::vector<std::string> texts;
    for (auto c = std::sregex_iterator(cells.begin(), cells.end(), cell);
         c != std::sregex_iterator(); ++c) {
      std::string text = std::regex_replace(std::string((*c)[1]), tag, "");
      text = std::regex_replace(text, std::regex(R"(^\s+|\s+$)"), "");
      texts.push_back(text);
    }
    if (!texts.empty()) rows.push_back(texts);
  }
  return rows;
}

// When every game of the database is within the last days (a first run),
// the last days' rankings are the ranking pages': the same players in the
// same order with the same numbers.
TEST(HistoryPagesTest, LastDaysRankLikeTheRankingPages) {
  ScratchDir dir;
  PutHistoryServer(dir, ReadBytes(fs::path(ZELSTAT_SOURCE_DIR) / "examples/server/ZEL.LOG"));
  ASSERT_EQ(RunProgram(dir).status, 0);
  const std::string recent = dir.Get("recent.htm").value_or("");
  for (const auto& [page, table] :
       {std::pair<const char*, const char*>{"zelstat.htm", "zelstat-recent-games"},
        {"zelstat2.htm", "zelstat-recent-wins"}}) {
    SCOPED_TRACE(page);
    const auto ranked = TableRows(dir.Get(page).value_or(""), "<html>");
    const auto last_days = TableRows(recent, std::string("<table id=\"") + table + "\">");
    ASSERT_FALSE(ranked.empty());
    EXPECT_EQ(last_days, ranked);
  }
}

// Games counted 20 days ago leave the last 14 days (the default) but stay
// within 30 days (recent_days=30) and the activity's 90, on their day.
TEST(HistoryPagesTest, LastDaysAreTheSettingsWindow) {
  for (const bool thirty : {false, true}) {
    SCOPED_TRACE(thirty ? "recent_days=30" : "the default");
    ScratchDir dir;
    PutHistoryServer(dir, ReadBytes(kCases / "three-games.log"));
    if (thirty) dir.Put("ZELCONF.DAT", "history=on\r\nrecent_days=30\r\n");
    ASSERT_EQ(RunProgram(dir).status, 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.run() / "ZELHIST.DB").string().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "UPDATE runs SET ended = datetime('now', '-20 days')", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    dir.Put("ZEL.LOG", dir.Get("ZEL.LOG").value_or("") +
                           FixtureGame("depot", 3, 1, {{0, "Ann", 1, 5}, {1, "Eve", 2, 2}}));
    ASSERT_EQ(RunProgram(dir).status, 0);
    const std::string recent = dir.Get("recent.htm").value_or("");
    EXPECT_NE(
        recent.find(thirty ? "The games of the last 30 days" : "The games of the last 14 days"),
        std::string::npos);
    EXPECT_NE(
        recent.find(thirty ? "5 players played in these days" : "2 players played in these days"),
        std::string::npos)
        << recent;
    const auto days =
        TableRows(dir.Get("activity.htm").value_or(""), "<table id=\"zelstat-activity\">");
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0][1] + "|" + days[0][2] + " " + days[1][1] + "|" + days[1][2], "3|4 1|2");
  }
}

// A league of 18 players: games of six, every third one a game of two (a
// run of such a game makes the pages of a few players, looked up one by
// one; a first run makes every page from the games it holds).
std::vector<std::string> LeagueGames(int count) {
  std::vector<std::string> games;
  for (int g = 0; g < count; ++g) {
    std::vector<Line> lines;
    const int players = g % 3 == 2 ? 2 : 6;
    for (int k = 0; k < players; ++k)
      lines.push_back({k, std::string("Pl") + static_cast<char>('a' + (g * 5 + k * 7) % 18),
                       k % 2 + 1, (g * 3 + k * 5) % 11});
    games.push_back(FixtureGame(g % 2 ? "depot" : "harbor", g % 4, (g + 1) % 3, lines));
  }
  return games;
}

std::string LogOf(const std::vector<std::string>& games, size_t from, size_t to) {
  std::string log;
  for (size_t g = from; g < to; ++g) log += games[g];
  return log;
}

// The test server with the history, its log `log` counted by one run.
void CountedOnce(const ScratchDir& dir, const std::string& log) {
  PutHistoryServer(dir, log);
  ASSERT_EQ(RunProgram(dir).status, 0);
}

// The pages a history counted in many runs gives are those of one run over
// the same games: the last days' sums and the activity kept from run to
// run, a few players' pages made from their games looked up one by one and
// the ratings read before each run's games, are what a first run makes from
// every game.
TEST(HistoryPagesTest, ManyRunsGiveTheOneRunsPages) {
  const std::vector<std::string> games = LeagueGames(12);
  ScratchDir one;
  CountedOnce(one, LogOf(games, 0, games.size()));
  ScratchDir many;
  CountedOnce(many, LogOf(games, 0, 4));
  for (size_t g = 4; g < games.size(); ++g) {
    many.Put("ZEL.LOG", many.Get("ZEL.LOG").value_or("") + games[g]);
    ASSERT_EQ(RunProgram(many).status, 0);
  }
  const auto expected = HistoryPages(one.run());
  const auto got = HistoryPages(many.run());
  ASSERT_EQ(got.size(), expected.size());
  ASSERT_GT(expected.size(), 20u);
  for (const auto& [name, page] : expected) {
    SCOPED_TRACE(name);
    ASSERT_EQ(got.count(name), 1u);
    EXPECT_EQ(Timeless(name, got.at(name)), Timeless(name, page));
  }
  // The page by skill too: the ratings the runs before left, with those of
  // each run's players read again.
  const auto unstamped = [](const std::string& page) {
    return std::regex_replace(page, std::regex("<p class=\"stamp\">[^<]*</p>"), "");
  };
  const std::string skill = unstamped(one.Get("skill.htm").value_or(""));
  EXPECT_NE(skill.find("<table id=\"skill-table\""), std::string::npos);
  EXPECT_EQ(unstamped(many.Get("skill.htm").value_or("")), skill);
}

// A player with two score lines in one game (he came back in another slot)
// has the game once on his page, with his first line: made in the run that
// counts the game from every game held, or in a later run from his games
// looked up alone.
TEST(HistoryPagesTest, TwoLinesOfAPlayerInOneGameShowItOnce) {
  // Enough other players that a later run looks its two players' games up
  // alone instead of holding every game.
  std::string others;
  for (int g = 0; g < 3; ++g) {
    std::vector<Line> lines;
    for (int p = 0; p < 10; ++p)
      lines.push_back({p, "Other" + std::to_string(g * 10 + p), 1 + p % 2, p});
    others += FixtureGame("field", 2, 1, lines);
  }
  const std::string twice =
      others + FixtureGame("depot", 3, 1, {{0, "Ann", 1, 5}, {1, "Bob", 2, 2}, {2, "Ann", 1, 9}});
  const std::string after = FixtureGame("ridge", 1, 2, {{0, "Ann", 2, 4}, {1, "Eve", 1, 1}});
  ScratchDir one;
  CountedOnce(one, twice + after);
  ScratchDir two;
  CountedOnce(two, twice);
  Append(two, "ZEL.LOG", after);
  ASSERT_EQ(RunProgram(two).status, 0);
  const std::string page = one.Get("players/31-ann.htm").value_or("");
  const auto games = TableRows(page, "<table id=\"zelstat-last-games\">");
  ASSERT_EQ(games.size(), 2u);
  EXPECT_EQ(Timeless("players/31-ann.htm", two.Get("players/31-ann.htm").value_or("")),
            Timeless("players/31-ann.htm", page));
}

// A recount (--whole-log, the log counted again from its start) shows each
// game once, by its latest counting: the latest games, the last days and
// the activity are those of one run that counted the games once, however
// the runs before it had counted them.
TEST(HistoryPagesTest, RecountShowsEachGameOnce) {
  const std::vector<std::string> games = LeagueGames(12);
  ScratchDir once;
  CountedOnce(once, LogOf(games, 0, games.size()));
  ScratchDir recounted;
  CountedOnce(recounted, LogOf(games, 0, 4));
  recounted.Put("ZEL.LOG", LogOf(games, 0, 8));
  ASSERT_EQ(RunProgram(recounted).status, 0);
  recounted.Put("ZEL.LOG", LogOf(games, 0, games.size()));
  ASSERT_EQ(RunProgram(recounted, "--whole-log").status, 0);
  ASSERT_EQ(HistoryRows(recounted, "SELECT count(*), max(counting) FROM games"), "20|2\n");
  for (const char* name : {"games.htm", "recent.htm", "activity.htm"}) {
    SCOPED_TRACE(name);
    const std::string expected = Timeless(name, once.Get(name).value_or(""));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Timeless(name, recounted.Get(name).value_or("")), expected);
  }
}

// A run's sums are made again where its number was taken again: a run
// taken out of the history (as one whose commit was never carried out),
// and the next run numbered as it was.
TEST(HistoryPagesTest, LastDaysForgetARunTakenOut) {
  const std::vector<std::string> games = LeagueGames(3);
  ScratchDir dir;
  PutHistoryServer(dir, games[0]);
  ASSERT_EQ(RunProgram(dir).status, 0);
  dir.Put("ZEL.LOG", games[0] + games[1]);
  ASSERT_EQ(RunProgram(dir).status, 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir.run() / "ZELHIST.DB").string().c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db,
                         "DELETE FROM game_players WHERE game IN (SELECT id FROM games WHERE run = "
                         "2); DELETE FROM game_ratings WHERE game IN (SELECT id FROM games WHERE "
                         "run = 2); DELETE FROM games WHERE run = 2; DELETE FROM run_totals WHERE "
                         "run = 2; DELETE FROM runs WHERE id = 2",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  // Game 1 (six players) is gone from the history; game 2 (two of them)
  // comes as run 2.
  dir.Put("ZEL.LOG", games[0] + games[1] + games[2]);
  ASSERT_EQ(RunProgram(dir).status, 0);
  EXPECT_NE(dir.Get("recent.htm").value_or("").find("6 players played in these days"),
            std::string::npos);
  const auto days =
      TableRows(dir.Get("activity.htm").value_or(""), "<table id=\"zelstat-activity\">");
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0][1] + "|" + days[0][2], "2|6");
}

// A directory without the history, or with it off, gets none of its pages.
TEST(HistoryPagesTest, NoHistoryNoPages) {
  for (const char* settings : {"", "history=off\r\n"}) {
    SCOPED_TRACE(settings);
    ScratchDir dir;
    PutServer(dir, ReadBytes(kCases / "three-games.log"));
    if (*settings) dir.Put("ZELCONF.DAT", settings);
    ASSERT_EQ(RunProgram(dir).status, 0);
    EXPECT_TRUE(HistoryPages(dir.run()).empty());
    EXPECT_FALSE(fs::exists(dir.run() / "players"));
  }
}

}  // namespace
}  // namespace zelstat_test
