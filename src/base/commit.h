// Replacing several files of the directory as one change: after a commit
// the directory holds either all the old files or all the new ones, even if
// the process is killed or the power fails on the way.
//
// The new files are written as hidden temporary files and forced to disk;
// then a journal naming them is written and forced to disk; then each is
// renamed over its old file and the journal is removed. The next run calls
// RecoverUnfinishedCommit before anything else: a whole journal is carried
// out to its end, a partial one is dropped with its temporary files.
#ifndef ZELSTAT_BASE_COMMIT_H_
#define ZELSTAT_BASE_COMMIT_H_

#include <filesystem>
#include <string>
#include <vector>

#include "base/folder.h"

namespace zelstat {

// The journal of an unfinished commit, and the lock file of a run.
inline constexpr char kJournalName[] = ".zelstat-journal";
inline constexpr char kLockName[] = ".zelstat.lock";

struct PendingFile {
  std::string name;   // as the program names it; an existing entry's spelling is kept
  std::string bytes;  // the file's new contents
};

// Replaces the files, in order, as one change. Raises the error of a failed
// write before the journal is whole (nothing is changed then), or of a failed
// rename after it (the next run completes the commit).
void CommitFiles(Folder& folder, const std::vector<PendingFile>& files);

// Completes a commit whose journal is whole, or removes the temporary files
// of one whose journal is not; then removes every temporary file a killed
// run left behind. Raises the error of a rename or removal that fails.
void RecoverUnfinishedCommit(const std::filesystem::path& dir);

}  // namespace zelstat

#endif  // ZELSTAT_BASE_COMMIT_H_
