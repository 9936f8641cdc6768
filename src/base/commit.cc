#include "base/commit.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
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

// The journal's layout is described in commit.h, at JournalBytes.
constexpr char kJournalHeader[] = "zelstat commit 3\n";
// Files one thread holds open at once while it writes them; with a few
// threads this stays well below the limits of open files (512 streams on
// Windows).
constexpr size_t kBatchSize = 32;
// Record files are small; a larger one is written past the buffer.
constexpr size_t kSmallBuffer = 4096;
// Up to this many files a commit forces each one on its own; a larger
// commit writes them all and forces the file system once (commit.h says
// why), unless the data waiting to be written on the system is far above
// the commit's own: more than its files' bytes and kUnwrittenPerFile for
// each of its files. Forcing the file system writes all of that data out,
// forcing each file costs about the same for each file whatever its size,
// and the two cost alike at about this much of other data for each file of
// the commit on a solid-state disk (more on a rotating one, whose each
// forcing waits longer): bench/results.md, "The commit on a busy file
// system".
constexpr size_t kForceEachUpTo = 64;
constexpr std::uintmax_t kUnwrittenPerFile = std::uintmax_t{256} << 10;

// The directory as a failure to force it names it: absolute, without "."
// parts, so that the message says which.
std::string DirectoryName(const std::filesystem::path& dir) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(dir, error);
  if (error) return dir.string();
  std::string name = absolute.lexically_normal().string();
  while (name.size() > 1 && (name.back() == '/' || name.back() == '\\')) name.pop_back();
  return name;
}

void SyncOrThrow(const std::filesystem::path& dir) {
  if (!SyncDirectory(dir)) ThrowErrno(DirectoryName(dir));
}

// How a decided commit forces its files: nullptr, each on its own; else the
// file system once (opened before the writes, so that a failure to write
// any of them out is reported when it is forced).
std::unique_ptr<FileSystemSync> WholeFileSystemSync(const std::filesystem::path& dir,
                                                    const std::vector<JournalFile>& entries) {
  if (entries.size() <= kForceEachUpTo) return nullptr;
  std::uintmax_t own = 0;
  for (const JournalFile& entry : entries) own += entry.bytes.size();
  const std::optional<std::uintmax_t> unwritten = UnwrittenBytesOfSystem();
  if (unwritten && *unwritten > own + kUnwrittenPerFile * entries.size()) return nullptr;
  return OpenFileSystemSync(dir);
}

// The folders below the directory that hold names the commit changes (the
// player pages' folder): each is forced wherever the directory is.
std::vector<std::string> SubfoldersOf(const std::vector<StagedFile>& renames,
                                      const std::vector<std::string>& removals) {
  std::vector<std::string> folders;
  auto add = [&](const std::string& name) {
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos) return;
    const std::string folder = name.substr(0, slash);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
  };
  for (const StagedFile& staged : renames) add(staged.target);
  for (const std::string& name : removals) add(name);
  return folders;
}

// The directory's names forced to the disk, and those of its folders that
// the commit changes.
void SyncNames(const std::filesystem::path& dir, const std::vector<std::string>& subfolders) {
  for (const std::string& folder : subfolders) SyncOrThrow(dir / folder);
  SyncOrThrow(dir);
}

// A file being written in place, and the length to cut it to after, when
// the old file was longer.
struct OpenFile {
  std::unique_ptr<FileWriter> writer;
  std::optional<std::uintmax_t> cut_to;
  std::string temp;    // a file written beside its target, to rename over it
  std::string target;  // (a target with another name: a hard link)
};

