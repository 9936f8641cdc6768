// Text-item reading: the only way the program reads its text files (the
// game totals, the player records, the templates and the directory listing).
// One read gives one text item, which ends at a comma or at a CR (with the LF
// after it); blanks before it are skipped, TABs at its start and blanks at
// its end are dropped, and an item that begins with a double quote runs to
// the next double quote. A Ctrl-Z (byte 26) ends the file.
//
// Rule for callers: test AtEnd() before each Read(); a Read() with nothing
// left raises error 62 ("Input past end of file").
#ifndef ZELSTAT_SERVER_ITEM_READER_H_
#define ZELSTAT_SERVER_ITEM_READER_H_

#include <string>
#include <string_view>

namespace zelstat {

class ItemReader {
 public:
  // Reads from `bytes`, which must outlive the reader; `name` is the file's
  // name for error messages.
  ItemReader(std::string_view bytes, std::string name);

  // True when no byte is left before the end of the file or a Ctrl-Z.
  bool AtEnd() const { return pos_ >= end_; }

  // The next text item. Raises error 62 when only blanks (or nothing) are
  // left.
  std::string Read();

  // Reads the next text item into `item`; false (and nothing read) where
  // Read() would raise error 62.
  bool TryRead(std::string& item);

  // How the item the last read gave stood in the bytes: where it began
  // (after the blanks before it), whether it began with a double quote and
  // where the comma that ended it stands (npos when no comma ended it).
  struct ItemPlace {
    size_t start = 0;
    bool quoted = false;
    size_t comma = std::string_view::npos;
  };
  const ItemPlace& last_place() const { return last_; }

 private:
  std::string_view bytes_;
  std::string name_;
  size_t pos_ = 0;
  size_t end_;  // the first Ctrl-Z, or the end of the bytes
  ItemPlace last_;
};

// Bytes that split, join or end text items: a line that holds one does not
// read back as it was written.
inline constexpr std::string_view kItemBreakingBytes(",\"\r\n\t\x1a\0", 7);

}  // namespace zelstat

#endif  // ZELSTAT_SERVER_ITEM_READER_H_
