#include "reference_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/folder.h"
#include "extract/line_builder.h"
#include "scratch_dir.h"

namespace zelstat {
namespace {

using zelstat_test::ScratchDir;

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

Lines Cat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The log lines of a game that runs to its end.
const std::string kStart = "  0:01 InitGame: \\mapname\\tm_weir\\g_gametype\\5";
const std::string kResult = "  0:50 red:3  blue:15";
const std::string kScore = "  0:50 score: 10  ping: 5  client: 1 Bob";
const std::string kShutdown = "  0:51 ShutdownGame:";
const Lines kGame = {kStart, kResult, kScore, kShutdown};
const std::string kCtrlZ(1, '\x1a');

// A complete game with `middle` between its start and its result line.
Lines Game(const Lines& middle) { return Cat({{kStart}, middle, {kResult, kScore, kShutdown}}); }
// The same game with the log ending before its shutdown line.
Lines Open(const Lines& middle) { return Cat({{kStart}, middle, {kResult, kScore}}); }

std::string Log(const Lines& lines, const char* line_end = "\n") {
  std::string log;
  for (const std::string& line : lines) log += line + line_end;
  return log;
}

// A log line of `length` characters: a time field, then letters that show
// where a cut fell.
std::string Long(size_t length) {
  std::string line = "  0:02 say: ";
  for (size_t i = 0; line.size() < length; ++i) line += static_cast<char>('a' + i % 26);
  return line.substr(0, length);
}

// The zel.tmp form of lines: a double quote, the text, a double quote, CR LF.
std::string CompletedForm(const Lines& texts) {
  std::string bytes;
  for (const std::string& text : texts) bytes += "\"" + text + "\"\r\n";
  return bytes;
}

// The data.tmp form: a text of 74 characters or fewer keeps the CR that
// ended its line inside the closing quote.
std::string ScratchForm(const Lines& texts) {
  std::string bytes;
  for (const std::string& text : texts)
    bytes += "\"" + text + (text.size() <= 74 ? "\r" : "") + "\"\r\n";
  return bytes;
}

// What the extraction of a log leaves in the directory.
struct Extraction {
  std::optional<std::string> completed_games;  // zel.tmp
  std::optional<std::string> game_scratch;     // data.tmp
  float count = 0;
  std::vector<std::string> names;            // every entry of the directory
  std::map<std::string, std::string> files;  // and its bytes
};

constexpr size_t kDefaultSpill = 0;  // the capture's own spill size

// Feeds `log` through a line builder into a capture on a fresh directory
// that holds `before`.
Extraction Extract(const std::string& log, size_t spill_size,
                   const std::map<std::string, std::string>& before = {}) {
  ScratchDir dir;
  for (const auto& [name, bytes] : before) dir.Put(name, bytes);
  Extraction result;
  {
    Folder folder(dir.path());
    std::optional<LineByLineCapture> capture;
    if (spill_size == kDefaultSpill)
      capture.emplace(folder);
    else
      capture.emplace(folder, spill_size);
    LineBuilder lines;
    lines.Feed(log.data(), log.size(), [&](std::string_view text) { capture->Step(text); });
    capture->Finish();
    result.count = capture->completed();
  }
  result.completed_games = dir.Get(kCompletedGames);
  result.game_scratch = dir.Get(kGameScratch);
  result.names = dir.Names();
  for (const std::string& name : result.names) result.files[name] = *dir.Get(name);
  return result;
}

// Small spill sizes make every game of the cases go on in data.tmp.
constexpr size_t kSpillSizes[] = {kDefaultSpill, 64, 1};

struct Case {
  const char* name;
  std::string log;
  Lines completed;  // the texts zel.tmp holds
  float count;
  std::optional<Lines> scratch;  // the texts data.tmp holds, when it is left
};

TEST(CaptureTest, KeepsExactlyTheCompletedGames) {
  const std::string say = "  0:02 say: hello";
  const Lines lost_game = {kStart, kScore, kShutdown};  // no team result line
  const std::string quoted = "  0:02 say: \"hi\" said \"Bob\", \"";
  const Case cases[] = {
      {"empty log", "", {}, 0, std::nullopt},
      {"one game", Log(Game({say})), Game({say}), 1, std::nullopt},
      {"five-character line dropped, six-character line kept", Log(Game({"12345", "123456"})),
       Game({"123456"}), 1, std::nullopt},
      {"TAB-only line dropped", Log(Game({"\t\t\t\t\t\t\t\t\t"})), kGame, 1, std::nullopt},
      {"CR LF line ends read as LF line ends", Log(Game({say}), "\r\n"), Game({say}), 1,
       std::nullopt},
      {"CR inside a line vanishes", Log(Game({"  0:02 say: a\rb"})), Game({"  0:02 say: ab"}), 1,
       std::nullopt},
      {"100-character line kept as its first 75", Log(Game({Long(100)})), Game({Long(75)}), 1,
       std::nullopt},
      {"Ctrl-Z mid-line dropped", Log(Game({"  0:02 say: a" + kCtrlZ + "b"})),
       Game({"  0:02 say: ab"}), 1, std::nullopt},
      {"Ctrl-Z inside the shutdown marker dropped",
       Log({kStart, kResult, kScore, "  0:51 Shut" + kCtrlZ + "downGame:"}), kGame, 1,
       std::nullopt},
      {"bytes 128 to 255 kept", Log(Game({"  0:02 say: \xe9t\xe9 \xff"})),
       Game({"  0:02 say: \xe9t\xe9 \xff"}), 1, std::nullopt},
      {"no final LF: the shutdown line is lost", Log(kGame).substr(0, Log(kGame).size() - 1),
       Lines{}, 0, Lines{kStart, kResult, kScore}},
      {"lines between games never reach zel.tmp",
       Log(Cat(
           {{"  0:00 say: before"}, kGame, {"  0:52 say: between"}, kGame, {"  0:59 say: after"}})),
       Cat({kGame, kGame}), 2, std::nullopt},
      {"a game without team result line is lost, the game whose start breaks it off is kept",
       Log(Cat({lost_game, kGame})), kGame, 1, std::nullopt},
      {"a broken-off map then two games: both games kept",
       Log(Cat({lost_game, kGame, Game({say})})), Cat({kGame, Game({say})}), 2, std::nullopt},
      {"a start line breaking off an open game at its very start opens its own",
       Log(Cat({{kStart}, kGame})), kGame, 1, std::nullopt},
      {"start marker in lower case", Log({"  0:01 initgame: x", kResult, kScore, kShutdown}),
       Lines{}, 0, std::nullopt},
      {"start marker one column to the right",
       Log({"   0:01 InitGame: x", kResult, kScore, kShutdown}), Lines{}, 0, std::nullopt},
      {"start marker one column to the left",
       Log({" 0:01 InitGame: x", kResult, kScore, kShutdown}), Lines{}, 0, std::nullopt},
      {"team result marker with a capital R",
       Log({kStart, "  0:50 Red:3  blue:15", kScore, kShutdown}), Lines{}, 0,
       Lines{kStart, "  0:50 Red:3  blue:15", kScore, kShutdown}},
      {"score marker one column to the right",
       Log({kStart, kResult, "  0:50  score: 10", kShutdown}), Lines{}, 0,
       Lines{kStart, kResult, "  0:50  score: 10", kShutdown}},
      {"shutdown marker in lower case", Log({kStart, kResult, kScore, "  0:51 shutdownGame:"}),
       Lines{}, 0, Lines{kStart, kResult, kScore, "  0:51 shutdownGame:"}},
      {"score lines before the team result line keep the game open",
       Log({kStart, kScore, kScore, kResult, kShutdown}), Lines{}, 0,
       Lines{kStart, kScore, kScore, kResult, kShutdown}},
      {"an early shutdown line keeps the game open and is stored",
       Log({kStart, kShutdown, kResult, kScore, kShutdown}),
       Lines{kStart, kShutdown, kResult, kScore, kShutdown}, 1, std::nullopt},
      {"the markers need only their own letters",
       Log({kStart, "  0:50 redirect", "  0:50 scoreboard", "  0:51 Shutdown"}),
       Lines{kStart, "  0:50 redirect", "  0:50 scoreboard", "  0:51 Shutdown"}, 1, std::nullopt},
      {"further result and score lines are stored",
       Log({kStart, kResult, kScore, kResult, kScore, kScore, kShutdown}),
       Lines{kStart, kResult, kScore, kResult, kScore, kScore, kShutdown}, 1, std::nullopt},
      {"commas and leading blanks kept", Log(Game({"  0:02      say: a, b,, c  "})),
       Game({"  0:02      say: a, b,, c  "}), 1, std::nullopt},
      {"a line with double quotes comes back whole", Log(Game({quoted})), Game({quoted}), 1,
       std::nullopt},
      {"two games in a row", Log(Cat({kGame, Game({say})})), Cat({kGame, Game({say})}), 2,
       std::nullopt},
      {"a log ending inside a game", Log(Cat({kGame, Open({say})})), kGame, 1, Open({say})},
      {"a log ending inside its first game", Log({kStart, say}), {}, 0, Lines{kStart, say}},
      {"74-character line in a completed game", Log(Game({Long(74)})), Game({Long(74)}), 1,
       std::nullopt},
      {"74-character line in an open game", Log(Open({Long(74)})), {}, 0, Open({Long(74)})},
      {"75-character line in a completed game", Log(Game({Long(75)})), Game({Long(75)}), 1,
       std::nullopt},
      {"80-character line in an open game", Log(Open({Long(80)})), {}, 0, Open({Long(75)})},
      {"a line with double quotes in an open game", Log(Open({quoted})), {}, 0, Open({quoted})},
  };
  for (const Case& c : cases) {
    for (size_t spill : kSpillSizes) {
      const Extraction got = Extract(c.log, spill);
      EXPECT_EQ(got.completed_games, CompletedForm(c.completed))
          << "case " << c.name << ", spill size " << spill;
      EXPECT_EQ(got.count, c.count) << "case " << c.name << ", spill size " << spill;
      if (c.scratch) {
        EXPECT_EQ(got.game_scratch, ScratchForm(*c.scratch))
            << "case " << c.name << ", spill size " << spill;
        EXPECT_EQ(got.names, Lines({kGameScratch, kCompletedGames}))
            << "case " << c.name << ", spill size " << spill;
      } else {
        EXPECT_EQ(got.names, Lines({kCompletedGames}))
            << "case " << c.name << ", spill size " << spill;
      }
    }
  }
}

// The two stored forms spelled out byte by byte, so that the helpers above
// are not the only statement of them.
TEST(CaptureTest, SeventyFourCharacterLineCarriesItsCrOnlyInGameScratch) {
  const std::string line74 = Long(74);
  const std::string line75 = Long(75);
  const Extraction done = Extract(Log(Game({line74, Long(90)})), kDefaultSpill);
  const std::string expected_done = "\"" + kStart + "\"\r\n" + "\"" + line74 + "\"\r\n" + "\"" +
                                    line75 + "\"\r\n" + "\"" + kResult + "\"\r\n" + "\"" + kScore +
                                    "\"\r\n" + "\"" + kShutdown + "\"\r\n";
  EXPECT_EQ(done.completed_games, expected_done);

  const Extraction open = Extract(Log({kStart, line74, Long(90)}), kDefaultSpill);
  const std::string expected_open =
      "\"" + kStart + "\r\"\r\n" + "\"" + line74 + "\r\"\r\n" + "\"" + line75 + "\"\r\n";
  EXPECT_EQ(open.game_scratch, expected_open);
  EXPECT_EQ(open.completed_games, "");
}

// A game of many lines of every length, some holding double quotes, after a
// completed game and a lost pair: whatever the spill size, the files are the
// same as when the game is held in memory.
TEST(CaptureTest, SpilledGameGivesTheSameFilesAsOneHeldInMemory) {
  Lines big, big_kept;
  for (int i = 0; i < 600; ++i) {
    std::string line = Long(6 + i % 80);
    if (i % 7 == 0) line[line.size() / 2] = '"';
    big.push_back(line);
    big_kept.push_back(line.substr(0, kCaptureLength));
  }
  const Lines before = Cat({kGame, {kStart, kScore, kShutdown}, kGame});
  const struct {
    const char* name;
    std::string log;
  } logs[] = {
      {"big game completed", Log(Cat({before, Game(big)}))},
      {"big game completed, then an open one", Log(Cat({before, Game(big), Open(big)}))},
      {"big game open at the end", Log(Cat({before, Open(big)}))},
      {"big game abandoned, then a completed one",
       Log(Cat({Open(big), {kStart}, Game({"  0:02 say: next"})}))},
  };
  for (const auto& c : logs) {
    const Extraction held = Extract(c.log, kDefaultSpill);
    for (size_t spill : {size_t{1}, size_t{64}, size_t{4096}}) {
      const Extraction spilled = Extract(c.log, spill);
      EXPECT_EQ(spilled.completed_games, held.completed_games)
          << "case " << c.name << ", spill size " << spill;
      EXPECT_EQ(spilled.game_scratch, held.game_scratch)
          << "case " << c.name << ", spill size " << spill;
      EXPECT_EQ(spilled.count, held.count) << "case " << c.name << ", spill size " << spill;
      EXPECT_EQ(spilled.names, held.names) << "case " << c.name << ", spill size " << spill;
    }
  }
  // And the held form is the one the stored line form gives.
  const Extraction done = Extract(logs[0].log, kDefaultSpill);
  EXPECT_EQ(done.completed_games, CompletedForm(Cat({kGame, kGame, Game(big_kept)})));
  EXPECT_EQ(done.count, 3);
  const Extraction open = Extract(logs[2].log, kDefaultSpill);
  EXPECT_EQ(open.game_scratch, ScratchForm(Open(big_kept)));
}

// Scratch files an earlier run left (in another letter case): zel.tmp is
// emptied whatever the log holds; data.tmp is replaced only when a game
// opens, and goes when no game is open at the end.
TEST(CaptureTest, ScratchFilesLeftFromBefore) {
  const std::map<std::string, std::string> before = {{"ZEL.TMP", "\"old game\"\r\n"},
                                                     {"DATA.TMP", "\"old line\r\"\r\n"}};
  const std::string say = "  0:02 say: hello";
  const struct {
    const char* name;
    std::string log;
    std::map<std::string, std::string> after;
  } cases[] = {
      {"empty log", "", {{"ZEL.TMP", ""}, {"DATA.TMP", before.at("DATA.TMP")}}},
      {"no game in the log",
       Log({say, say}),
       {{"ZEL.TMP", ""}, {"DATA.TMP", before.at("DATA.TMP")}}},
      {"a completed game", Log(kGame), {{"ZEL.TMP", CompletedForm(kGame)}}},
      {"a game open at the end",
       Log(Open({say})),
       {{"ZEL.TMP", ""}, {"DATA.TMP", ScratchForm(Open({say}))}}},
      {"a game broken off by a start line that opens a game open at the end",
       Log({kStart, say, kStart, say}),
       {{"ZEL.TMP", ""}, {"data.tmp", ScratchForm(Lines{kStart, say})}}},
      {"a game broken off by a game that completes",
       Log(Cat({{kStart, say}, kGame})),
       {{"ZEL.TMP", CompletedForm(kGame)}}},
  };
  for (const auto& c : cases) {
    for (size_t spill : kSpillSizes) {
      const Extraction got = Extract(c.log, spill, before);
      EXPECT_EQ(got.files, c.after) << "case " << c.name << ", spill size " << spill;
    }
  }
}

}  // namespace
}  // namespace zelstat
