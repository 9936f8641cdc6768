/*
 * Checks the screen model through its public methods: cursor moves, wrapping, scrolling, and both
 * output forms. Cells cannot be read directly, so ByteAt takes a byte from RowText and ColourAt
 * replays the output of Ansi(true) up to the wanted cell. The colour checks therefore rest on Ansi
 * and AnsiColour as well as on the stored cells, and these two have tests of their own at the end.
 */
#include "server/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace zelstat {
namespace {

// The byte of a cell, read from its row's text.
char ByteAt(const Screen& screen, int row, int column) {
  const std::string text = screen.RowText(row);
  // RowText cuts trailing blanks, so a column past the end of the text is a blank cell.
  return static_cast<size_t>(column) <= text.size() ? text[static_cast<size_t>(column) - 1] : ' ';
}

// The palette colour of a cell as the terminal is told it: read back from
// the escape sequences of Ansi(true).
int ColourAt(const Screen& screen, int row, int column) {
  const std::string ansi = screen.Ansi(true);
  // The column count c stands at the last cell passed, and r is 0 until the first cursor
  // placement.
  int r = 0, c = 0, colour = Screen::kDefaultColour;
  for (size_t i = 0; i < ansi.size(); ++i) {
    // Ansi sends exactly one byte per cell, control bytes included, so each byte outside an escape
    // sequence advances one column.
    if (ansi[i] != '\x1b') {
      if (++c == column && r == row) return colour;
      continue;
    }
    const size_t end = ansi.find_first_of("Hm", i);
    // Drops the escape byte, the bracket and the final letter: the placement of row 3 leaves
    // "3;1", from which stoi reads 3 and stops at the semicolon.
    const std::string code = ansi.substr(i + 2, end - i - 2);
    if (ansi[end] == 'H') {
      r = std::stoi(code);
      c = 0;
    } else if (code == "39;49") {
      colour = Screen::kDefaultColour;
    } else {
      // Runs AnsiColour backwards by trying each palette number: "93;40" reads as 93, which only
      // 14 produces.
      for (int palette = 0; palette < 16; ++palette)
        if (AnsiColour(palette) == std::stoi(code)) colour = palette;
    }
    // Stands on the final letter, which the loop's own step then passes.
    i = end;
  }
  // The cell was not found. This differs from the default colour, -1, so it cannot pass for a
  // match.
  return -2;
}

// Each test gets a fresh fixture, so screen_ starts blank, at row 1, column 1, in the default
// colour.
class ScreenTest : public ::testing::Test {
 protected:
  // Fills rows 1 to `rows` with "r1", "r2", ... one line each.
  void PrintNumberedLines(int rows) {
    for (int i = 1; i <= rows; ++i) screen_.PrintLine("r" + std::to_string(i));
  }
  void ExpectCursor(int row, int column, const char* what) {
    EXPECT_EQ(screen_.row(), row) << what;
    EXPECT_EQ(screen_.column(), column) << what;
  }

