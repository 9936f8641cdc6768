#include "base/commit.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "base/error.h"
#include "base/file_io.h"
#include "base/parallel.h"
#include "base/platform.h"

namespace zelstat {

namespace {

// The journal's layout: a header line, then per file a line "file <size>
// <name>" followed by exactly <size> bytes of its new contents and an LF,
// then a line "end <count> <fingerprint>", the fingerprint taken over every
// byte before that line.
constexpr char kJournalHeader[] = "zelstat commit 2\n";
// Files one thread holds open at once while it writes them; with a few
// threads this stays well below the limits of open files (512 streams on
// Windows).
constexpr size_t kBatchSize = 32;
// Record files are small; a larger one is written past the buffer.
constexpr size_t kSmallBuffer = 4096;

class Fingerprint {
 public:
  void Add(std::string_view bytes) {
    for (unsigned char c : bytes) {
      hash_ ^= c;
      hash_ *= 1099511628211ull;
    }
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 14695981039346656037ull;
};

void SyncOrThrow(const std::filesystem::path& dir) {
  if (!SyncDirectory(dir)) ThrowErrno(dir.string());
}

struct JournalEntry {
  std::string target;      // the file's spelling in the directory
  std::string_view bytes;  // its new contents
};

// The entries of a whole journal; false when the journal is cut short or
// damaged. The entries point into `bytes`.
bool ReadJournal(std::string_view bytes, std::vector<JournalEntry>& entries) {
  const size_t end_line = bytes.rfind("\nend ");
  if (end_line == std::string_view::npos || bytes.back() != '\n') return false;
  const std::string_view body = bytes.substr(0, end_line + 1);
  unsigned long long count = 0, fingerprint = 0;
  const std::string tail(bytes.substr(end_line + 1));
  if (std::sscanf(tail.c_str(), "end %llu %llx", &count, &fingerprint) != 2) return false;
  Fingerprint check;
  check.Add(body);
  if (fingerprint != check.value()) return false;
  if (body.compare(0, std::strlen(kJournalHeader), kJournalHeader) != 0) return false;
  size_t pos = std::strlen(kJournalHeader);
  while (pos < body.size()) {
    const size_t lf = body.find('\n', pos);
    if (lf == std::string_view::npos) return false;
    const std::string line(body.substr(pos, lf - pos));
    unsigned long long size = 0;
    int name_at = 0;
    if (std::sscanf(line.c_str(), "file %llu %n", &size, &name_at) != 1 || name_at == 0)
      return false;
    pos = lf + 1;
    if (size + 1 > body.size() - pos) return false;
    entries.push_back({line.substr(static_cast<size_t>(name_at)), body.substr(pos, size)});
    pos += size + 1;
  }
  return entries.size() == count;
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

// Writes the entry into a temporary file forced to disk and renames it over
// its file.
void ReplaceByRename(const std::filesystem::path& dir, const JournalEntry& entry) {
  const std::filesystem::path temp = dir / TemporaryName(entry.target);
  FileWriter out(temp, entry.target, "wb", kSmallBuffer);
  out.Write(entry.bytes);
  out.Close(FileWriter::Durability::kSync);
  std::error_code error;
  std::filesystem::rename(temp, dir / entry.target, error);
  if (error) ThrowSystemError(error, entry.target);
}

// Writes the entries' contents into their files in place (creating a
// missing one) and forces them to disk: each file's writing started, then
// all waited for. An existing file is written over, not emptied first, so
// its blocks stay where they are; a longer old file is cut to the new
// length. A file marked read-only is replaced by a renamed one.
void WriteBatch(const std::filesystem::path& dir, const JournalEntry* entries, size_t count) {
  std::vector<OpenFile> batch;
  for (const JournalEntry* entry = entries; entry != entries + count; ++entry) {
    const std::filesystem::path path = dir / entry->target;
    FileFacts old;
    const bool exists = LookAtFile(path, old);
    if (exists && old.read_only) {
      ReplaceByRename(dir, *entry);
      continue;
    }
    std::optional<std::uintmax_t> cut_to;
    if (exists && old.size > entry->bytes.size()) cut_to = entry->bytes.size();
    batch.push_back(
        {std::make_unique<FileWriter>(path, entry->target, exists ? "r+b" : "wb", kSmallBuffer),
         cut_to});
    batch.back().writer->Write(entry->bytes);
    batch.back().writer->StartWriteback();
  }
  FinishBatch(batch);
}

// Writes out every entry, in batches on several threads, then the
// directory.
void WriteOut(const std::filesystem::path& dir, const std::vector<JournalEntry>& entries) {
  const size_t batches = (entries.size() + kBatchSize - 1) / kBatchSize;
  RunInParallel(batches, [&](size_t b) {
    const size_t first = b * kBatchSize;
    WriteBatch(dir, entries.data() + first, std::min(kBatchSize, entries.size() - first));
  });
  SyncOrThrow(dir);
}

void RemoveJournal(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::remove(dir / kJournalName, error);
  if (error) ThrowSystemError(error, kJournalName);
  SyncOrThrow(dir);
}

}  // namespace

void CommitFiles(Folder& folder, const std::vector<PendingFile>& files) {
  const std::filesystem::path& dir = folder.dir();
  std::vector<JournalEntry> entries;
  for (const PendingFile& file : files) {
    entries.push_back({folder.Spelling(file.name), file.bytes});
  }
  try {
    FileWriter journal(dir / kJournalName, kJournalName);
    Fingerprint fingerprint;
    auto put = [&](std::string_view bytes) {
      journal.Write(bytes);
      fingerprint.Add(bytes);
    };
    put(kJournalHeader);
    for (const JournalEntry& entry : entries) {
      put("file " + std::to_string(entry.bytes.size()) + " " + entry.target + "\n");
      put(entry.bytes);
      put("\n");
    }
    char end[64];
    std::snprintf(end, sizeof end, "end %zu %llx\n", entries.size(),
                  static_cast<unsigned long long>(fingerprint.value()));
    journal.Write(end);
    journal.Close(FileWriter::Durability::kSync);
    SyncOrThrow(dir);
  } catch (...) {
    // Before the journal is whole nothing has changed: drop what was written.
    std::error_code ignored;
    std::filesystem::remove(dir / kJournalName, ignored);
    throw;
  }
  // From here on the commit is decided: a failure leaves the journal, and
  // the next run writes the files out again.
  WriteOut(dir, entries);
  for (const JournalEntry& entry : entries) folder.Added(entry.target);
  RemoveJournal(dir);
}

void RecoverUnfinishedCommit(const std::filesystem::path& dir) {
  std::error_code error;
  if (std::filesystem::exists(dir / kJournalName, error)) {
    Folder folder(dir);
    const std::string bytes = ReadWholeFile(folder, kJournalName);
    std::vector<JournalEntry> entries;
    if (ReadJournal(bytes, entries)) WriteOut(dir, entries);
    RemoveJournal(dir);
  }
  // Temporary files of a page or a record a killed run was writing.
  std::vector<std::filesystem::path> leftovers;
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    if (IsTemporaryName(it->path().filename().string())) leftovers.push_back(it->path());
  }
  for (const std::filesystem::path& path : leftovers) std::filesystem::remove(path, error);
}

}  // namespace zelstat
