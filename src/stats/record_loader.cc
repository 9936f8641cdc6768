#include "stats/record_loader.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "base/error.h"
#include "base/parallel.h"
#include "base/platform.h"
#include "server/number_text.h"

namespace zelstat {

namespace {

// Stored records held between two looks for an interruption.
constexpr size_t kRecordsPerInterruptCheck = 4096;

// The digits a whole number below kPlainWholeLimit has at most.
constexpr int kPlainDigits = 7;

// Stored records looked at by one helper at a time, and how many of those
// groups are taken at most beyond the last one held (a bound on what the
// load holds: a players count far beyond the records there are fails at
// the first missing one, having looked at no more than these beyond it).
constexpr size_t kRecordsPerGroup = 1024;
constexpr size_t kGroupsAhead = 32;

// The value of a whole number of at most 7 digits written as its number
// text does (no sign blank, no leading zero, no "-0"): the usual line of a
// record. Returns false for any other text.
bool PlainWhole(std::string_view text, float& value) {
  size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
  const size_t digits = text.size() - i;
  if (digits == 0 || digits > kPlainDigits || (text[i] == '0' && (digits > 1 || i == 1)))
    return false;
  long whole = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    whole = whole * 10 + (text[i] - '0');
  }
  value = static_cast<float>(text[0] == '-' ? -whole : whole);
  return true;
}

// One stored record on its way into memory: what is handed over, the lines
// read from its file where the index does not stand in (made only then, and
// kept for the next record in this place) and the error of its reading.
struct RecordOnItsWay {
  StoredRecord record;  // its stamp the index's until the file was looked at
  std::unique_ptr<RecordLines> read;
  std::exception_ptr failure;
};

// The helpers that look at the stored records' files: a look at a file whose
// metadata the system holds in memory keeps a processor busy, one that
// waits for the disk does not, so as many as either kind of work needs.
unsigned LoadThreads() { return std::max(IoThreads(), CpuThreads()); }

}  // namespace

std::string ReadForm(float value) {
  std::string text = NumberText(value);
  if (text[0] == ' ') text.erase(0, 1);
  return text;
}

bool PlainValue(std::string_view read, float& value) {
  value = 0;
  if (PlainWhole(read, value)) return true;
  try {
    const float read_value = ToSingle(ReadNumber(read));
    if (ReadForm(read_value) != read) return false;
    value = read_value;
    return true;
  } catch (const RunError&) {
    // Not a number text: the text is kept, and an update that needs its
    // value raises the error then, as reading it there would.
    return false;
  }
}

std::exception_ptr LoadStoredRecords(Folder& folder, const RecordIndex& index, size_t count,
                                     const std::function<void(const StoredRecord&)>& hold) {
  // The entries are taken in record order, the files looked at on the
  // helpers, the records handed over in record order.
  RecordIndexReader entries = index.Entries();
  const std::int64_t now = WallClockNanoseconds();
  const size_t groups = (count + kRecordsPerGroup - 1) / kRecordsPerGroup;
  std::vector<std::vector<RecordOnItsWay>> ring(std::min(groups, kGroupsAhead));
  for (std::vector<RecordOnItsWay>& group : ring) group.resize(kRecordsPerGroup);
  auto first_of = [](size_t g) { return g * kRecordsPerGroup + 1; };
  auto size_of = [&](size_t g) { return std::min(kRecordsPerGroup, count - g * kRecordsPerGroup); };
  std::exception_ptr failure;
  RunInOrder(
      groups, ring.size(), LoadThreads(),
      [&](size_t g) {
        std::vector<RecordOnItsWay>& group = ring[g % ring.size()];
        for (size_t i = 0; i < size_of(g); ++i) {
          RecordOnItsWay& on_its_way = group[i];
          on_its_way.failure = nullptr;
          on_its_way.record.odd = 0;
          entries.Next(on_its_way.record.stamp, on_its_way.record.lines);
        }
      },
      [&](size_t g) {
        thread_local std::string bytes;
        // A handle of the group's own: threads that share one contend for
        // it on every look.
        const OpenedDirectory dir(folder.dir());
        std::vector<RecordOnItsWay>& group = ring[g % ring.size()];
        for (size_t i = 0; i < size_of(g); ++i) {
          RecordOnItsWay& on_its_way = group[i];
          StoredRecord& record = on_its_way.record;
          const std::string name = RecordFileName(static_cast<float>(first_of(g) + i));
          FileStamp stamp;
          const bool as_indexed = record.stamp != 0 && folder.Exists(name) &&
                                  dir.StampOf(folder.Spelling(name), stamp) &&
                                  EntryStandsIn(record.stamp, stamp, now);
          if (!as_indexed) {
            if (!on_its_way.read) on_its_way.read = std::make_unique<RecordLines>();
            try {
              *on_its_way.read = ReadRecord(folder, name, bytes, &stamp);
            } catch (...) {
              // Raised when the walk reaches this record.
              on_its_way.failure = std::current_exception();
              continue;
            }
            record.stamp = IndexStamp(stamp, now);
            for (int line = 0; line < kRecordLines; ++line)
              record.lines[line] = (*on_its_way.read)[line];
          }
          for (int v = 0; v < kRecordLines - 1; ++v)
            if (!PlainValue(record.lines[v + 1], record.values[v]))
              record.odd |= static_cast<std::uint8_t>(1 << v);
        }
      },
      [&](size_t g) {
        if (g % (kRecordsPerInterruptCheck / kRecordsPerGroup) == 0) StopIfInterrupted();
        const std::vector<RecordOnItsWay>& group = ring[g % ring.size()];
        for (size_t i = 0; i < size_of(g); ++i) {
          if (group[i].failure) {
            failure = group[i].failure;
            return false;
          }
          hold(group[i].record);
        }
        return true;
      });
  return failure;
}

}  // namespace zelstat
