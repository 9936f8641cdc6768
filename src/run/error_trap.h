// The one error trap of zelstat's three commands (a run, --init, export):
// each does its work inside TrapFailures, which turns whatever the work
// raises into exit status 1 and one line on standard error:
//
//   zelstat: <the failure's explanation><its advice (run/advice.h)>
//
// The run shows the failure on its screen as well, before that line.
// Failures are RunFailures (base/error.h); FailureOf says what any other
// exception stands for.
#ifndef ZELSTAT_RUN_ERROR_TRAP_H_
#define ZELSTAT_RUN_ERROR_TRAP_H_

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "base/error.h"

namespace zelstat {

// Runs `work` and returns its exit status; when it raises, `shown` (if
// any) gets the failure first, then the error line goes to `errors` and
// the status is 1 (kExitFailed). `dir` is the directory the advice speaks
// of. `error_line`, when given, receives the error line (without its line
// end) before `shown` is called.
int TrapFailures(const std::filesystem::path& dir, std::ostream& errors,
                 const std::function<int()>& work,
                 const std::function<void(const RunFailure&)>& shown = {},
                 std::string* error_line = nullptr);

}  // namespace zelstat

#endif  // ZELSTAT_RUN_ERROR_TRAP_H_
