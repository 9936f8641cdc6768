#include "base/commit.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

#include "base/error.h"
#include "base/file_io.h"
#include "base/platform.h"

namespace zelstat {

namespace {

constexpr char kJournalHeader[] = "zelstat commit 1";
// Temporary files open at once while they are written.
constexpr size_t kBatchSize = 128;
// Record files are small; a larger one is written past the buffer.
constexpr size_t kSmallBuffer = 4096;

std::uint64_t Fingerprint(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string TempName(const std::string& spelling) {
  return std::string(kHiddenPrefix) + "-" + spelling + ".tmp";
}

void SyncOrThrow(const std::filesystem::path& dir) {
  if (!SyncDirectory(dir)) ThrowErrno(dir.string());
}

void RenameOrThrow(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code error;
  std::filesystem::rename(from, to, error);
  if (error) ThrowSystemError(error, to.filename().string());
}

struct JournalEntry {
  std::string temp, target;
};

// The entries of a whole journal; false when the journal is cut short or
// damaged.
bool ReadJournal(const std::string& bytes, std::vector<JournalEntry>& entries) {
  const size_t end_line = bytes.rfind("\nend ");
  if (end_line == std::string::npos || bytes.empty() || bytes.back() != '\n') return false;
  const std::string body = bytes.substr(0, end_line + 1);
  unsigned long long count = 0, fingerprint = 0;
  if (std::sscanf(bytes.c_str() + end_line + 1, "end %llu %llx", &count, &fingerprint) != 2)
    return false;
  if (fingerprint != Fingerprint(body)) return false;
  std::istringstream in(body);
  std::string line;
  if (!std::getline(in, line) || line != kJournalHeader) return false;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) return false;
    entries.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return entries.size() == count;
}

}  // namespace

void CommitFiles(Folder& folder, const std::vector<PendingFile>& files) {
  const std::filesystem::path& dir = folder.dir();
  for (const PendingFile& file : files) RefuseReadOnly(folder, folder.Spelling(file.name));
  std::vector<JournalEntry> entries;
  try {
    // In batches of open files: start writing each to the disk, then wait
    // for all of them.
    std::vector<std::unique_ptr<FileWriter>> batch;
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string target = folder.Spelling(files[i].name);
      entries.push_back({TempName(target), target});
      batch.push_back(
          std::make_unique<FileWriter>(dir / entries.back().temp, target, "wb", kSmallBuffer));
      batch.back()->Write(files[i].bytes);
      batch.back()->StartWriteback();
      if (batch.size() == kBatchSize || i + 1 == files.size()) {
        for (auto& out : batch) out->Close(FileWriter::Durability::kFinishWriteback);
        batch.clear();
      }
    }
    std::string journal = std::string(kJournalHeader) + "\n";
    for (const JournalEntry& entry : entries) journal += entry.temp + "\t" + entry.target + "\n";
    char end[64];
    std::snprintf(end, sizeof end, "end %zu %llx\n", entries.size(),
                  static_cast<unsigned long long>(Fingerprint(journal)));
    journal += end;
    FileWriter out(dir / kJournalName, kJournalName);
    out.Write(journal);
    out.Close(FileWriter::Durability::kSync);
    SyncOrThrow(dir);
  } catch (...) {
    // Before the journal is whole nothing has changed: drop what was written.
    std::error_code ignored;
    std::filesystem::remove(dir / kJournalName, ignored);
    for (const JournalEntry& entry : entries) std::filesystem::remove(dir / entry.temp, ignored);
    throw;
  }
  for (const JournalEntry& entry : entries) {
    RenameOrThrow(dir / entry.temp, dir / entry.target);
    folder.Added(entry.target);
  }
  SyncOrThrow(dir);
  std::error_code error;
  std::filesystem::remove(dir / kJournalName, error);
  if (error) ThrowSystemError(error, kJournalName);
}

void RecoverUnfinishedCommit(const std::filesystem::path& dir) {
  std::error_code error;
  const std::filesystem::path journal_path = dir / kJournalName;
  if (std::filesystem::exists(journal_path, error)) {
    std::ifstream in(journal_path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<JournalEntry> entries;
    if (ReadJournal(bytes, entries)) {
      for (const JournalEntry& entry : entries)
        if (std::filesystem::exists(dir / entry.temp, error))
          RenameOrThrow(dir / entry.temp, dir / entry.target);
      SyncOrThrow(dir);
    }
    std::filesystem::remove(journal_path, error);
    if (error) ThrowSystemError(error, kJournalName);
  }
  // Temporary files of a commit that never got its journal, or of a page a
  // killed run was writing.
  std::vector<std::filesystem::path> leftovers;
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, kHiddenPrefix.size() + 1, std::string(kHiddenPrefix) + "-") == 0 &&
        name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
      leftovers.push_back(it->path());
  }
  for (const std::filesystem::path& path : leftovers) std::filesystem::remove(path, error);
}

}  // namespace zelstat
