#include "base/commit.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "base/file_io.h"
#include "base/hash.h"
#include "base/parallel.h"
#include "base/platform.h"
#include "base/server_files.h"

namespace zelstat {

namespace {

// The journal's layout: a header line; per file a line "file <size>
// <name>" followed by exactly <size> bytes of its new contents and an LF;
// per staged file a line "rename <temp> <target>"; then a line
// "end <count> <checksum>", the count of those entries and the checksum
// (16 hexadecimal digits) of every byte before that line.
constexpr char kJournalHeader[] = "zelstat commit 3\n";
// Files one thread holds open at once while it writes them; with a few
// threads this stays well below the limits of open files (512 streams on
// Windows).
constexpr size_t kBatchSize = 32;
// Record files are small; a larger one is written past the buffer.
constexpr size_t kSmallBuffer = 4096;

void SyncOrThrow(const std::filesystem::path& dir) {
  if (!SyncDirectory(dir)) ThrowErrno(dir.string());
}

// A file being written in place, and the length to cut it to after, when
// the old file was longer.
struct OpenFile {
  std::unique_ptr<FileWriter> writer;
  std::optional<std::uintmax_t> cut_to;
};

// Waits for the writing of the batch's files, cuts and closes them.
void FinishBatch(std::vector<OpenFile>& batch) {
  for (OpenFile& open : batch) {
    if (open.cut_to) open.writer->Cut(*open.cut_to);
    open.writer->Close(FileWriter::Durability::kFinishWriteback);
  }
  batch.clear();
}

// Writes the entries' contents into their files in place (creating a
// missing one) and forces them to disk: each file's writing started, then
// all waited for. An existing file is written over, not emptied first, so
// its blocks stay where they are; a longer old file is cut to the new
// length.
void WriteBatch(const std::filesystem::path& dir, const JournalFile* entries, size_t count) {
  std::vector<OpenFile> batch;
  for (const JournalFile* entry = entries; entry != entries + count; ++entry) {
    const std::filesystem::path path = dir / entry->name;
    FileFacts old;
    const bool exists = LookAtFile(path, old);
    std::optional<std::uintmax_t> cut_to;
    if (exists && old.size > entry->bytes.size()) cut_to = entry->bytes.size();
    batch.push_back(
        {std::make_unique<FileWriter>(path, entry->name, exists ? "r+b" : "wb", kSmallBuffer),
         cut_to});
    batch.back().writer->Write(entry->bytes);
    batch.back().writer->StartWriteback();
  }
  FinishBatch(batch);
}

// Carries out a decided commit: every file written in batches on several
// threads, the staged files renamed (a staged file already gone was renamed
// before a crash), then the directory forced to disk. Every target was
// checked with CheckMayWrite before.
void CarryOut(const std::filesystem::path& dir, const Journal& journal) {
  const std::vector<JournalFile>& entries = journal.files;
  const size_t batches = (entries.size() + kBatchSize - 1) / kBatchSize;
  RunInParallel(batches, [&](size_t b) {
    const size_t first = b * kBatchSize;
    WriteBatch(dir, entries.data() + first, std::min(kBatchSize, entries.size() - first));
  });
  for (const StagedFile& staged : journal.renames) {
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(dir / staged.temp, error)))
      continue;
    std::filesystem::rename(dir / staged.temp, dir / staged.target, error);
    if (error) ThrowSystemError(error, staged.target);
  }
  SyncOrThrow(dir);
}

void RemoveJournal(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::remove(dir / kJournalName, error);
  if (error) ThrowSystemError(error, kJournalName);
  SyncOrThrow(dir);
}

void RemoveStaged(const std::filesystem::path& dir, const std::vector<StagedFile>& staged) {
  std::error_code ignored;
  for (const StagedFile& file : staged) std::filesystem::remove(dir / file.temp, ignored);
}

}  // namespace

UnfinishedCommit::UnfinishedCommit(const RunError& cause)
    : RunError(cause, {"The database was updated; the next run finishes writing its files."},
               std::string(cause.what()) +
                   ": the database was updated, but not all of its files and pages could be "
                   "written; the next run of zelstat writes them from " +
                   kJournalName + " before anything else and counts no game twice") {}

std::string JournalBytes(const std::vector<JournalFile>& files,
                         const std::vector<StagedFile>& renames) {
  size_t size = sizeof kJournalHeader + 64;
  for (const JournalFile& file : files) size += file.name.size() + file.bytes.size() + 32;
  std::string bytes;
  bytes.reserve(size);
  bytes += kJournalHeader;
  for (const JournalFile& file : files) {
    bytes += "file " + std::to_string(file.bytes.size()) + " " + file.name + "\n";
    bytes += file.bytes;
    bytes += "\n";
  }
  for (const StagedFile& file : renames) bytes += "rename " + file.temp + " " + file.target + "\n";
  char end[64];
  std::snprintf(end, sizeof end, "end %zu %016" PRIx64 "\n", files.size() + renames.size(),
                ChecksumOf(bytes));
  return bytes + end;
}

