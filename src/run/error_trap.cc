/*
 * Runs a command's work, passes its status through, and turns whatever it throws into one error
 * line and kExitFailed.
 */
#include "run/error_trap.h"

#include <exception>

#include "run/advice.h"
#include "run/exit_status.h"
#include "run/notes.h"

namespace zelstat {

int TrapFailures(const std::filesystem::path& dir, std::ostream& errors,
                 const std::function<int()>& work,
                 const std::function<void(const RunFailure&)>& shown, std::string* error_line) {
  try {
    return work();
  } catch (...) {
    const RunFailure failure = FailureOf(std::current_exception());
    const std::string line = kNotePrefix + (failure.what() + ErrorAdvice(failure, dir));
    // Stored before shown runs, so that the callback can already read it.
    if (error_line != nullptr) *error_line = line;
    if (shown) shown(failure);
    errors << line << "\n";
  }
  return kExitFailed;
}

}  // namespace zelstat
