// The 25-row, 80-column text screen the run reports on, as a model: every
// cell holds a byte and a foreground colour of the 16-colour text palette
// (or the terminal's default colour). The model is turned into bytes last:
// escape sequences for a terminal, plain rows for a pipe or a log.
#ifndef ZELSTAT_SERVER_SCREEN_H_
#define ZELSTAT_SERVER_SCREEN_H_

#include <array>
#include <string>
#include <string_view>

namespace zelstat {

class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;
  // The colour of text shown before any colour was set.
  static constexpr int kDefaultColour = -1;

  struct Cell {
    char byte = ' ';
    int colour = kDefaultColour;
  };

  Screen() { Clear(); }

  // Blanks every cell and puts the cursor at row 1, column 1.
  void Clear();
  // Later text is shown in palette colour `colour` (0 to 15).
  void SetColour(int colour) { colour_ = colour; }
  // Rows and columns count from 1.
  void Locate(int row, int column);
  // Shows `text` at the cursor. A text that does not fit into the rest of
  // the row starts on the next row; one longer than a row wraps.
  void Show(std::string_view text);
  // Moves the cursor to column 1 of the next row, scrolling at the bottom.
  void EndLine();
  // Shows `text` and ends the line.
  void PrintLine(std::string_view text) {
    Show(text);
    EndLine();
  }

  int row() const { return row_; }
  int column() const { return column_; }
  // The text of a row with its trailing blanks removed.
  std::string RowText(int row) const;

  // Rows 1 to the last row holding a non-blank character, trailing blanks
  // removed, each ended by LF.
  std::string PlainText() const;

  // The whole screen as terminal escape sequences (cursor placement and,
  // when `colour` is true, the colours: a palette colour on a black
  // background, the default colour on the terminal's own).
  std::string Ansi(bool colour) const;

 private:
  void Put(char byte);

  std::array<std::array<Cell, kColumns>, kRows> cells_;
  int row_ = 1, column_ = 1;
  int colour_ = kDefaultColour;
};

// The terminal's colour code for palette colour `colour` (the palette counts
// 1 blue, 4 red, 6 brown, 14 yellow): an SGR parameter such as 34 or 93.
int AnsiColour(int colour);

}  // namespace zelstat

#endif  // ZELSTAT_SERVER_SCREEN_H_
