#include "pages/ranking.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/file_io.h"
#include "base/folder.h"
#include "recording_progress.h"
#include "scratch_dir.h"
#include "stats/player_database.h"

namespace zelstat {
namespace {

using zelstat_test::ScratchDir;

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;

// ---------------------------------------------------------------------------
// Ranking by key.

TEST(RankingTest, RankPlayers) {
  const struct {
    const char* name;
    std::vector<float> keys;  // of records 1, 2, ...
    std::vector<long> listed;
  } cases[] = {
      {"no players", {}, {}},
      {"all keys below 10", {9, 3, 0, 9.99f}, {}},
      {"exactly 10 listed, 9 not", {9, 10}, {2}},
      {"descending keys, equal keys in record order", {12, 15, 12, 10, 15}, {2, 5, 1, 3, 4}},
      {"a key off the whole steps below the greatest is not listed", {12, 10.5f, 11}, {1, 3}},
      {"fractional keys a whole number of steps apart", {11.5f, 10.5f, 11}, {1, 2}},
      {"negative keys", {-5, 20, -20}, {2}},
      // Counting down by one from 1e9 in single precision stays at 1e9.
      {"a huge greatest key", {1e9f, 10, 1e9f}, {1, 3}},
  };
  for (const auto& c : cases) {
    const std::vector<RankedPlayer> ranked = RankPlayers(c.keys);
    std::vector<long> records;
    for (const RankedPlayer& player : ranked) {
      records.push_back(player.record);
      EXPECT_EQ(player.key, c.keys[static_cast<size_t>(player.record) - 1]) << "case " << c.name;
    }
    EXPECT_EQ(records, c.listed) << "case " << c.name;
  }
}

// The listing as the count-down over the records gives it: for each value
// from the greatest key down in single-precision steps of one, as long as
// it is at least 10, every record whose key is that value, in record order.
std::vector<long> CountedDown(const std::vector<float>& keys) {
  float greatest = 0;
  for (float key : keys) greatest = std::max(greatest, key);
  std::vector<long> listed;
  for (float v = greatest; v >= kListingThreshold; v = v - 1) {
    for (size_t k = 0; k < keys.size(); ++k)
      if (keys[k] == v) listed.push_back(static_cast<long>(k) + 1);
    if (v - 1 == v) break;
  }
  return listed;
}

// Whole keys are ranked by a count per key, others by a sort: both list
// exactly what the count-down lists, in its order.
TEST(RankingTest, RankPlayersListsWhatTheCountDownLists) {
  std::mt19937 random(7);
  const struct {
    const char* name;
    std::function<float()> key;
  } kinds[] = {
      {"whole keys near the threshold", [&] { return static_cast<float>(random() % 30); }},
      {"whole keys, many equal", [&] { return static_cast<float>(8 + random() % 4); }},
      {"whole keys spread wide (sorted)", [&] { return static_cast<float>(random() % 100000); }},
      {"half steps", [&] { return static_cast<float>(random() % 60) / 2; }},
      {"negative and whole",
       [&] { return static_cast<float>(static_cast<int>(random() % 40) - 20); }},
      {"around 2^24", [&] { return 16777216.0f + static_cast<float>(random() % 8) - 4; }},
  };
  for (const auto& kind : kinds) {
    for (size_t players : {1, 5, 300}) {
      std::vector<float> keys(players);
      for (float& key : keys) key = kind.key();
      std::vector<long> records;
      for (const RankedPlayer& player : RankPlayers(keys)) records.push_back(player.record);
      EXPECT_EQ(records, CountedDown(keys)) << kind.name << ", " << players << " players";
    }
  }
}

// The bytes of one record's row.
std::string RowBytes(const RecordLines& record, float games_played) {
  std::string row;
  AppendRow(row, record, games_played);
  return row;
}

// The name cell of a row escapes the markup characters, each byte once.
TEST(RankingTest, NameCellEscapesMarkup) {
  const struct {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"", ""},
      {"Bob", "Bob"},
      {"&", "&amp;"},
      {"<", "&lt;"},
      {">", "&gt;"},
      {"\"", "&quot;"},
      {"<b>Kit & \"Rowan\"</b>", "&lt;b&gt;Kit &amp; &quot;Rowan&quot;&lt;/b&gt;"},
      {"&amp;", "&amp;amp;"},
      {"'\xe9\xff", "'\xe9\xff"},
  };
  const std::string head = "face=\"Arial\">", tail = "</font></td>";
  for (const auto& c : cases) {
    const std::string row = RowBytes({c.text, "0", "0", "0", "0", "0"}, 0);
    const size_t start = row.find(head) + head.size();
    EXPECT_EQ(row.substr(start, row.find(tail) - start), c.escaped) << "case '" << c.text << "'";
  }
}

TEST(RankingTest, RowGivesTheTwentyLines) {
  const std::string cell =
      "<td bgcolor=\"#808080\">\r\n<p align=\"center\"><font face=\"Arial\" size=\"1\">";
  const std::string tail = "</font></p>\r\n</td>\r\n";
  const std::string name_head =
      "<tr>\r\n<td bgcolor=\"#808080\"><font size=\"1\" color=\"#FFFFFF\" face=\"Arial\">";
  const struct {
    const char* name;
    RecordLines record;
    float games_played;
    std::string row;
  } cases[] = {
      {"plain record",
       {"Bob", "12", "9", "6", "4", "11"},
       15,
       name_head + "Bob</font></td>\r\n" +  // lines 1 and 2
           cell + " 15" + tail +            // games played, in number text
           cell + "12" + tail +             // total score
           cell + "9" + tail +              // wins
           cell + "6" + tail +              // losses
           cell + "11" + tail +             // Axis games (line 6)
           cell + "4" + tail},              // Allies games (line 5)
      {"markup characters in the values",
       {"<b>&Bob\"", "1<2", "a&b", "\"", ">", "<"},
       0,
       name_head + "&lt;b&gt;&amp;Bob&quot;</font></td>\r\n" + cell + " 0" + tail + cell +
           "1&lt;2" + tail + cell + "a&amp;b" + tail + cell + "&quot;" + tail + cell + "&lt;" +
           tail + cell + "&gt;" + tail},
  };
  for (const auto& c : cases) {
    const std::string row = RowBytes(c.record, c.games_played);
    EXPECT_EQ(row, c.row) << "case " << c.name;
    size_t lines = 0;
    for (size_t at = row.find("\r\n"); at != std::string::npos; at = row.find("\r\n", at + 2))
      ++lines;
    EXPECT_EQ(lines, 20u) << "case " << c.name;
  }
}

// ---------------------------------------------------------------------------
// Both pages of a small database.

const ClockReading kJuly4th = {2003, 7, 4, 21, 5, 9, 0};
const char kHeader[] = "<html>ZELPLA players ZELGAM games\r\n<p>ZELUPD</p>\r\n";
const char kFooter[] = "</table>ZELPLA\r\n";
const char kHeaderExpanded[] = "<html> 4  players  20  games\r\n<p>2003-07-04 21:05:09</p>\r\n";

// The header for a database of `players` (its number text).
std::string HeaderExpanded(const char* players) {
  return std::string("<html>") + players + "  players  20  games\r\n<p>2003-07-04 21:05:09</p>\r\n";
}

const RecordLines kAnn = {"Ann", "30", "9", "6", "10", "5"};   // 15 games, 9 wins
const RecordLines kBob = {"B<o>b", "7", "10", "2", "6", "6"};  // 12 games, 10 wins
const RecordLines kCat = {"Cat", "5", "9", "0", "20", "0"};    // 9 games, 11 draws
const RecordLines kDan = {"Dan", "-1", "5", "10", "8", "7"};   // 15 games, 5 wins

// A database directory: the templates, GAME.DAT with `players`, and the
// records as number texts with their sign blanks.
Files Database(const char* players, const std::vector<RecordLines>& records) {
  Files files = {{"ZELHEAD.DAT", kHeader},
                 {"ZELFOOT.DAT", kFooter},
                 {"GAME.DAT", std::string(players) + "\r\n 20\r\n 15\r\n 3\r\n"}};
  for (size_t i = 0; i < records.size(); ++i) {
    std::string bytes = records[i][0] + "\r\n";
    for (int line = 1; line < kRecordLines; ++line)
      bytes += (records[i][line][0] == '-' ? "" : " ") + records[i][line] + "\r\n";
    files[std::to_string(i + 1) + ".DAT"] = bytes;
  }
  return files;
}

// Writes both pages for the totals `database` holds, or else GAME.DAT's, and
// commits them; returns the error code raised, or 0. `shown`, when given,
// receives what the phase showed.
int WritePages(const ScratchDir& dir, const PlayerDatabase* database = nullptr,
               std::vector<std::string>* shown = nullptr) {
  zelstat_test::RecordingProgress console;
  struct Keep {
    zelstat_test::RecordingProgress& console;
    std::vector<std::string>* shown;
    ~Keep() {
      if (shown != nullptr) *shown = console.shown();
    }
  } keep{console, shown};
  Folder folder(dir.path());
  try {
    const GameTotals totals = database != nullptr ? database->totals() : ReadGameTotals(folder);
    RankingPages pages =
        WriteRankingPages(folder, console, database, totals, [] { return kJuly4th; });
    CommitFiles(folder, {}, {pages.games->HandOver(), pages.wins->HandOver()});
  } catch (const RunError& error) {
    return error.code();
  }
  return 0;
}

TEST(RankingTest, WritesBothPages) {
  ScratchDir dir;
  const Files before = Database(" 4", {kAnn, kBob, kCat, kDan});
  for (const auto& [name, bytes] : before) dir.Put(name, bytes);
  ASSERT_EQ(WritePages(dir), 0);

  Files expected = before;
  // Games played: Ann and Dan 15, in record order, then Bob 12; Cat's draws
  // are no games played, his 9 are not enough.
  expected["zelstat.htm"] =
      kHeaderExpanded + RowBytes(kAnn, 15) + RowBytes(kDan, 15) + RowBytes(kBob, 12) + kFooter;
  // Wins: only Bob has 10.
  expected["zelstat2.htm"] = kHeaderExpanded + RowBytes(kBob, 12) + kFooter;
  EXPECT_EQ(dir.Snapshot(), expected);
}

// The players count read from GAME.DAT is held in single precision, where
// 2.99999999 is 3: all three records are read.
TEST(RankingTest, PlayersCountIsHeldAsASingle) {
  ScratchDir dir;
  for (const auto& [name, bytes] : Database(" 2.99999999", {kAnn, kBob, kDan}))
    dir.Put(name, bytes);
  ASSERT_EQ(WritePages(dir), 0);
  EXPECT_EQ(dir.Get("zelstat.htm"), HeaderExpanded(" 3") + RowBytes(kAnn, 15) + RowBytes(kDan, 15) +
                                        RowBytes(kBob, 12) + kFooter);
}

TEST(RankingTest, PagesWithoutRows) {
  const RecordLines nine = {"Nine", "1", "5", "4", "9", "0"};
  const struct {
    const char* name;
    const char* players;
    Files files;
  } cases[] = {
      {"no players", " 0", Database(" 0", {})},
      {"all keys below 10", " 2", Database(" 2", {nine, nine})},
      {"a five-line record when nobody is listed", " 2",
       [&] {
         Files files = Database(" 2", {nine, nine});
         files["2.DAT"] = "Five\r\n 1\r\n 2\r\n 3\r\n 4\r\n";
         return files;
       }()},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    for (const auto& [name, bytes] : c.files) dir.Put(name, bytes);
    EXPECT_EQ(WritePages(dir), 0) << "case " << c.name;
    EXPECT_EQ(dir.Get("zelstat.htm"), HeaderExpanded(c.players) + kFooter) << "case " << c.name;
    EXPECT_EQ(dir.Get("zelstat2.htm"), HeaderExpanded(c.players) + kFooter) << "case " << c.name;
  }
}

// Games played is the sum of wins and losses, each held in single
// precision first: 46.388 and 50.214 give 96.60201 (96.602 when the texts
// are added as read), and the key that lists the player is that sum.
TEST(RankingTest, GamesPlayedIsASumOfSingles) {
  const struct {
    const char* wins;
    const char* losses;
    const char* games;  // the games-played cell
  } cases[] = {
      {"46.388", "50.214", " 96.60201"},
      {"9", "6", " 15"},
      {"16777225", "1", " 1.677722E+07"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    for (const auto& [name, bytes] : Database(" 1", {{"Ann", "0", c.wins, c.losses, "0", "0"}}))
      dir.Put(name, bytes);
    ASSERT_EQ(WritePages(dir), 0) << "case " << c.wins << "+" << c.losses;
    const std::string cell =
        std::string("<p align=\"center\"><font face=\"Arial\" size=\"1\">") + c.games + "</font>";
    EXPECT_NE(dir.Get("zelstat.htm").value_or("").find(cell), std::string::npos)
        << "case " << c.wins << "+" << c.losses << ": no row with games played '" << c.games
        << "'\n"
        << dir.Get("zelstat.htm").value_or("");
  }
}

// A page is put in place only when it is whole: a failure leaves no new
// page, no temporary file, and an old page as it was.
TEST(RankingTest, FailureLeavesNoPage) {
  const struct {
    const char* name;
    Files files;
    int code;
  } cases[] = {
      {"more players than record files", Database(" 5", {kAnn, kBob, kCat, kDan}), kFileNotFound},
      {"a record with three lines",
       [&] {
         Files files = Database(" 4", {kAnn, kBob, kCat, kDan});
         files["3.DAT"] = "Cat\r\n 1\r\n 2\r\n";
         return files;
       }(),
       kInputPastEnd},
      // The ranking key needs the first four lines even when nobody is
      // listed (Eve has won or lost 3 games, Fay is read no further).
      {"a record with three lines while nobody is listed",
       [&] {
         Files files = Database(" 2", {{"Eve", "1", "2", "1", "1", "2"}});
         files["2.DAT"] = "Fay\r\n 1\r\n 2\r\n";
         return files;
       }(),
       kInputPastEnd},
      {"a five-line record while players are listed",
       [&] {
         Files files = Database(" 4", {kAnn, kBob, kCat, kDan});
         files["3.DAT"] = "Cat\r\n 1\r\n 2\r\n 3\r\n 4\r\n";
         return files;
       }(),
       kInputPastEnd},
      // Each is held in single precision before they are added.
      {"wins and losses beyond the single range that would cancel",
       Database(" 4", {kAnn, kBob, {"Cat", "5", "1E+39", "-1E+39", "0", "0"}, kDan}), kOverflow},
  };
  for (const auto& c : cases) {
    for (bool old_pages : {false, true}) {
      ScratchDir dir;
      Files files = c.files;
      if (old_pages) {
        files["zelstat.htm"] = "<html>old page</html>\r\n";
        files["ZELSTAT2.HTM"] = "<html>old second page</html>\r\n";
      }
      for (const auto& [name, bytes] : files) dir.Put(name, bytes);
      EXPECT_EQ(WritePages(dir), c.code) << "case " << c.name << ", old pages " << old_pages;
      EXPECT_EQ(dir.Snapshot(), files) << "case " << c.name << ", old pages " << old_pages;
    }
  }
}

// The pages are made at once, but fail as if made one after the other: an
// error of the first page is the one raised, the second page's heading is
// shown only when the first page is whole, and a failure of the second
// page alone leaves neither page.
TEST(RankingTest, PagesFailInTheOrderTheyAreMade) {
  // Neg has won 12 and lost -5: 7 games, listed only on the wins page.
  const RecordLines neg = {"Neg", "1", "12", "-5", "1", "1"};
  const char kFive[] = "Five\r\n 1\r\n 2\r\n 3\r\n 4\r\n";
  const struct {
    const char* name;
    Files files;
    bool wins_temp_is_a_directory;
    int code;
    std::vector<std::string> shown;
  } cases[] = {
      {"a five-line record, only the wins page lists anybody",
       [&] {
         Files files = Database(" 2", {neg, neg});
         files["2.DAT"] = kFive;
         return files;
       }(),
       false,
       kInputPastEnd,
       {"page games", "page wins"}},
      {"the wins page's temporary file a directory",
       Database(" 2", {kAnn, kBob}),
       true,
       kPathFileAccessError,
       {"page games", "page wins"}},
      {"both pages fail: the games page's error",
       [&] {
         Files files = Database(" 2", {kAnn, kBob});
         files["2.DAT"] = kFive;
         return files;
       }(),
       true,
       kInputPastEnd,
       {"page games"}},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    Files files = c.files;
    files["zelstat.htm"] = "<html>old page</html>\r\n";
    for (const auto& [name, bytes] : files) dir.Put(name, bytes);
    if (c.wins_temp_is_a_directory)
      fs::create_directories(dir.path() / ".zelstat-zelstat2.htm.tmp" / "in");
    std::vector<std::string> shown;
    EXPECT_EQ(WritePages(dir, nullptr, &shown), c.code) << "case " << c.name;
    EXPECT_EQ(shown, c.shown) << "case " << c.name;
    if (c.wins_temp_is_a_directory) fs::remove_all(dir.path() / ".zelstat-zelstat2.htm.tmp");
    EXPECT_EQ(dir.Snapshot(), files) << "case " << c.name;
  }
}

// Pages of many players, made in pieces on several threads from records
// held in memory and read from files alike, hold every listed player's row
// in rank order, byte for byte as one row after the other gives them.
TEST(RankingTest, ManyPlayersGiveTheirRowsInRankOrder) {
  constexpr int kPlayers = 3000;
  std::vector<RecordLines> records;
  std::mt19937 random(11);
  for (int n = 1; n <= kPlayers; ++n) {
    const unsigned wins = random() % 40, losses = random() % 30;
    records.push_back({"P" + std::to_string(n) + (n % 9 == 0 ? "<&>" : ""),
                       std::to_string(random() % 500), std::to_string(wins), std::to_string(losses),
                       std::to_string(random() % 20), std::to_string(random() % 20)});
  }
  ScratchDir dir;
  for (const auto& [name, bytes] : Database(std::to_string(kPlayers).c_str(), records))
    dir.Put(name, bytes);
  // The expected rows: by key, descending, equal keys in record order.
  auto page = [&](bool by_wins) {
    std::vector<int> order;
    auto key = [&](int i) {
      return std::stoi(records[i][2]) + (by_wins ? 0 : std::stoi(records[i][3]));
    };
    for (int i = 0; i < kPlayers; ++i)
      if (key(i) >= 10) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) > key(b); });
    std::string rows;
    for (int i : order)
      AppendRow(rows, records[i],
                static_cast<float>(std::stoi(records[i][2]) + std::stoi(records[i][3])));
    return HeaderExpanded(" 3000") + rows + kFooter;
  };
  const std::string games = page(false), wins = page(true);
  ASSERT_EQ(WritePages(dir), 0);
  EXPECT_TRUE(dir.Get("zelstat.htm") == games) << "the games page differs";
  EXPECT_TRUE(dir.Get("zelstat2.htm") == wins) << "the wins page differs";
  // The same from the records the database holds (with one more player,
  // not listed), their lines taken on the rows' threads at once.
  Folder folder(dir.path());
  PlayerDatabase database(folder, ReadGameTotals(folder), RecordIndex());
  PlayerGame nobody;
  nobody.name = "Nobody";  // a lookup: the database reads every record
  database.RecordPlayerGame(nobody);
  ASSERT_EQ(WritePages(dir, &database), 0);
  const std::string games_rows = games.substr(HeaderExpanded(" 3000").size());
  EXPECT_TRUE(dir.Get("zelstat.htm") == HeaderExpanded(" 3001") + games_rows)
      << "the games page from memory differs";
  EXPECT_TRUE(dir.Get("zelstat2.htm") ==
              HeaderExpanded(" 3001") + wins.substr(games.size() - games_rows.size()))
      << "the wins page from memory differs";
}

