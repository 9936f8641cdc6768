/*
 * Converts whatever the work throws into a RunFailure, which the callback gets before the error
 * line is written.
 */
#include "run/error_trap.h"

#include <exception>

#include "run/advice.h"
#include "run/notes.h"
#include "run/run.h"

namespace zelstat {

int TrapFailures(const std::filesystem::path& dir, std::ostream& errors,
                 const std::function<int()>& work,
                 const std::function<void(const RunFailure&)>& shown) {
  try {
    return work();
  } catch (...) {
    const RunFailure failure = FailureOf(std::current_exception());
    // Calling an empty std::function would throw, and the default is empty.
    if (shown) shown(failure);
    errors << kNotePrefix << failure.what() << ErrorAdvice(failure, dir) << "\n";
  }
  return kExitFailed;
}

}  // namespace zelstat
