#include "extract/extraction.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/folder.h"
#include "base/text_ops.h"
#include "extract/line_builder.h"
#include "hang_bound.h"
#include "recording_progress.h"
#include "reference_capture.h"
#include "scratch_dir.h"

namespace zelstat {
namespace {

using zelstat_test::ScratchDir;

struct Left {
  std::map<std::string, std::string> files;  // the directory after the extraction
  float count = 0;
  std::string analysed;  // the lines the analysis is handed, one per line
};

// The extraction of `log` in a directory that holds `before`.
Left Extract(const std::string& log, const std::map<std::string, std::string>& before) {
  ScratchDir dir;
  for (const auto& [name, bytes] : before) dir.Put(name, bytes);
  dir.Put("ZEL.LOG", log);
  struct Collect : CompletedGameListener {
    void GameCompleted(MarkedGame&& game) override {
      for (size_t i = 0; i < game.ends.size(); ++i) lines += std::string(game.Line(i)) + "\n";
    }
    void AllHandedOver() override {}
    std::string lines;
  } collect;
  Left left;
  {
    Folder folder(dir.path());
    zelstat_test::RecordingProgress console;
    left.count =
        ExtractCompletedGames(folder, FolderLog(folder), console, std::nullopt, &collect).completed;
  }
  for (const std::string& name : dir.Names())
    if (name != "ZEL.LOG") left.files[name] = *dir.Get(name);
  left.analysed = collect.lines;
  return left;
}

// The same log through the line builder and the capture, one line after
// another; the analysis lines are those of zel.tmp it looks at.
Left LineByLine(const std::string& log, const std::map<std::string, std::string>& before) {
  ScratchDir dir;
  for (const auto& [name, bytes] : before) dir.Put(name, bytes);
  Left left;
  {
    Folder folder(dir.path());
    LineByLineCapture capture(folder);
    LineBuilder lines;
    lines.Feed(log.data(), log.size(), [&](std::string_view text) { capture.Step(text); });
    capture.Finish();
    left.count = capture.completed();
  }
  for (const std::string& name : dir.Names()) left.files[name] = *dir.Get(name);
  std::string completed;
  for (const auto& [name, bytes] : left.files)
    if (UpperCase(name) == "ZEL.TMP") completed = bytes;
  for (size_t at = 0; at < completed.size();) {
    const size_t end = completed.find("\r\n", at);
    const std::string text = completed.substr(at + 1, end - at - 2);
    at = end + 2;
    if (MarkerAt8(text, "Shutdown") || MarkerAt8(text, "score:") || MarkerAt8(text, "red:") ||
        (text.size() > 30 && MarkerAt8(text, "ClientUserinfoChanged:")))
      left.analysed += text + "\n";
  }
  return left;
}

std::string Game(std::mt19937& random, size_t lines) {
  std::string game = "  0:01 InitGame: \\mapname\\tm\n";
  for (size_t i = 0; i < lines; ++i) {
    switch (random() % 6) {
      case 0:
        game += "  0:02 ClientUserinfoChanged: " + std::to_string(random() % 20) +
                " n\\P\\t\\1\\model\\multi" + (random() % 2 ? "/" : "_") + "allied\\x\n";
        break;
      case 1:
        game += "  0:03 say: " + std::string(random() % 120, 'w') + "\n";
        break;
      case 2:
        game += "  0:04 Kill: 1 2 3: A killed B\r\n";
        break;
      default:
        game += "  0:05 Item: 1 weapon_" + std::to_string(random()) + "\n";
    }
  }
  game += "  0:50 red:" + std::to_string(random() % 9) + "  blue:4\n";
  for (int p = 0; p < 3; ++p)
    game += "  0:50 score: " + std::to_string(random() % 99) +
            "  ping: 5  client: " + std::to_string(p) + " ^1P" + std::to_string(p) + "\n";
  return game + "  0:51 ShutdownGame:\n";
}

// Logs of several blocks: games across block ends, games broken off, a line
// without an end longer than a block, a game larger than the spill size
// that completes and one left open at the end; scratch files from before.
TEST(ExtractionTest, BlocksGiveWhatOneLineAfterAnotherGives) {
  zelstat_test::WithinHangBound("the test", [&] {
    std::mt19937 random(16);
    std::string many;
    while (many.size() < (size_t{3} << 20)) {
      many += Game(random, random() % 400);
      if (random() % 7 == 0) many += "  0:01 InitGame: broken\n  0:02 say: x\n";
      many += "------------------------------------------------------------\n";
    }
    const std::string huge = Game(random, 300000);  // beyond the spill size of 8 MB
    ASSERT_GT(huge.size(), size_t{9} << 20);
    const std::string open =
        "  0:01 InitGame: x\n  0:50 red:1 blue:2\n  0:50 score: 1  ping: 1  client: 1 A\n";
    // Markers that end their lines: a result line of 10 characters ("red"
    // and its time field), one of 11 ("red:"), score lines of 12 and 13,
    // each also ended by CR.
    std::string bare;
    for (const char* red : {"red", "red:", "red\r", "red:\r"})
      for (const char* score : {"score", "score:", "score\r"})
        bare += std::string("  0:01 InitGame: x\n  0:50 ") + red + "\n  0:50 " + score +
                "\n  0:51 ShutdownGame:\n";
    const std::map<std::string, std::string> stale = {{"ZEL.TMP", "\"old\"\r\n"},
                                                      {"DATA.TMP", "\"old line\r\"\r\n"}};
    const struct {
      const char* name;
      std::string log;
      std::map<std::string, std::string> before;
    } cases[] = {
        {"empty log", "", stale},
        {"many games over several blocks", many, {}},
        {"result and score lines that are just their markers", bare + many.substr(0, 5000), {}},
        {"a line without an end across blocks, in a game and between games",
         many.substr(0, 100000) + "  0:01 InitGame: x\n" + std::string(3 << 20, 'a') + "\n" +
             many.substr(100000, 200000) + std::string(1 << 20, '\t') + "\n" + many,
         stale},
        {"a game beyond the spill size, then one open at the end", huge + many + open, stale},
        {"a game beyond the spill size open at the end",
         many.substr(0, 50000) + huge.substr(0, huge.size() - 30),
         {}},
        {"the log ends without a line end", many + "  0:01 InitGame: x", {}},
    };
    for (const auto& c : cases) {
      const Left expected = LineByLine(c.log, c.before);
      const Left got = Extract(c.log, c.before);
      EXPECT_EQ(got.count, expected.count) << "case " << c.name;
      std::string got_names, expected_names;
      for (const auto& entry : got.files) got_names += entry.first + " ";
      for (const auto& entry : expected.files) expected_names += entry.first + " ";
      ASSERT_EQ(got_names, expected_names) << "case " << c.name;
      for (const auto& [name, bytes] : expected.files) {
        ASSERT_EQ(got.files.count(name), 1u) << "case " << c.name << ": " << name;
        EXPECT_TRUE(got.files.at(name) == bytes) << "case " << c.name << ": " << name << " differs";
      }
      EXPECT_TRUE(got.analysed == expected.analysed) << "case " << c.name << ": analysed lines";
    }
  });
}

}  // namespace
}  // namespace zelstat