  Screen screen_;
};

TEST_F(ScreenTest, NewScreenIsBlankWithCursorHome) {
  ExpectCursor(1, 1, "new screen");
  EXPECT_EQ(screen_.PlainText(), "");
  EXPECT_EQ(ByteAt(screen_, 25, 80), ' ');
  EXPECT_EQ(ColourAt(screen_, 25, 80), Screen::kDefaultColour);
}

// Clear resets the colour of the cells but not the colour for later text, so the "a" shown
// afterwards is still 15.
TEST_F(ScreenTest, ClearBlanksEverythingAndKeepsColour) {
  screen_.SetColour(15);
  screen_.Locate(10, 40);
  screen_.Show("text");
  screen_.Clear();
  ExpectCursor(1, 1, "after clear");
  EXPECT_EQ(screen_.PlainText(), "");
  EXPECT_EQ(ColourAt(screen_, 10, 40), Screen::kDefaultColour);
  screen_.Show("a");
  EXPECT_EQ(ColourAt(screen_, 1, 1), 15) << "the colour set before the clear still holds";
}

TEST_F(ScreenTest, LocateMovesCursorOnly) {
  screen_.Show("Games Played: 0 ");
  screen_.Locate(3, 10);
  EXPECT_EQ(screen_.RowText(1), "Games Played: 0");
  ExpectCursor(3, 10, "after locate");
  screen_.Show("abc");
  EXPECT_EQ(screen_.RowText(3), "         abc");
  ExpectCursor(3, 13, "after show");
}

// Rewriting a row shows the new text over the old; the rest stays.
TEST_F(ScreenTest, RewritingRowLeavesRestOfRow) {
  screen_.Locate(3, 1);
  screen_.PrintLine("Games Played: 123 ");
  screen_.Locate(3, 1);
  // The first text puts 123 in columns 15 to 17. The second writes 9 and a blank over the first
  // two, which leaves the 3 in column 17.
  screen_.PrintLine("Games Played: 9 ");
  EXPECT_EQ(screen_.RowText(3), "Games Played: 9 3");
  ExpectCursor(4, 1, "after the rewrite");
}

// Before a text that does not fit into the rest of the row, the line is
// ended; a text longer than a row wraps.
TEST_F(ScreenTest, TextThatDoesNotFitStartsOnNextRow) {
  struct Case {
    const char* name;
    int column;
    std::string text;
    int first_row;  // the row the text starts on
    int end_row, end_column;
  };
  const std::string row_long(80, 'w');
  const std::string hundred(100, 'h');
  // An end column of 81 marks a full row whose wrap is still pending. A hundred characters from
  // column 5 start on row 2, fill it, and put 20 more on row 3, so the cursor ends at column 21.
  const Case cases[] = {
      {"fits exactly", 78, "abc", 1, 1, 81},
      {"one too many", 78, "abcd", 2, 2, 5},
      {"whole row from column 1", 1, row_long, 1, 1, 81},
      {"longer than a row from column 1 wraps", 1, hundred, 1, 2, 21},
      {"longer than a row from column 5 starts below", 5, hundred, 2, 3, 21},
      {"empty text stays", 80, "", 1, 1, 80},
  };
  for (const Case& c : cases) {
    Screen screen;
    screen.Locate(1, c.column);
    screen.Show(c.text);
    EXPECT_EQ(screen.row(), c.end_row) << "case " << c.name;
    EXPECT_EQ(screen.column(), c.end_column) << "case " << c.name;
    if (c.text.empty()) continue;
    // A text that was moved down starts at column 1, whatever column the case began with.
    const int start_column = c.first_row == 1 ? c.column : 1;
    EXPECT_EQ(ByteAt(screen, c.first_row, start_column), c.text[0]) << "case " << c.name;
    std::string shown;
    for (int r = c.first_row; r <= c.end_row; ++r) {
      const std::string row = screen.RowText(r);
      // The first row may have blanks before the text; they are cut so that the joined rows equal
      // the text shown.
      shown += r == c.first_row ? row.substr(start_column - 1) : row;
    }
    EXPECT_EQ(shown, c.text) << "case " << c.name;
  }
}

// A full row leaves the cursor past its end; the next text, or a line end,
// goes to the next row without an empty row between.
TEST_F(ScreenTest, FullRowThenLineEndGivesNoEmptyRow) {
  screen_.PrintLine(std::string(80, 'a'));
  screen_.PrintLine("b");
  screen_.Locate(5, 79);
  // Fills columns 79 and 80 of row 5, so the "e" finds no place left and goes to row 6.
  screen_.Show("cd");
  screen_.Show("e");
  EXPECT_EQ(screen_.PlainText(),
            std::string(80, 'a') + "\nb\n\n\n" + std::string(78, ' ') + "cd\ne\n");
}

TEST_F(ScreenTest, LineEndBelowLastRowScrolls) {
  PrintNumberedLines(26);
  EXPECT_EQ(screen_.RowText(1), "r3");
  EXPECT_EQ(screen_.RowText(23), "r25");
  EXPECT_EQ(screen_.RowText(24), "r26");
  EXPECT_EQ(screen_.RowText(25), "");
  ExpectCursor(25, 1, "after 26 lines");
}

TEST_F(ScreenTest, WrapOnLastRowScrollsWithColours) {
  screen_.Locate(25, 79);
  screen_.SetColour(14);
  screen_.Show("ab");
  ExpectCursor(25, 81, "after filling the last row");
  screen_.SetColour(10);
  // The pending wrap happens here: the scroll carries "ab" to row 24 with its colour 14, and only
  // the cell of "c" on the new last row takes colour 10.
  screen_.Show("c");
  EXPECT_EQ(screen_.RowText(24), std::string(78, ' ') + "ab");
  EXPECT_EQ(ColourAt(screen_, 24, 80), 14);
  EXPECT_EQ(screen_.RowText(25), "c");
  EXPECT_EQ(ColourAt(screen_, 25, 1), 10);
  EXPECT_EQ(ColourAt(screen_, 25, 2), Screen::kDefaultColour);
  ExpectCursor(25, 2, "after the scroll");
}

// Empty rows before the last row with text are kept, as row 2 is here, so rows keep their
// positions.
TEST_F(ScreenTest, PlainTextRunsToLastNonBlankRow) {
  screen_.Show("x");
  screen_.Locate(3, 2);
  screen_.Show("y  ");
  screen_.Locate(6, 1);
  screen_.Show("      ");  // blanks only: not a row of the plain text
  EXPECT_EQ(screen_.RowText(3), " y");
  EXPECT_EQ(screen_.PlainText(), "x\n\n y\n");
}

TEST_F(ScreenTest, ColoursStayWithTheirCells) {
  screen_.Show("C");
  screen_.SetColour(14);
  screen_.Show("Z");
  screen_.SetColour(10);
  screen_.Show("E");
  screen_.SetColour(13);
  screen_.Show("L");
  screen_.SetColour(15);
  screen_.PrintLine("STAT");
  const int expected[] = {Screen::kDefaultColour, 14, 10, 13, 15, 15, 15, 15,
                          Screen::kDefaultColour};
  // Column 9 was never written, so it still has the default colour although 15 is the current one.
  for (int column = 1; column <= 9; ++column) {
    EXPECT_EQ(ColourAt(screen_, 1, column), expected[column - 1]) << "column " << column;
  }
  EXPECT_EQ(screen_.RowText(1), "CZELSTAT");
}

// The sixteen palette codes are all different, which ColourAt needs to turn a code back into one
// palette number.
TEST_F(ScreenTest, AnsiColourMapsPalette) {
  struct Case {
    int colour;
    int sgr;
  };
  const Case cases[] = {
      {0, 30},
      {1, 34},
      {2, 32},
      {3, 36},
      {4, 31},
      {5, 35},
      {6, 33},
      {7, 37},
      {8, 90},
      {9, 94},
      {10, 92},
      {11, 96},
      {12, 91},
      {13, 95},
      {14, 93},
      {15, 97},
      {Screen::kDefaultColour, 39},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnsiColour(c.colour), c.sgr) << "case " << c.colour;
  }
}

