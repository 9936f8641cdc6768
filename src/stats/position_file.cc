/*
 * Reads ZELPOS.DAT into a log position and the record index stored behind it, and writes its
 * replacement as a head followed by the index bytes. StagedPosition does the writing on another
 * thread: its task takes the index bytes from the database and makes the file, and HandOver()
 * waits for it and passes the staged file on.
 */
#include "stats/position_file.h"

#include <utility>

#include "base/server_files.h"

namespace zelstat {

PositionFile PositionFile::Read(const Folder& folder) {
  if (!folder.Exists(kPositionFile)) return PositionFile(std::nullopt);
  return PositionFile(ReadWholeFile(folder, kPositionFile));
}

PositionFile::PositionFile(std::optional<std::string> bytes)
    : bytes_(std::make_shared<const std::optional<std::string>>(std::move(bytes))) {
  if (!*bytes_) return;
  position_ = ParseLogPosition(**bytes_);
  // The index gets the shared bytes too, because the block is a view into them.
  if (const std::optional<std::string_view> block = RecordIndexOf(**bytes_))
    index_ = RecordIndex(bytes_, *block);
}

std::unique_ptr<Replacement> WritePositionFile(Folder& folder, const LogPosition& position,
                                               std::string_view records, Digest* digest) {
  // ZELPOS.DAT is read whole, within the limit of a file read whole: an
  // index beyond half of it is left out.
  if (records.size() > kWholeFileLimit / 2) records = {};
  const std::string head = LogPositionHead(position, records);
  if (digest != nullptr) *digest = DigestOf(head + std::string(records));
  auto file = std::make_unique<Replacement>(
      folder, kPositionFile,
      folder.Exists(kPositionFile) ? Replacement::kPublished : Replacement::kPrivate);
  file->out().Write(head);
  file->out().Write(records);
  file->Finish();
  return file;
}

// The task refers to the caller's folder and database, so both must outlive it and the records
// must stay held until it ends.
StagedPosition::StagedPosition(Folder& folder, const PlayerDatabase& database,
                               const LogPosition& position, bool digest)
    : making_(std::async(std::launch::async, [&folder, &database, position, digest] {
        Made made;
        const std::string records = database.RecordIndexBytes();
        made.file = WritePositionFile(folder, position, records, digest ? &made.digest : nullptr);
        return made;
      })) {}

StagedFile StagedPosition::HandOver() {
  // get() raises the task's error here and may be called only once.
  made_ = making_.get();
  return made_.file->HandOver();
}

}  // namespace zelstat
