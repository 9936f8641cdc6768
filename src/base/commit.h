// Replacing several files of the directory as one change: after a commit
// the directory holds either all the old files or all the new ones, even if
// the process is killed or the power fails on the way.
//
// The commit first writes a journal holding the new contents of every file
// (and, for a file already written whole beside its target, the rename that
// puts it in place), closed by a count and a checksum, and forces it to
// disk. From then on the commit is decided: the files are written, each in
// place, forced to disk, the staged files renamed, and the journal removed.
// The next run calls RecoverUnfinishedCommit before anything else: a whole
// journal is carried out again to its end, a partial one (the commit never
// began) is dropped.
//
// Files are written in place rather than renamed over: replacing thousands
// of record files by renames frees thousands of inodes, which costs far more
// than the writes themselves, and the journal already makes the change whole.
//
// The journal protects against crashes, not against someone who can write
// the directory: it names only files a commit writes (server_files.h), and a
// journal naming anything else is refused and left as it is.
#ifndef ZELSTAT_BASE_COMMIT_H_
#define ZELSTAT_BASE_COMMIT_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/folder.h"

namespace zelstat {

struct PendingFile {
  std::string name;   // as the program names it; an existing entry's spelling is kept
  std::string bytes;  // the file's new contents
};

// A file written whole to the temporary `temp` (TemporaryName of its
// target's spelling) and forced to disk, which the commit renames over
// `target`.
struct StagedFile {
  std::string temp;
  std::string target;
};

// Raised when a commit fails after it was decided: the journal holds the
// whole update, and the next run finishes writing it.
class UnfinishedCommit : public RunError {
 public:
  explicit UnfinishedCommit(const RunError& cause);
};

// Replaces the files and renames the staged files as one change. A failure
// before the journal is whole raises its RunError, and nothing has changed
// (the staged files are removed); a failure after it raises
// UnfinishedCommit.
void CommitFiles(Folder& folder, const std::vector<PendingFile>& files,
                 const std::vector<StagedFile>& staged = {});

// The journal of a commit: the files with their new contents, the staged
// files to rename over their targets.
struct JournalFile {
  std::string name;        // the file's spelling in the directory
  std::string_view bytes;  // its new contents
};

struct Journal {
  std::vector<JournalFile> files;
  std::vector<StagedFile> renames;
  bool whole = false;        // false: cut short or damaged, its commit never began
  std::string foreign_name;  // a name no commit writes, if the journal holds one
};

// The bytes of the journal of `files` and `renames`.
std::string JournalBytes(const std::vector<JournalFile>& files,
                         const std::vector<StagedFile>& renames);

// Takes a journal's bytes apart as far as its layout goes. The files'
// contents point into `bytes`.
Journal ReadJournal(std::string_view bytes);

enum class Recovery {
  kNone,       // no journal was there
  kCompleted,  // an interrupted commit was carried out to its end
  kDropped,    // a journal cut short (its commit never began) was removed
};

// Completes a commit whose journal is whole, or drops one whose journal is
// not; then removes every temporary file a killed run left behind. Raises
// the error of a write or removal that fails, and a Refusal for a whole journal
// that names a file no commit writes (the journal is left as it is).
// `folder`'s index is kept up to date with what the recovery changes, so
// that the run goes on with the one reading of the directory.
Recovery RecoverUnfinishedCommit(Folder& folder);
Recovery RecoverUnfinishedCommit(const std::filesystem::path& dir);

}  // namespace zelstat

#endif  // ZELSTAT_BASE_COMMIT_H_