// Cuts and closes the batch's files, forcing each to the disk when
// `force_each` (their writing was started before), and renames those
// written beside their targets.
void FinishBatch(const std::filesystem::path& dir, std::vector<OpenFile>& batch, bool force_each) {
  for (OpenFile& open : batch) {
    if (open.cut_to) open.writer->Cut(*open.cut_to);
    open.writer->Close(force_each ? FileWriter::Durability::kContents
                                  : FileWriter::Durability::kNone);
    if (open.temp.empty()) continue;
    std::error_code error;
    std::filesystem::rename(dir / open.temp, dir / open.target, error);
    if (error) ThrowSystemError(error, open.target);
  }
  batch.clear();
}

// Writes the entries' contents into their files in place (creating a
// missing one), and with `force_each` forces them to disk: each file's
// writing started, then each forced. An existing file is written over, not
// emptied first, so its blocks stay where they are; a longer old file is
// cut to the new length. A file with another name (a hard link: a backup
// made with cp -al shares the file) is not written through: a new file is
// written beside it (forced with the others) and renamed over it, so that
// the other name keeps the old contents; the count of such files goes to
// `linked`.
void WriteBatch(const std::filesystem::path& dir, const JournalFile* entries, size_t count,
                bool force_each, std::atomic<size_t>& linked) {
  std::vector<OpenFile> batch;
  for (const JournalFile* entry = entries; entry != entries + count; ++entry) {
    const std::filesystem::path path = dir / entry->name;
    FileFacts old;
    const bool exists = LookAtFile(path, old);
    OpenFile open;
    if (exists && old.links > 1) {
      open.temp = TemporaryName(entry->name);
      open.target = entry->name;
      open.writer = std::make_unique<FileWriter>(dir / open.temp, entry->name, FileWriter::kOwnFile,
                                                 kSmallBuffer);
      ++linked;
    } else {
      if (exists && old.size > entry->bytes.size()) open.cut_to = entry->bytes.size();
      open.writer =
          std::make_unique<FileWriter>(path, entry->name, exists ? "r+b" : "wb", kSmallBuffer);
    }
    batch.push_back(std::move(open));
    batch.back().writer->Write(entry->bytes);
    if (force_each) batch.back().writer->StartWriteback();
  }
  FinishBatch(dir, batch, force_each);
}

// Carries out a decided commit: every file written in batches on several
// threads, the staged files renamed (a staged file already gone was renamed
// before a crash), and everything forced to the disk before the journal
// goes: a small commit forces each file and then the directory (the new
// names: new records, the renames); a larger one forces the file system
// once, which takes the files and the names together. Every target was
// checked with CheckMayWrite before. Returns the count of files replaced
// that had another name (written beside because of it, or staged).
size_t CarryOut(const std::filesystem::path& dir, const Journal& journal) {
  const std::vector<JournalFile>& entries = journal.files;
  const std::unique_ptr<FileSystemSync> whole = WholeFileSystemSync(dir, entries);
  const bool force_each = whole == nullptr;
  const size_t batches = (entries.size() + kBatchSize - 1) / kBatchSize;
  std::atomic<size_t> linked{0};
  RunInParallel(batches, [&](size_t b) {
    const size_t first = b * kBatchSize;
    WriteBatch(dir, entries.data() + first, std::min(kBatchSize, entries.size() - first),
               force_each, linked);
  });
  for (const StagedFile& staged : journal.renames) {
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(dir / staged.temp, error)))
      continue;
    // A renamed file leaves a second name of the old one with the old
    // contents, as a file written beside and renamed does.
    FileFacts old;
    if (LookAtFile(dir / staged.target, old) && old.links > 1) ++linked;
    std::filesystem::rename(dir / staged.temp, dir / staged.target, error);
    if (error) ThrowSystemError(error, staged.target);
  }
  for (const std::string& name : journal.removals) {
    std::error_code error;
    std::filesystem::remove(dir / name, error);
    if (error) ThrowSystemError(error, name);
  }
  if (force_each) {
    SyncNames(dir, SubfoldersOf(journal.renames, journal.removals));
  } else {
    errno = 0;
    if (!whole->Force()) ThrowErrno(DirectoryName(dir));
  }
  return linked;
}

