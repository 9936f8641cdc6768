// The stored lines of a piece of the log: line building (line_builder.h)
// and the capture's cut in one pass over the bytes, for a piece that starts
// at the start of a line and ends just after an LF. Every built line is
// written in the stored line form of zel.tmp (stored_line_form.h), cut to
// its first kCaptureLength characters. Lines that have a marker at column 8,
// for the capture or for the analysis, are listed with their kinds
// (game_rule.h), so that nothing after this pass looks at the other lines.
#ifndef ZELSTAT_EXTRACT_STORED_LINES_H_
#define ZELSTAT_EXTRACT_STORED_LINES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "extract/game_rule.h"
#include "extract/line_builder.h"

namespace zelstat {

struct MarkedLine {
  std::uint32_t at;    // where its stored line starts in the stored bytes
  std::uint32_t end;   // just past its LF in the piece of the log
  std::uint8_t size;   // its text's length (at most 75)
  std::uint8_t kinds;  // LineKind bits
};

class StoredLines {
 public:
  // Room for the stored lines of a piece of up to `piece_size` bytes.
  explicit StoredLines(size_t piece_size);

  // Builds the stored lines of `data[0, size)`, which ends with an LF and has
  // kLinePadding readable bytes after it, replacing what was held.
  void Build(const char* data, size_t size);

  std::string_view bytes() const { return std::string_view(stored_.get(), size_); }
  const char* data() const { return stored_.get(); }
  const std::vector<MarkedLine>& marked() const { return marked_; }

 private:
  void Emit(const char* text, size_t length, std::uint32_t end);

  std::unique_ptr<char[]> stored_;
  size_t size_ = 0;
  std::vector<MarkedLine> marked_;
};

}  // namespace zelstat

#endif  // ZELSTAT_EXTRACT_STORED_LINES_H_