Journal ReadJournal(std::string_view bytes) {
  Journal journal;
  const size_t header = std::strlen(kJournalHeader);
  if (bytes.compare(0, header, kJournalHeader) != 0) return journal;
  auto check_name = [&](const std::string& name) {
    if (!IsCommitTarget(name) && journal.foreign_name.empty()) journal.foreign_name = name;
  };
  size_t pos = header;
  while (pos < bytes.size()) {
    const size_t lf = bytes.find('\n', pos);
    if (lf == std::string_view::npos) return journal;
    const std::string line(bytes.substr(pos, lf - pos));
    const size_t line_start = pos;
    pos = lf + 1;
    unsigned long long size = 0;
    int name_at = 0;
    if (std::sscanf(line.c_str(), "file %llu %n", &size, &name_at) == 1 && name_at > 0) {
      const std::string name = line.substr(static_cast<size_t>(name_at));
      // Only the form a commit writes: no sign, no leading zero, one blank.
      if (line != "file " + std::to_string(size) + " " + name) return journal;
      check_name(name);
      if (size + 1 > bytes.size() - pos || bytes[pos + size] != '\n') return journal;
      journal.files.push_back({name, bytes.substr(pos, size)});
      pos += size + 1;
    } else if (line.compare(0, 7, "rename ") == 0) {
      const size_t blank = line.find(' ', 7);
      if (blank == std::string::npos) return journal;
      StagedFile staged{line.substr(7, blank - 7), line.substr(blank + 1)};
      check_name(staged.target);
      if (staged.temp != TemporaryName(staged.target) && journal.foreign_name.empty())
        journal.foreign_name = staged.temp;
      journal.renames.push_back(std::move(staged));
    } else if (line.compare(0, 4, "end ") == 0) {
      unsigned long long count = 0;
      char checksum[17] = {};
      if (std::sscanf(line.c_str(), "end %llu %16[0-9a-f]", &count, checksum) != 2 ||
          line != "end " + std::to_string(count) + " " + checksum || std::strlen(checksum) != 16)
        return journal;
      char expected[17];
      std::snprintf(expected, sizeof expected, "%016" PRIx64,
                    ChecksumOf(bytes.substr(0, line_start)));
      journal.whole = pos == bytes.size() && std::strcmp(checksum, expected) == 0 &&
                      count == journal.files.size() + journal.renames.size();
      return journal;
    } else {
      return journal;
    }
  }
  return journal;
}

void CommitFiles(Folder& folder, const std::vector<PendingFile>& files,
                 const std::vector<StagedFile>& staged) {
  const std::filesystem::path& dir = folder.dir();
  Journal journal;
  for (const PendingFile& file : files)
    journal.files.push_back({folder.Spelling(file.name), file.bytes});
  journal.renames = staged;
  try {
    FileWriter out(dir / kJournalName, kJournalName, FileWriter::kOwnFile);
    out.Write(JournalBytes(journal.files, journal.renames));
    out.Close(FileWriter::Durability::kSync);
    SyncOrThrow(dir);
  } catch (...) {
    // Before the journal is whole nothing has changed: drop what was written.
    std::error_code ignored;
    std::filesystem::remove(dir / kJournalName, ignored);
    RemoveStaged(dir, staged);
    throw;
  }
  // From here on the commit is decided: a failure leaves the journal, and
  // the next run carries it out again.
  try {
    CarryOut(dir, journal);
    for (const JournalFile& file : journal.files) folder.NoteCreated(file.name);
    for (const StagedFile& file : staged) folder.NoteCreated(file.target);
    RemoveJournal(dir);
  } catch (const RunError& error) {
    throw UnfinishedCommit(error);
  }
}

Recovery RecoverUnfinishedCommit(Folder& folder) {
  const std::filesystem::path& dir = folder.dir();
  Recovery recovery = Recovery::kNone;
  std::error_code error;
  const std::filesystem::file_status journal_status =
      folder.Exists(kJournalName) ? std::filesystem::symlink_status(dir / kJournalName, error)
                                  : std::filesystem::file_status();
  if (std::filesystem::is_symlink(journal_status)) {
    // A commit never makes its journal a link: one standing there is no
    // journal, and is removed without looking where it leads.
    folder.RemoveIfExists(kJournalName);
  } else if (std::filesystem::exists(journal_status)) {
    const std::string bytes = ReadWholeFile(folder, kJournalName, kNoSizeLimit);
    const Journal journal = ReadJournal(bytes);
    // A journal cut short or torn was never decided, whatever it names: it
    // is dropped. A whole one that names a file no commit writes was not
    // written by a commit and is not applied.
    if (journal.whole && !journal.foreign_name.empty())
      throw Refusal("The commit journal .zelstat-journal names a file zelstat never writes!",
                    std::string("the commit journal ") + kJournalName + " names \"" +
                        journal.foreign_name +
                        "\", which is no file of the database or the pages; it was left as it "
                        "is and nothing was changed: remove it if no run of zelstat wrote it");
    if (journal.whole) {
      // A run checked every target before it decided its commit; a journal
      // found at the start is checked as well, so that it writes through no
      // link and into no special file either.
      for (const JournalFile& file : journal.files) CheckMayWrite(folder, file.name);
      CarryOut(dir, journal);
      for (const JournalFile& file : journal.files) folder.NoteCreated(file.name);
      for (const StagedFile& file : journal.renames) folder.NoteCreated(file.target);
      recovery = Recovery::kCompleted;
    } else {
      recovery = Recovery::kDropped;
    }
    folder.Remove(kJournalName);
    SyncOrThrow(dir);
  }
  // Temporary files of a page a killed run was writing (a staged file the
  // recovery renamed is gone already).
  for (const std::string& name : folder.HiddenEntries())
    if (IsTemporaryName(name)) folder.RemoveIfExists(name);
  return recovery;
}

Recovery RecoverUnfinishedCommit(const std::filesystem::path& dir) {
  Folder folder(dir);
  return RecoverUnfinishedCommit(folder);
}

}  // namespace zelstat