// The error's text with the system's own words for it, when it has them
// ("Path/File access error (1.DAT) (Input/output error)").
std::string Described(const RunError& error) {
  std::string text = error.what();
  if (error.cause()) text += " (" + error.cause().message() + ")";
  return text;
}

// Raised when the directory could not be forced to disk after the journal
// was removed: every file of the commit is on the disk already, only the
// removal of the journal may not be.
class RemovalNotForced : public RunError {
 public:
  explicit RemovalNotForced(const RunError& cause)
      : RunError(cause, {"The database was updated and is on the disk."},
                 Described(cause) +
                     ": the database and the pages were written and forced to the disk, and "
                     "the journal " +
                     kJournalName +
                     " was removed, but the directory could not be forced to the disk after: "
                     "nothing is pending; check the disk") {}
};

// Removes the journal once everything it holds is on the disk.
void RemoveJournal(Folder& folder) {
  try {
    folder.Remove(kJournalName);
  } catch (const RunError& error) {
    throw UnfinishedCommit(error);
  }
  try {
    SyncOrThrow(folder.dir());
  } catch (const RunError& error) {
    throw RemovalNotForced(error);
  }
}

// Forces the staged files that were closed unforced (StagedFile::
// closed_unforced): each on its own for a few, the file system once for
// many.
void ForceClosedFiles(const std::filesystem::path& dir, const std::vector<StagedFile>& staged) {
  const size_t closed = static_cast<size_t>(std::count_if(
      staged.begin(), staged.end(), [](const StagedFile& file) { return file.closed_unforced; }));
  if (closed == 0) return;
  if (closed > kForceEachUpTo) {
    const std::unique_ptr<FileSystemSync> whole = OpenFileSystemSync(dir);
    if (whole != nullptr) {
      errno = 0;
      if (!whole->Force()) ThrowErrno(dir.string());
      return;
    }
  }
  // Each file's writing started first, then each forced (WriteBatch's way).
  std::vector<std::unique_ptr<FileWriter>> open;
  for (const StagedFile& file : staged) {
    if (!file.closed_unforced) continue;
    open.push_back(std::make_unique<FileWriter>(dir / file.temp, file.temp, "r+b", kSmallBuffer));
    open.back()->StartWriteback();
  }
  for (const std::unique_ptr<FileWriter>& file : open)
    file->Close(FileWriter::Durability::kContents);
}

// Brings the folder's index up to date with a carried-out journal; the
// names in the player pages' folder are not the directory's entries.
void NoteChanges(Folder& folder, const Journal& journal) {
  for (const JournalFile& file : journal.files) folder.NoteCreated(file.name);
  for (const StagedFile& file : journal.renames)
    if (file.target.find('/') == std::string::npos) folder.NoteCreated(file.target);
  for (const std::string& name : journal.removals)
    if (name.find('/') == std::string::npos) folder.RemoveIfExists(name);
}

// The temporary files a killed run left in `subfolder` of the directory
// (the player pages' folder), when it is there.
void RemoveTemporaryFilesIn(const std::filesystem::path& subfolder) {
  std::error_code error;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(subfolder, error))) return;
  std::vector<std::filesystem::path> found;
  for (std::filesystem::directory_iterator it(subfolder, error), end; !error && it != end;
       it.increment(error))
    if (IsTemporaryName(it->path().filename().string())) found.push_back(it->path());
  for (const std::filesystem::path& path : found) std::filesystem::remove(path, error);
}

void RemoveStaged(const std::filesystem::path& dir, const std::vector<StagedFile>& staged) {
  std::error_code ignored;
  for (const StagedFile& file : staged) std::filesystem::remove(dir / file.temp, ignored);
}

}  // namespace

UnfinishedCommit::UnfinishedCommit(const RunError& cause)
    : RunError(cause, {"The database was updated; the next run finishes writing its files."},
               Described(cause) +
                   ": the database was updated, but not all of its files and pages could be "
                   "written; the next run of zelstat writes them from " +
                   kJournalName + " before anything else and counts no game twice") {}

