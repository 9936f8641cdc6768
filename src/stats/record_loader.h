// The load of the stored player records: records 1 to N read once, in
// record order, each from the index a commit kept in ZELPOS.DAT where its
// entry still stands in for its file (stats/record_index.h), from its file
// otherwise. The files are looked at (and read where the index cannot stand
// in) on many threads at once; the records are handed over in record order,
// each group while the next ones are looked at, so that a missing or short
// record raises its error where a walk over the files would.
//
// A number line is held as its value where it is the number text of that
// value as a reading gives it (PlainValue), as its text otherwise: the
// database keeps records that way (stats/player_database.h).
#ifndef ZELSTAT_STATS_RECORD_LOADER_H_
#define ZELSTAT_STATS_RECORD_LOADER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "base/folder.h"
#include "stats/record_file.h"
#include "stats/record_index.h"

namespace zelstat {

// A whole number below this has at most 7 digits, which its number text
// keeps: it reads back as itself.
inline constexpr float kPlainWholeLimit = 1e7f;

// The number text of `value` as a reading of its line gives it: without
// the sign blank.
std::string ReadForm(float value);

// The value of a number line read as `read`, when the line is the number
// text of that value as a reading gives it (so the value alone keeps the
// line); false (and 0) for any other text, which is then kept as it stands.
bool PlainValue(std::string_view read, float& value);

// One stored record as the load hands it over.
struct StoredRecord {
  // The stamp the next index keeps for it (0: the next run reads its file).
  std::uint64_t stamp = 0;
  // Its lines, valid during the call that hands it over.
  std::array<std::string_view, kRecordLines> lines;
  // Lines 2 to 6: the value of each, and bit i of `odd` set where line 2 + i
  // is not the number text of values[i] and is kept as its text.
  float values[kRecordLines - 1] = {};
  std::uint8_t odd = 0;
};

// Hands records 1 to `count` of `folder` to `hold`, in record order, each
// from `index` where its entry stands in for the file. Returns the error of
// the first record that could not be read, the records before it handed
// over; nothing when all were. Looks for an interruption as it goes
// (StopIfInterrupted raises it).
std::exception_ptr LoadStoredRecords(Folder& folder, const RecordIndex& index, size_t count,
                                     const std::function<void(const StoredRecord&)>& hold);

}  // namespace zelstat

#endif  // ZELSTAT_STATS_RECORD_LOADER_H_
