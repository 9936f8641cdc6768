/*
 * Keeps text in a 25 by 80 grid of bytes and colours and turns it into output only on request.
 * Show passes bytes to Put, which writes at the cursor, and EndLine steps down or scrolls. The
 * column may reach 81 after a full row; the move down then waits for the next byte or line end.
 */
#include "server/screen.h"

namespace zelstat {

namespace {
// The terminal's own foreground and background.
constexpr char kDefaultColours[] = "\x1b[39;49m";
}  // namespace

void Screen::Clear() {
  for (auto& row : cells_) row.fill(Cell{});
  row_ = 1;
  column_ = 1;
}

void Screen::Locate(int row, int column) {
  row_ = row < 1 ? 1 : row > kRows ? kRows : row;
  column_ = column < 1 ? 1 : column > kColumns ? kColumns : column;
}

void Screen::EndLine() {
  column_ = 1;
  if (row_ < kRows) {
    ++row_;
    return;
  }
  // Row 1 drops out and the cursor stays on row 25, blanked in the default colour, not the current
  // one.
  for (int r = 0; r + 1 < kRows; ++r) cells_[r] = cells_[r + 1];
  cells_[kRows - 1].fill(Cell{});
}

void Screen::Put(char byte) {
  if (column_ > kColumns) EndLine();
  cells_[row_ - 1][column_ - 1] = Cell{byte, colour_};
  ++column_;
}

void Screen::Show(std::string_view text) {
  // From column 78 three places are left, so "abc" stays and "abcd" moves down. From column 1 a
  // long text is left to Put to wrap.
  if (column_ > 1 && static_cast<int>(text.size()) > kColumns - column_ + 1) EndLine();
  for (char byte : text) Put(byte);
}

std::string Screen::RowText(int row) const {
  std::string text;
  for (const Cell& cell : cells_[row - 1]) text += cell.byte;
  const size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::string Screen::PlainText() const {
  int last = 0;
  for (int r = 1; r <= kRows; ++r)
    if (!RowText(r).empty()) last = r;
  std::string text;
  for (int r = 1; r <= last; ++r) text += RowText(r) + "\n";
  return text;
}

int AnsiColour(int colour) {
  // Blue and red swap places between the two numberings: palette 4 gives 31, and 14 gives 90 + 3 =
  // 93.
  static constexpr int kBase[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  if (colour < 0 || colour > 15) return 39;
  return (colour < 8 ? 30 : 90) + kBase[colour % 8];
}

std::string Screen::Ansi(bool colour) const {
  std::string out;
  // Equals neither -1 nor a palette number, so the first cell states its colour.
  int current = -2;
  for (int r = 1; r <= kRows; ++r) {
    out += "\x1b[" + std::to_string(r) + ";1H";
    for (const Cell& cell : cells_[r - 1]) {
      if (colour && cell.colour != current) {
        current = cell.colour;
        // A palette colour stands on the console's black background, so that
        // bright white stays readable on a terminal with a light theme; the
        // terminal's own colour keeps the terminal's own background.
        out += current == kDefaultColour ? std::string(kDefaultColours)
                                         : "\x1b[" + std::to_string(AnsiColour(current)) + ";40m";
      }
      const unsigned char byte = static_cast<unsigned char>(cell.byte);
      out += byte < 32 || byte == 127 ? ' ' : cell.byte;
    }
  }
  if (colour) out += kDefaultColours;
  out += "\x1b[" + std::to_string(row_) + ";" + std::to_string(column_) + "H";
  return out;
}

}  // namespace zelstat
