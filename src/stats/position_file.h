// ZELPOS.DAT, the directory's position record (its form: server/log_position.h),
// owned here: read whole once at the start of a run, it gives how far the
// log was counted and the index of the player records a commit kept
// (stats/record_index.h); the new file is written whole beside it for the
// commit to rename over it (base/commit.h), so that its bytes (the index:
// some 31 bytes a record) are written and forced once, not into the journal
// and then in place.
#ifndef ZELSTAT_STATS_POSITION_FILE_H_
#define ZELSTAT_STATS_POSITION_FILE_H_

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/commit.h"
#include "base/file_io.h"
#include "base/folder.h"
#include "base/hash.h"
#include "server/log_position.h"
#include "stats/player_database.h"
#include "stats/record_index.h"

namespace zelstat {

// ZELPOS.DAT as a run read it. A copy shares the bytes.
class PositionFile {
 public:
  // Reads ZELPOS.DAT of `folder` whole, when there is one; raises the error
  // of its reading.
  static PositionFile Read(const Folder& folder);

  // Whether there was a ZELPOS.DAT.
  bool exists() const { return bytes_->has_value(); }
  // Its bytes; nothing when there was none.
  const std::optional<std::string>& bytes() const { return *bytes_; }
  // How far the log was counted; nothing when there was no file or it is
  // not a position record of ours.
  const std::optional<LogPosition>& position() const { return position_; }
  // The index of the stored records it holds, sharing its bytes: the empty
  // index for an older version, or one whose index is cut short or damaged.
  const RecordIndex& index() const { return index_; }

 private:
  explicit PositionFile(std::optional<std::string> bytes);

  std::shared_ptr<const std::optional<std::string>> bytes_;
  std::optional<LogPosition> position_;
  RecordIndex index_;
};

// Writes the new ZELPOS.DAT holding `position` and the index block
// `records` beside the old one, whole and forced to the disk, for a commit
// to rename over it; an existing file keeps its permissions. An index that
// would make the file too large to read whole (many millions of records) is
// left out, and the next run reads the records' files. `digest`, when
// given, is set to the digest of the file's bytes.
std::unique_ptr<Replacement> WritePositionFile(Folder& folder, const LogPosition& position,
                                               std::string_view records, Digest* digest);

// ZELPOS.DAT as the commit is to leave it, written by WritePositionFile on a
// thread of its own while the pages are written: its index describes the
// records as the analysis left them, which the pages only read.
//
// Threads: the thread reads the database and the folder's index, which
// nothing changes until Wait() has returned; the destructor waits too, and
// removes a file not handed over.
class StagedPosition {
 public:
  // `digest`: the digest of the file's bytes is taken too (digest()).
  StagedPosition(Folder& folder, const PlayerDatabase& database, const LogPosition& position,
                 bool digest);

  // Waits for the file to be written.
  void Wait() { making_.wait(); }
  // The finished file for the commit; raises the error of its making.
  StagedFile HandOver();
  // The digest of the file's bytes (when asked for), after HandOver.
  const Digest& digest() const { return made_.digest; }

 private:
  struct Made {
    std::unique_ptr<Replacement> file;
    Digest digest;
  };
  Made made_;  // once handed over
  // Last, so that it goes first: its destructor waits for the thread.
  std::future<Made> making_;
};

}  // namespace zelstat

#endif  // ZELSTAT_STATS_POSITION_FILE_H_
