// The games analysed as they complete, in the extraction, leave the screen
// the run's console draws, the error and the files of an analysis that reads
// zel.tmp afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/commit.h"
#include "base/error.h"
#include "base/file_io.h"
#include "base/folder.h"
#include "base/server_files.h"
#include "default_analysis.h"
#include "extract/extraction.h"
#include "line_kinds.h"
#include "run/console.h"
#include "scratch_dir.h"
#include "stats/analysis.h"
#include "stats/game_analysis.h"

namespace zelstat {
namespace {

using zelstat_test::IsResultLine;
using zelstat_test::IsUserinfoLine;
using zelstat_test::ScratchDir;

// What an analysis leaves: the screen's rows 4 to 9, the error code it
// stops with (or 0), the files it would commit and what it gives the notes
// ("players at start, score lines, of them without a team, their players").
struct Analysed {
  std::vector<std::string> rows;
  int code = 0;
  std::vector<std::pair<std::string, std::string>> files;
  std::string notes;
};

// The ways of analysing: zel.tmp read after the log, the games analysed as
// they complete, and those given up for zel.tmp at the last game (too large
// to hold).
enum class Way { kLate, kEarly, kEarlyGivingUp };

Analysed Analyse(const std::string& totals, const std::string& record,
                 const std::vector<std::vector<std::string>>& games, Way way) {
  ScratchDir dir;
  dir.Put("GAME.DAT", totals);
  if (!record.empty()) dir.Put("1.DAT", record);
  std::string completed;
  for (const auto& game : games)
    for (const std::string& line : game) completed += "\"" + line + "\"\r\n";
  dir.Put(kCompletedGames, completed);
  std::ostringstream out;
  Console console(out, false, false);
  Folder folder(dir.path());
  Analysed analysed;
  try {
    AnalysisResult result;
    if (way != Way::kLate) {
      EarlyAnalysis analysis(folder, zelstat_test::DefaultAnalysis());
      for (size_t g = 0; g < games.size(); ++g) {
        MarkedGame marked;
        if (way == Way::kEarlyGivingUp && g + 1 == games.size())
          marked.too_large = true;
        else
          for (const std::string& line : games[g])
            if (IsShutdownLine(line) || IsScoreLine(line) || IsUserinfoLine(line) ||
                IsResultLine(line))
              marked.Add(line);
        analysis.GameCompleted(std::move(marked));
      }
      analysis.AllHandedOver();
      result = analysis.Finish(console);
    } else {
      result = AnalyseCompletedGames(folder, console, zelstat_test::DefaultAnalysis());
    }
    for (const PendingFile& file : result.database->ChangedFiles())
      analysed.files.emplace_back(file.name, file.bytes);
    const ScoreLineNotes& lines = result.score_lines;
    analysed.notes = std::to_string(result.players_at_start) + ", " + std::to_string(lines.lines) +
                     ", " + std::to_string(lines.without_team) + ", " +
                     std::to_string(lines.players_without_team.size());
  } catch (const RunError& error) {
    analysed.code = error.code();
  } catch (const Refusal&) {
    analysed.code = -1;
  }
  console.Finish();
  std::istringstream screen(out.str());
  int row = 0;
  for (std::string text; std::getline(screen, text);)
    if (++row >= 4 && row <= 9) analysed.rows.push_back(text);
  return analysed;
}

// The games analysed as they complete leave the screen, the error, the
// files and the notes of an analysis that reads zel.tmp afterwards; one
// that meets an error gives way to that analysis, which raises it where it
// is met, and so does one that gives up at a game too large to hold (its
// notes counting each score line once).
TEST(AnalysisTest, GamesAnalysedAsTheyCompleteLeaveWhatReadingZelTmpLeaves) {
  const std::string totals = " 1\r\n 0\r\n 0\r\n 0\r\n";
  const std::string bob = "Bob\r\n 1\r\n 0\r\n 0\r\n 0\r\n 0\r\n";
  auto game = [](const std::string& axis, const std::string& allies, const std::string& name,
                 const std::string& model = "multi/allied") {
    return std::vector<std::string>{
        "  0:00 InitGame: x", "  0:01 ClientUserinfoChanged: 1 n\\x\\t\\1\\" + model + "\\x",
        "  0:08 red:" + axis + "  blue:" + allies, "  0:09 score: 5  ping: 50  client: 1 " + name,
        "  0:09 ShutdownGame:"};
  };
  const struct {
    const char* name;
    std::string totals, record;
    std::vector<std::vector<std::string>> games;
  } cases[] = {
      {"values that shrink leave their tails",
       totals,
       bob,
       {game("3", "10000", "Bob"), game("3", "-9995", "Ann"), game("1", "2", "Bob")}},
      {"an error in a game's result line",
       totals,
       bob,
       {game("3", "10000", "Bob"), game("1e999", "1", "Bob"), game("1", "1", "Cy")}},
      {"a short record", totals, "Bob\r\n 1\r\n", {game("3", "15", "Bob")}},
      {"a missing record", totals, "", {game("3", "15", "Bob")}},
      {"a fractional players count", " 1.5\r\n 0\r\n 0\r\n 0\r\n", bob, {game("3", "15", "Bob")}},
      {"GAME.DAT too short", " 1\r\n", bob, {game("3", "15", "Bob")}},
      {"an empty database",
       " 0\r\n 0\r\n 0\r\n 0\r\n",
       "",
       {game("3", "15", "Bob"), game("3", "15", "Bob"), {"  0:09 ShutdownGame:"}}},
      {"players without a team",
       totals,
       bob,
       {game("3", "15", "Bob", "none"), game("3", "15", "Ann", "none"),
        game("3", "15", "Bob", "none"), game("1", "2", "Cy")}},
  };
  for (const auto& c : cases) {
    const Analysed late = Analyse(c.totals, c.record, c.games, Way::kLate);
    for (const Way way : {Way::kEarly, Way::kEarlyGivingUp}) {
      SCOPED_TRACE(way == Way::kEarly ? "early" : "early, giving up at the last game");
      const Analysed early = Analyse(c.totals, c.record, c.games, way);
      EXPECT_EQ(early.code, late.code) << "case " << c.name;
      EXPECT_EQ(early.rows, late.rows) << "case " << c.name;
      EXPECT_EQ(early.files, late.files) << "case " << c.name;
      EXPECT_EQ(early.notes, late.notes) << "case " << c.name;
    }
  }
  // Four score lines, three of them (two players) without a team.
  EXPECT_EQ(Analyse(totals, bob, cases[std::size(cases) - 1].games, Way::kEarly).notes,
            "1.000000, 4, 3, 2");
}

// A database large enough that the early analysis is still reading its
// records (for the first game, which adds a player) when the capture hands
// over a game over the hold limit: the early analysis gives way, but is done
// only once its worker has left its batch, so that the extraction and the
// analysis of zel.tmp change the folder's index with no thread reading it
// (ThreadSanitizer checks that) and the database comes out as the reading
// of zel.tmp alone makes it.
TEST(EarlyAnalysisTest, LargeDatabaseThenAGameOverTheHoldLimit) {
  constexpr int kStored = 100000;
  ScratchDir dir;
  dir.Put("GAME.DAT", " " + std::to_string(kStored) + "\r\n 1\r\n 0\r\n 0\r\n");
  // The players of the games have records of their own; the rest are made
  // cheaply, as names of one record file, spelled in lower case, so that
  // every lookup of theirs goes through the folder's map of names.
  for (int n = 1; n <= 1000; ++n)
    dir.Put(std::to_string(n) + ".DAT",
            "P" + std::to_string(n) + "\r\n 1\r\n 0\r\n 0\r\n 0\r\n 0\r\n");
  std::string first;  // a file takes at most 65,000 names on some file systems
  for (int n = 1001; n <= kStored; ++n) {
    const std::string name = std::to_string(n) + ".dat";
    if ((n - 1001) % 60000 == 0) {
      first = name;
      dir.Put(name, "Stored\r\n 1\r\n 0\r\n 0\r\n 0\r\n 0\r\n");
    } else {
      std::filesystem::create_hard_link(dir.path() / first, dir.path() / name);
    }
  }
  dir.Put("ZELHEAD.DAT", "<p>\r\n");
  dir.Put("ZELFOOT.DAT", "</p>\r\n");
  std::string log =
      "  0:00 InitGame: x\n  0:01 ClientUserinfoChanged: 0 "
      "n\\Newcomer\\t\\1\\model\\multi/allied_1\n"
      "  5:00 red:1  blue:3\n  5:00 score: 4  ping: 50  client: 0 Newcomer\n  5:01 ShutdownGame:\n"
      "  0:00 InitGame: x\n  5:00 red:2  blue:1\n";
  // About 5.6 MB of score lines: more than a game's marked lines held.
  for (int i = 0; i < 120000; ++i)
    log += "  5:00 score: 1  ping: 50  client: 0 P" + std::to_string(i % 1000 + 1) + "\n";
  log += "  5:01 ShutdownGame:\n";
  dir.Put("ZEL.LOG", log);
  std::ostringstream out;
  Console console(out, false, false);
  Folder folder(dir.path());
  EarlyAnalysis early(folder, zelstat_test::DefaultAnalysis());
  const Extraction extraction =
      ExtractCompletedGames(folder, FolderLog(folder), console, std::nullopt, &early);
  ASSERT_EQ(extraction.completed, 2u);
  // The run goes on changing the index, as its commands do.
  CreateFile(folder, kListing)->Close();
  folder.Remove(kListing);
  const std::unique_ptr<PlayerDatabase> database = early.Finish(console).database;
  EXPECT_FALSE(early.Succeeded());
  EXPECT_EQ(database->totals().players, kStored + 1);
  EXPECT_EQ(database->totals().games, 3);
  std::map<std::string, std::string> files;
  for (const PendingFile& file : database->ChangedFiles()) files[file.name] = file.bytes;
  EXPECT_EQ(files.size(), 1002u);  // P1 to P1000, the new record and GAME.DAT
  EXPECT_EQ(files[std::to_string(kStored + 1) + ".DAT"], "Newcomer\r\n 4\r\n1\r\n0\r\n1\r\n0\r\n");
  EXPECT_EQ(files["7.DAT"], "P7\r\n 121\r\n0\r\n0\r\n0\r\n0\r\n");
  console.Finish();
}

}  // namespace
}  // namespace zelstat
