#include "run/console.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace zelstat {
namespace {

std::vector<std::string> Rows(const std::string& plain) {
  std::vector<std::string> rows;
  std::istringstream in(plain);
  for (std::string row; std::getline(in, row);) rows.push_back(row);
  return rows;
}

size_t Count(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++count;
  return count;
}

// A totals row is rewritten without being cleared: a shorter value leaves
// the tail of a longer earlier one, each earlier value where it reaches
// furthest.
TEST(ConsoleTest, TotalsRowsKeepTheTailsOfLongerValues) {
  const struct {
    const char* name;
    std::vector<std::int32_t> allies;  // the values shown in turn
    const char* row;
  } cases[] = {
      {"10000 then 5", {10000, 5}, "Total Allies Score (all games)  5 000"},
      {"10000, 123, then 5", {10000, 123, 5}, "Total Allies Score (all games)  5 3 0"},
      {"a negative value over a longer one", {10000, -20}, "Total Allies Score (all games) -20 00"},
      {"growing values leave nothing", {1, 10, 100}, "Total Allies Score (all games)  100"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    Console console(out, false, false);
    for (std::int32_t allies : c.allies) console.ShowTotalsRows({1, 2, allies, 3});
    console.Finish();
    const std::vector<std::string> rows = Rows(out.str());
    ASSERT_EQ(rows.size(), 8u) << "case " << c.name << "\n" << out.str();
    EXPECT_EQ(rows[4], "Total Players in database       1") << "case " << c.name;
    EXPECT_EQ(rows[6], c.row) << "case " << c.name;
  }
}

// Without a terminal nothing is written while the run goes on, and the
// final screen is written once as plain rows.
TEST(ConsoleTest, PlainScreenIsWrittenOnceAtTheEnd) {
  std::ostringstream out;
  Console console(out, false, true);
  console.ShowCheckingFiles();
  console.Clear();
  console.ShowBanner();
  console.ShowParsingHeading();
  console.ShowGamesRow(2);
  console.ShowFileProgress("Reading ZEL.LOG", 1, 2);
  console.MaybeDraw();
  console.ShowDone();
  EXPECT_EQ(out.str(), "");
  console.Finish();
  EXPECT_EQ(out.str(),
            "ZELSTAT v1.02 - Allies and Axis server statistics\n"
            "Parsing logfile for completed games...\n"
            "Games Played: 2\n"
            "Done.\n");
}

// On a terminal the screen is drawn at most every few hundredths of a
// second however often the phases ask, and always once more at the end,
// with the cursor left on the row below the last one written (so the
// shell's prompt does not overwrite "Done.").
TEST(ConsoleTest, TerminalDrawingIsCoalescedAndEndsBelowTheLastRow) {
  std::ostringstream out;
  Console console(out, true, true);
  console.ShowBanner();
  for (int i = 0; i < 1000; ++i) {
    console.ShowGamesRow(static_cast<float>(i));
    console.MaybeDraw();
  }
  EXPECT_EQ(Count(out.str(), "\x1b[2J"), 1u) << "the screen is cleared once";
  EXPECT_LE(Count(out.str(), "\x1b[1;1H"), 2u) << "a frame per call instead of coalescing";
  console.ShowDone();
  console.Finish();
  const std::string drawn = out.str();
  EXPECT_NE(drawn.find("Done."), std::string::npos);
  const std::string end = "\x1b[5;1H";  // rows 1 to 4 hold text
  ASSERT_GE(drawn.size(), end.size());
  EXPECT_EQ(drawn.substr(drawn.size() - end.size()), end);
}

// The progress line of a file being worked through. A size of 0 is a file
// that was empty when opened and has grown since (a live log just after a
// rotation): no share of it can be told, and none is shown; more done than
// its size says shows as 100%.
TEST(ConsoleTest, FileProgressShowsTheShareDone) {
  const struct {
    std::uintmax_t done, size;
    const char* shown;  // "" for no progress line
  } cases[] = {
      {1, 2, "Reading ZEL.LOG   50%  0 MB"},
      {std::uintmax_t{3} << 20, std::uintmax_t{4} << 20, "Reading ZEL.LOG   75%  3 MB"},
      {std::uintmax_t{5} << 20, std::uintmax_t{4} << 20, "Reading ZEL.LOG  100%  5 MB"},
      {std::uintmax_t{5} << 20, 0, ""},
      {0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.size));
    std::ostringstream out;
    Console console(out, true, true);
    console.ShowBanner();
    console.ShowFileProgress("Reading ZEL.LOG", c.done, c.size);
    console.MaybeDraw();
    if (*c.shown == '\0')
      EXPECT_EQ(out.str().find('%'), std::string::npos) << out.str();
    else
      EXPECT_NE(out.str().find(c.shown), std::string::npos) << out.str();
  }
}

TEST(ConsoleTest, OnlyANonEmptyNoColorTurnsColourOff) {
  EXPECT_TRUE(ColourWanted(nullptr));
  EXPECT_TRUE(ColourWanted(""));
  EXPECT_FALSE(ColourWanted("1"));
  EXPECT_FALSE(ColourWanted("0"));
}

}  // namespace
}  // namespace zelstat