UnfinishedCommit::UnfinishedCommit(const RunError& cause, InRecovery)
    : RunError(cause, {"An update of the database is pending; the next run finishes it."},
               Described(cause) + ": an interrupted run left an update of the database in " +
                   kJournalName +
                   "; writing it failed, and it is kept: the next run of zelstat finishes it "
                   "before anything else and counts no game twice") {}

std::string JournalBytes(const std::vector<JournalFile>& files,
                         const std::vector<StagedFile>& renames,
                         const std::vector<std::string>& removals) {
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
  for (const std::string& name : removals) bytes += "remove " + name + "\n";
  char end[64];
  std::snprintf(end, sizeof end, "end %zu %016" PRIx64 "\n",
                files.size() + renames.size() + removals.size(), ChecksumOf(bytes));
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
      // Only the form a commit writes: no sign, no leading zero, one blank,
      // every file before the renames.
      if (line != "file " + std::to_string(size) + " " + name || !journal.renames.empty() ||
          !journal.removals.empty())
        return journal;
      check_name(name);
      if (size + 1 > bytes.size() - pos || bytes[pos + size] != '\n') return journal;
      journal.files.push_back({name, bytes.substr(pos, size)});
      pos += size + 1;
    } else if (line.compare(0, 7, "rename ") == 0) {
      const size_t blank = line.find(' ', 7);
      if (blank == std::string::npos || !journal.removals.empty()) return journal;
      StagedFile staged{line.substr(7, blank - 7), line.substr(blank + 1)};
      check_name(staged.target);
      if (staged.temp != TemporaryName(staged.target) && journal.foreign_name.empty())
        journal.foreign_name = staged.temp;
      journal.renames.push_back(std::move(staged));
    } else if (line.compare(0, 7, "remove ") == 0) {
      std::string name = line.substr(7);
      if (name.empty() || name.find(' ') != std::string::npos) return journal;
      check_name(name);
      journal.removals.push_back(std::move(name));
    } else if (line.compare(0, 4, "end ") == 0) {
      unsigned long long count = 0;
      char checksum[17] = {};
      if (std::sscanf(line.c_str(), "end %llu %16[0-9a-f]", &count, checksum) != 2 ||
          line != "end " + std::to_string(count) + " " + checksum || std::strlen(checksum) != 16)
        return journal;
      char expected[17];
      std::snprintf(expected, sizeof expected, "%016" PRIx64,
                    ChecksumOf(bytes.substr(0, line_start)));
      journal.whole =
          pos == bytes.size() && std::strcmp(checksum, expected) == 0 &&
          count == journal.files.size() + journal.renames.size() + journal.removals.size();
      return journal;
    } else {
      return journal;
    }
  }
  return journal;
}

