/*
 * Turns log texts into quoted lines, changes a run of them to the scratch form and reads both
 * forms back. The reader takes blocks from its source, looks for the next LF and passes the bytes
 * before it through StoredLineText. A line that lies within one block is a view into the buffer,
 * and one that crosses a block end is put together in carry_. CopyGameScratch joins reader and
 * writer and takes the scratch form's extra CR out again.
 */
#include "extract/stored_line_form.h"

#include <cstring>

#include "extract/game_rule.h"

namespace zelstat {

namespace {

// The stored lines are read back in blocks of this size.
constexpr size_t kReadBlockSize = size_t{1} << 20;

}  // namespace

void WriteStoredLine(FileWriter& out, std::string_view text) {
  out.Write(kStoredLineOpening);
  out.Write(text);
  out.Write(kStoredLineClosing);
}

std::string ToGameScratchForm(std::string_view lines) {
  std::string out;
  out.reserve(lines.size() + lines.size() / 32);
  size_t pos = 0;
  while (pos < lines.size()) {
    size_t lf = lines.find('\n', pos);
    if (lf == std::string_view::npos) lf = lines.size() - 1;
    // A line is: quote, text, quote, CR, LF.
    const std::string_view line = lines.substr(pos, lf + 1 - pos);
    const size_t text_length =
        line.size() >= kStoredLineOverhead ? line.size() - kStoredLineOverhead : 0;
    // A text of 74 bytes makes a line of 78: its first 75 stay, then CR, quote, CR and LF follow,
    // 79 in all. The second test keeps a line under 4 bytes, whose text length was set to 0, from
    // being cut.
    if (text_length < kCaptureLength && line.size() >= kStoredLineOverhead) {
      out.append(line.substr(0, line.size() - kStoredLineClosing.size()));
      out += "\r\"\r\n";
    } else {
      out.append(line);
    }
    pos = lf + 1;
  }
  return out;
}

std::string_view StoredLineText(std::string_view line) {
  const size_t first = line.find('"');
  const size_t last = line.rfind('"');
  if (first == std::string_view::npos || first == last) return line;
  return line.substr(first + 1, last - first - 1);
}

StoredLineReader::StoredLineReader(const Folder& folder, std::string_view name, std::uintmax_t from)
    : source_(folder, name), buffer_(new char[kReadBlockSize]), consumed_(from) {
  if (from > 0) source_.Seek(from);
}

StoredLineReader::StoredLineReader(const std::filesystem::path& path, std::string name)
    : source_(path, std::move(name)), buffer_(new char[kReadBlockSize]) {}

bool StoredLineReader::Next(std::string_view& text) {
  carry_.clear();
  bool carrying = false;
  std::string_view line;
  for (;;) {
    if (begin_ == end_) {
      begin_ = 0;
      end_ = source_.Read(buffer_.get(), kReadBlockSize);
      if (end_ == 0) {
        if (!carrying) return false;
        line = carry_;  // a last line without its line end
        break;
      }
    }
    const char* start = buffer_.get() + begin_;
    const void* lf = std::memchr(start, '\n', end_ - begin_);
    if (lf == nullptr) {
      carry_.append(start, end_ - begin_);
      consumed_ += end_ - begin_;
      carrying = true;
      begin_ = end_;
      continue;
    }
    const size_t length = static_cast<size_t>(static_cast<const char*>(lf) - start);
    consumed_ += length + 1;
    begin_ += length + 1;
    if (carrying) {
      carry_.append(start, length);
      line = carry_;
    } else {
      line = std::string_view(start, length);
    }
    break;
  }
  // The CR is dropped here, after any joining, because it can be the last byte of one block and
  // its LF the first of the next.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  text = StoredLineText(line);
  return true;
}

void CopyGameScratch(StoredLineReader& scratch, FileWriter& completed) {
  for (std::string_view text; scratch.Next(text);) {
    // The reader has already dropped the CR before the LF; this one stood inside the closing
    // quote.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    WriteStoredLine(completed, text);
  }
}

}  // namespace zelstat
