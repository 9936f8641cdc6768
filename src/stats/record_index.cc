/*
 * Condenses a file's stamp into one 64-bit number, and packs such numbers with record lines into a
 * block that is later taken apart from the front. Writer and reader must agree byte for byte on
 * the layout. A stamp of 0 means "read the file" throughout, so no real digest may be 0, and a
 * damaged block ends the reading for good.
 */
#include "stats/record_index.h"

#include <algorithm>
#include <chrono>

#include "base/hash.h"

namespace zelstat {

std::uint64_t IndexStamp(const FileStamp& file, std::int64_t now_ns) {
  const std::int64_t last = std::max(file.modified_ns, file.changed_ns);
  // The later of the two times decides. A change exactly kSettledNanoseconds old already counts as
  // settled.
  if (last == 0 || last > now_ns - kSettledNanoseconds) return 0;
  char bytes[32];
  const std::uint64_t fields[4] = {file.file_id, static_cast<std::uint64_t>(file.size),
                                   static_cast<std::uint64_t>(file.modified_ns),
                                   static_cast<std::uint64_t>(file.changed_ns)};
  for (int f = 0; f < 4; ++f)
    for (int b = 0; b < 8; ++b) bytes[f * 8 + b] = static_cast<char>(fields[f] >> (8 * b));
  const std::uint64_t stamp = ChecksumOf(std::string_view(bytes, sizeof bytes));
  // A digest of 0 becomes 1, as 0 would say that there is no stamp.
  return stamp == 0 ? 1 : stamp;
}

std::int64_t WallClockNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool EntryStandsIn(std::uint64_t entry, const FileStamp& file, std::int64_t now_ns) {
  // Without the first test, an entry of 0 would match a file changed lately, whose stamp is 0 too.
  return entry != 0 && IndexStamp(file, now_ns) == entry;
}

bool RecordIndexReader::TakeLength(size_t& length) {
  length = 0;
  // At most five bytes are taken. For example 300 is stored as 0xAC 0x02: 44 + (2 << 7).
  for (int shift = 0; shift < 35; shift += 7) {
    if (rest_.empty()) return false;
    const auto byte = static_cast<unsigned char>(rest_[0]);
    rest_.remove_prefix(1);
    length |= static_cast<size_t>(byte & 0x7f) << shift;
    // The writer never ends a length with a zero byte after the first: such
    // a length is no block of ours.
    if ((byte & 0x80) == 0) return (byte != 0 || shift == 0) && length <= rest_.size();
  }
  return false;
}

bool RecordIndexReader::Next(std::uint64_t& stamp, RecordLines& lines) {
  std::array<std::string_view, kRecordLines> views;
  if (!Next(stamp, views)) return false;
  // For a stamp of 0 the caller's lines keep their former texts.
  if (stamp != 0)
    for (int i = 0; i < kRecordLines; ++i) lines[i].assign(views[i]);
  return true;
}

bool RecordIndexReader::Next(std::uint64_t& stamp,
                             std::array<std::string_view, kRecordLines>& lines) {
  stamp = 0;
  if (rest_.size() < 8) {
    rest_ = {};
    return false;
  }
  for (int b = 0; b < 8; ++b)
    stamp |= static_cast<std::uint64_t>(static_cast<unsigned char>(rest_[b])) << (8 * b);
  rest_.remove_prefix(8);
  if (stamp == 0) return true;
  for (std::string_view& line : lines) {
    size_t length;
    if (!TakeLength(length)) {
      rest_ = {};
      // Lines may be partly set by now, so the stamp is withdrawn.
      stamp = 0;
      return false;
    }
    line = rest_.substr(0, length);
    rest_.remove_prefix(length);
  }
  return true;
}

void RecordIndexWriter::AddStamp(std::uint64_t stamp) {
  for (int b = 0; b < 8; ++b) bytes_ += static_cast<char>(stamp >> (8 * b));
}

void RecordIndexWriter::AddUnknown() { AddStamp(0); }

// A stamp of 0 here would make the reader take the lines for the next entry.
void RecordIndexWriter::Add(std::uint64_t stamp, const RecordLines& lines) {
  AddStamp(stamp);
  for (const std::string& line : lines) AddLine(line);
}

void RecordIndexWriter::AddLine(std::string_view line) {
  size_t length = line.size();
  // Runs at least once, so an empty line still gets its length byte, 0.
  do {
    const auto low = static_cast<unsigned char>(length & 0x7f);
    length >>= 7;
    bytes_ += static_cast<char>(length != 0 ? low | 0x80 : low);
  } while (length != 0);
  bytes_ += line;
}

}  // namespace zelstat