// The records the analysis holds in memory give the same pages as the
// files it committed.
TEST(RankingTest, RecordsHeldInMemoryGiveThePagesTheFilesGive) {
  ScratchDir dir;
  for (const auto& [name, bytes] : Database(" 4", {kAnn, kBob, kCat, kDan})) dir.Put(name, bytes);
  std::string from_memory[2];
  {
    Folder folder(dir.path());
    PlayerDatabase database(folder, ReadGameTotals(folder), RecordIndex());
    PlayerGame game;
    game.name = "B<o>b";
    game.score = 3;
    game.team = kAxis;
    game.allies_score = 1;
    game.axis_score = 5;
    database.RecordPlayerGame(game);
    game.name = "Eve";
    database.RecordPlayerGame(game);
    CommitFiles(folder, database.ChangedFiles());
    ASSERT_EQ(WritePages(dir, &database), 0);
    from_memory[0] = dir.Get("zelstat.htm").value_or("(none)");
    from_memory[1] = dir.Get("zelstat2.htm").value_or("(none)");
    fs::remove(dir.path() / "zelstat.htm");
    fs::remove(dir.path() / "zelstat2.htm");
  }
  ASSERT_EQ(WritePages(dir), 0);
  EXPECT_EQ(dir.Get("zelstat.htm"), from_memory[0]);
  EXPECT_EQ(dir.Get("zelstat2.htm"), from_memory[1]);
  // Bob now has 11 wins in 13 games and leads the second page.
  const RecordLines bob = {"B<o>b", "10", "11", "2", "6", "7"};
  EXPECT_NE(from_memory[1].find(RowBytes(bob, 13)), std::string::npos);
}