TEST_F(ScreenTest, AnsiPlacesRowsAndColours) {
  screen_.SetColour(14);
  // The control byte takes up a cell like any other but is sent as a blank, hence the "Z "
  // expected below.
  screen_.Show("Z\x07");
  screen_.Locate(2, 5);
  const std::string plain = screen_.Ansi(false);
  EXPECT_EQ(plain.find("\x1b[1;1HZ "), 0u) << "row 1 starts the output";
  EXPECT_NE(plain.find("\x1b[25;1H"), std::string::npos);
  EXPECT_EQ(plain.find('m'), std::string::npos) << "no colour without colour";
  EXPECT_EQ(plain.find('\x07'), std::string::npos) << "control bytes are not sent";
  EXPECT_EQ(plain.substr(plain.size() - 6), "\x1b[2;5H") << "ends at the cursor";

  const std::string coloured = screen_.Ansi(true);
  EXPECT_NE(coloured.find("\x1b[93;40mZ"), std::string::npos) << "a palette colour stands on black";
  // Cells never written keep the terminal's own colours, and so does the
  // terminal after the screen.
  EXPECT_NE(coloured.find("\x1b[39;49m "), std::string::npos);
  // The last 14 bytes are the 8 that restore the terminal's colours and the 6 that place the
  // cursor.
  EXPECT_EQ(coloured.substr(coloured.size() - 14), "\x1b[39;49m\x1b[2;5H");
}

}  // namespace
}  // namespace zelstat
