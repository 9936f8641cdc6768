// A run or a zelstat --init started as root in a statistics directory that
// belongs to another user (the one the systemd unit runs zelstat as) goes on
// as that user, before it takes the lock or reads anything: every file it
// writes belongs to the owner, so that his next run (the timer's) finds
// nothing it may not write. Run as root by mistake, zelstat says so once on
// standard error; when it cannot become the owner it stops before anything
// changes.
#ifndef ZELSTAT_RUN_DIRECTORY_OWNER_H_
#define ZELSTAT_RUN_DIRECTORY_OWNER_H_

#include <filesystem>
#include <ostream>

namespace zelstat {

// Becomes the owner of `dir` when running as root there (BecomeOwnerOf in
// platform.h) and writes the note that says so to `notes`; raises a
// Refusal, before anything was changed, when that could not be done.
void RunAsDirectoryOwner(const std::filesystem::path& dir, std::ostream& notes);

}  // namespace zelstat

#endif  // ZELSTAT_RUN_DIRECTORY_OWNER_H_