// A record rewritten in this run counts as its file would read back: an
// unchanged line that begins with a double quote runs to the end of the
// file, and the record has fewer than six items. Three stop the first page
// at once; five stop it when anybody is listed.
TEST(RankingTest, RecordsHeldInMemoryCountAsTheyReadBack) {
  const struct {
    const char* name;
    const char* stored;  // record 1, Bob's, before his game
    int code;
  } cases[] = {
      {"wins that begin with a quote: three items", "Bob\r\n 3\r\n\t\"1\r\n 1\r\n 1\r\n 1\r\n",
       kInputPastEnd},
      {"Allies games that begin with a quote, nobody listed: five items",
       "Bob\r\n 3\r\n 1\r\n 1\r\n\t\"1\r\n 1\r\n", 0},
      {"Allies games that begin with a quote, Bob listed",
       "Bob\r\n 3\r\n 10\r\n 1\r\n\t\"1\r\n 1\r\n", kInputPastEnd},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    Files files = Database(" 1", {});
    files["1.DAT"] = c.stored;
    for (const auto& [name, bytes] : files) dir.Put(name, bytes);
    Folder folder(dir.path());
    PlayerDatabase database(folder, ReadGameTotals(folder), RecordIndex());
    PlayerGame game;  // no team: only the total score is rewritten
    game.name = "Bob";
    game.score = 5;
    database.RecordPlayerGame(game);
    EXPECT_EQ(WritePages(dir, &database), c.code) << "case " << c.name;
    EXPECT_EQ(dir.Get("zelstat.htm").has_value(), c.code == 0) << "case " << c.name;
  }
}

}  // namespace
}  // namespace zelstat
