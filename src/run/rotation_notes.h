// The notes on where the counting of a run began (extract/extraction.h):
// the part counted before found in the log, in a log it was rotated to, or
// nowhere (then which files were looked at, that games may be lost and what
// the operator can do); and, on a first run, the rotated logs beside the log
// that were not counted, with the command that counts them.
#ifndef ZELSTAT_RUN_ROTATION_NOTES_H_
#define ZELSTAT_RUN_ROTATION_NOTES_H_

#include <ostream>
#include <string>

#include "base/folder.h"
#include "extract/extraction.h"

namespace zelstat {

// What the start of the counting of `log` says.
void ExplainStart(const Extraction& extraction, const ServerLog& log, std::ostream& notes);

// On a first run (no position record) that counted `log` whole: the
// rotated logs beside it, which were not counted, and how to count them
// (the database started again and zelstat --all-logs). Nothing when there
// are none.
void ExplainUncountedRotatedLogs(const Folder& folder, const ServerLog& log, std::ostream& notes);

}  // namespace zelstat

#endif  // ZELSTAT_RUN_ROTATION_NOTES_H_
