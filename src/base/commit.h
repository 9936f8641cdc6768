// Replacing several files of the directory as one change: after a commit
// the directory holds either all the old files or all the new ones, even if
// the process is killed or the power fails on the way.
//
// The commit first writes a journal holding the new contents of every file,
// closed by a count and a fingerprint, and forces it to disk; only then are
// the files written, each in place, forced to disk, and the journal removed.
// The next run calls RecoverUnfinishedCommit before anything else: a whole
// journal is written out again to its end, a partial one (the commit never
// began) is dropped.
//
// Files are written in place rather than renamed over: replacing thousands
// of record files by renames frees thousands of inodes, which costs far more
// than the writes themselves, and the journal already makes the change whole.
#ifndef ZELSTAT_BASE_COMMIT_H_
#define ZELSTAT_BASE_COMMIT_H_

#include <filesystem>
#include <string>
#include <vector>

#include "base/folder.h"

namespace zelstat {

struct PendingFile {
  std::string name;   // as the program names it; an existing entry's spelling is kept
  std::string bytes;  // the file's new contents
};

// Replaces the files as one change. Raises the error of a failed
// write of the journal (nothing is changed then), or of a failed write of a
// file after it (the next run completes the commit).
void CommitFiles(Folder& folder, const std::vector<PendingFile>& files);

// Completes a commit whose journal is whole, or drops one whose journal is
// not; then removes every temporary file a killed run left behind. Raises the
// error of a write or removal that fails.
void RecoverUnfinishedCommit(const std::filesystem::path& dir);

}  // namespace zelstat

#endif  // ZELSTAT_BASE_COMMIT_H_
