// The stored line form of the completed-games file zel.tmp and the game
// scratch file data.tmp, in one place: its constants, its writing and its
// one reader.
//
// zel.tmp: every line of a completed game, cut to its first 75 characters
// (kCaptureLength), as a double quote, the text, a double quote, CR LF.
// data.tmp: the lines of one open game in the same form, but with a CR put
// inside the closing quote of every line whose text has 74 characters or
// fewer (the CR that ended the built line stays with it); it holds the
// game that spilled from memory (too large to hold) or that was still open
// where the log ended.
//
// Reading gives back the bytes between a line's first and last double quote
// before its line end (CR LF or LF), so a text holding double quotes comes
// back whole; for a line without a double quote inside, that is what
// text-item reading gives.
#ifndef ZELSTAT_EXTRACT_STORED_LINE_FORM_H_
#define ZELSTAT_EXTRACT_STORED_LINE_FORM_H_

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/file_io.h"
#include "base/folder.h"

namespace zelstat {

// What stands before a stored line's text and after it.
inline constexpr std::string_view kStoredLineOpening = "\"";
inline constexpr std::string_view kStoredLineClosing = "\"\r\n";
// The bytes a stored line holds beyond its text.
inline constexpr size_t kStoredLineOverhead = kStoredLineOpening.size() + kStoredLineClosing.size();

// Writes `text` as one stored line.
void WriteStoredLine(FileWriter& out, std::string_view text);

// The data.tmp form of lines in the zel.tmp form.
std::string ToGameScratchForm(std::string_view completed_form);

// The text of one stored line (its bytes without the line end): the bytes
// between the first and the last double quote, or the line itself when it
// holds fewer than two.
std::string_view StoredLineText(std::string_view line);

// Reads the stored lines of zel.tmp or data.tmp back, front to back.
class StoredLineReader {
 public:
  // The file `name` reaches, from the byte at `from`, where a stored line
  // begins.
  StoredLineReader(const Folder& folder, std::string_view name, std::uintmax_t from = 0);
  // The file at `path`, named `name` in messages (for a thread that may not
  // ask the folder).
  StoredLineReader(const std::filesystem::path& path, std::string name);

  // The next stored line's text; false at the end of the file. The text
  // stays valid until the next call.
  bool Next(std::string_view& text);
  // Bytes consumed so far, for progress display.
  std::uintmax_t consumed() const { return consumed_; }
  std::uintmax_t size() const { return source_.size(); }

 private:
  ByteSource source_;
  std::unique_ptr<char[]> buffer_;
  size_t begin_ = 0, end_ = 0;
  std::uintmax_t consumed_ = 0;
  std::string carry_;  // a line that runs across the end of the buffer
};

// Writes the lines of data.tmp, read from `scratch`, to zel.tmp in its form
// (the CR inside each line dropped): the first part of a game that spilled.
void CopyGameScratch(StoredLineReader& scratch, FileWriter& completed);

}  // namespace zelstat

#endif  // ZELSTAT_EXTRACT_STORED_LINE_FORM_H_