size_t CommitFiles(Folder& folder, const std::vector<PendingFile>& files,
                   const std::vector<StagedFile>& staged, const std::vector<std::string>& removed) {
  const std::filesystem::path& dir = folder.dir();
  Journal journal;
  for (const PendingFile& file : files)
    journal.files.push_back({folder.Spelling(file.name), file.bytes});
  journal.renames = staged;
  journal.removals = removed;
  const std::vector<std::string> subfolders = SubfoldersOf(staged, removed);
  try {
    const std::string bytes = JournalBytes(journal.files, journal.renames, journal.removals);
    if (bytes.size() > kJournalLimit) ThrowTooLarge(kJournalName, kJournalLimit);
    FileWriter out(dir / kJournalName, kJournalName, FileWriter::kOwnFile);
    if (staged.empty()) {
      out.Write(bytes);
      out.Close(FileWriter::Durability::kSync);
      SyncOrThrow(dir);
    } else {
      // The staged files' contents and names, and the journal but for its
      // end line, go to the disk together; the end line, which makes the
      // journal whole, only after them (commit.h, step 2).
      const std::string_view whole(bytes);
      const size_t end_line = whole.rfind('\n', whole.size() - 2) + 1;
      out.Write(whole.substr(0, end_line));
      out.StartWriteback();
      for (const StagedFile& file : staged)
        if (file.unforced != nullptr) file.unforced->Close(FileWriter::Durability::kContents);
      ForceClosedFiles(dir, staged);
      out.Force(FileWriter::Durability::kContents);
      SyncNames(dir, subfolders);
      out.Write(whole.substr(end_line));
      out.Close(FileWriter::Durability::kSync);
    }
  } catch (...) {
    // Before the journal is whole nothing has changed: drop what was written.
    std::error_code ignored;
    std::filesystem::remove(dir / kJournalName, ignored);
    for (const StagedFile& file : staged)
      if (file.unforced != nullptr) file.unforced->Abandon();
    RemoveStaged(dir, staged);
    throw;
  }
  folder.NoteCreated(kJournalName);
  // From here on the commit is decided: a failure leaves the journal, and
  // the next run carries it out again.
  size_t linked = 0;
  try {
    linked = CarryOut(dir, journal);
  } catch (const RunError& error) {
    throw UnfinishedCommit(error);
  }
  NoteChanges(folder, journal);
  RemoveJournal(folder);
  return linked;
}

Recovery RecoverUnfinishedCommit(Folder& folder, RecoveryReport* report) {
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
    std::string bytes;
    try {
      bytes = ReadWholeFile(folder, kJournalName, kJournalLimit);
    } catch (const RunError& error) {
      if (error.code() != kOutOfStringSpace) throw;
      throw Refusal(
          std::string("The commit journal ") + kJournalName + " is larger than any commit writes!",
          std::string("the commit journal ") + kJournalName + " holds more than " +
              std::to_string(kJournalLimit >> 20) +
              " MB, more than any commit of zelstat writes: it was not read, it was left as it "
              "is and nothing was changed; remove it if no run of zelstat wrote it");
    }
    const Journal journal = ReadJournal(bytes);
    // A journal cut short or torn was never decided, whatever it names: it
    // is dropped. A whole one that names a file no commit writes was not
    // written by a commit and is not applied.
    if (journal.whole && !journal.foreign_name.empty())
      throw Refusal(
          std::string("The commit journal ") + kJournalName + " names a file zelstat never writes!",
          std::string("the commit journal ") + kJournalName + " names \"" + journal.foreign_name +
              "\", which is no file of the database or the pages; it was left as it "
              "is and nothing was changed: remove it if no run of zelstat wrote it");
    if (journal.whole) {
      try {
        // A run checked every target before it decided its commit; a journal
        // found at the start is checked as well, so that it writes through
        // no link and into no special file either.
        for (const JournalFile& file : journal.files) CheckMayWrite(folder, file.name);
        const size_t linked = CarryOut(dir, journal);
        if (report != nullptr) report->linked = linked;
      } catch (const RunError& error) {
        throw UnfinishedCommit(error, UnfinishedCommit::kInRecovery);
      }
      NoteChanges(folder, journal);
      recovery = Recovery::kCompleted;
      RemoveJournal(folder);
    } else {
      // Nothing of an undecided commit was written: its removal need not be
      // forced (found again, it is dropped again).
      recovery = Recovery::kDropped;
      folder.Remove(kJournalName);
    }
  }
  // Temporary files of a page a killed run was writing (a staged file the
  // recovery renamed is gone already).
  for (const std::string& name : folder.HiddenEntries())
    if (IsTemporaryName(name)) folder.RemoveIfExists(name);
  if (folder.Exists(kPlayersFolder)) RemoveTemporaryFilesIn(dir / folder.Spelling(kPlayersFolder));
  return recovery;
}

}  // namespace zelstat
