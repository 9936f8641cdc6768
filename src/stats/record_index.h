// The index of the player records that a commit keeps in ZELPOS.DAT
// (server/log_position.h), so that a run reads only the record files that may
// have changed since: for each record, in record order, the stamp its file
// had when a run last read it, and the six lines that reading gave.
//
// An entry is used only when the file's stamp now is the one the entry
// holds; anything in doubt is read from the file, so the index never stands
// in for a record that may differ from it. A stamp is the digest of the
// file's number, size and times of change (platform.h: FileStamp): a hand
// edit, a file put back from a backup (cp -p and rsync -a set the old
// modification time, but not the old status change time, and rsync makes a
// new file) and a rewrite by a commit all change it. A stamp is kept only for
// a file whose last change lies well before the run looked at it
// (kSettledNanoseconds): a file changed again within the same tick of the
// file system's clock would keep its stamp, and such a file is read again by
// the next run instead. The records a commit writes get no stamp: the next
// run reads them from their files.
//
// The block: per record, 8 bytes of stamp (little-endian; 0 for "read the
// file"), then, for a stamp other than 0, the six lines, each as its length
// (7 bits a byte, low bits first, the high bit set on all but the last byte)
// and its bytes.
#ifndef ZELSTAT_STATS_RECORD_INDEX_H_
#define ZELSTAT_STATS_RECORD_INDEX_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/platform.h"
#include "stats/record_file.h"

namespace zelstat {

// How long ago a file must have last changed for its stamp to be kept.
inline constexpr std::int64_t kSettledNanoseconds = std::int64_t{2} * 1000000000;

// The stamp of `file` as the index keeps it, looked at when the clock read
// `now_ns` (nanoseconds since 1970): 0 when the file changed less than
// kSettledNanoseconds before (or after) that, or nothing tells of it.
std::uint64_t IndexStamp(const FileStamp& file, std::int64_t now_ns);

// The clock the file system stamps files with, in nanoseconds since 1970.
std::int64_t WallClockNanoseconds();

// Whether the entry of stamp `entry` stands in for a record whose file has
// `file` now, looked at when the clock read `now_ns`: only when that stamp
// is the entry's (an entry of stamp 0 never does).
bool EntryStandsIn(std::uint64_t entry, const FileStamp& file, std::int64_t now_ns);

// Reads the entries of a block one after the other.
class RecordIndexReader {
 public:
  explicit RecordIndexReader(std::string_view block) : rest_(block) {}

  // The next record's entry: its stamp, and for a stamp other than 0 its
  // lines. False (and a stamp of 0) when the block holds no more entries or
  // is damaged; then it gives no more.
  bool Next(std::uint64_t& stamp, RecordLines& lines);
  // The same with the lines as views into the block.
  bool Next(std::uint64_t& stamp, std::array<std::string_view, kRecordLines>& lines);

 private:
  bool TakeLength(size_t& length);
  std::string_view rest_;
};

// A block as a run read it, holding on to the bytes it is cut from: a
// value the run, the analysis and the records' load share, alive while any
// of them has it. The empty index stands in for no record.
class RecordIndex {
 public:
  RecordIndex() = default;
  // `block`, a part of the bytes `owner` holds.
  RecordIndex(std::shared_ptr<const void> owner, std::string_view block)
      : owner_(std::move(owner)), block_(block) {}

  std::string_view block() const { return block_; }
  // The entries from the first, valid while this index is.
  RecordIndexReader Entries() const { return RecordIndexReader(block_); }

 private:
  std::shared_ptr<const void> owner_;
  std::string_view block_;
};

// Builds a block, one record after the other.
class RecordIndexWriter {
 public:
  // A record the next run reads from its file.
  void AddUnknown();
  // A record whose file had `stamp` (not 0) when it was read as `lines`.
  void Add(std::uint64_t stamp, const RecordLines& lines);

  void Reserve(size_t bytes) { bytes_.reserve(bytes); }

  std::string Take() { return std::move(bytes_); }

 private:
  void AddStamp(std::uint64_t stamp);
  void AddLine(std::string_view line);
  std::string bytes_;
};

}  // namespace zelstat

#endif  // ZELSTAT_STATS_RECORD_INDEX_H_
