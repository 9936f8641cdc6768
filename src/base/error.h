// How a run fails. Every failure is a RunFailure: what the screen shows at
// the cursor (the "Error" line of a code, a sentence of its own) and the
// explanation for standard error, what(). One error trap turns it into the
// line on standard error and the exit status, for each of the program's
// commands (run/error_trap.h); the run shows it on its screen as well. The
// kinds:
//   RunError          a failing operation: the numeric code the operator sees
//                     ("Error 53") and the file or operation it concerns;
//   Refusal           the run refused a damaged database or directory before
//                     changing anything, with a sentence of its own;
//   Interruption      a signal asked the run to stop;
//   UnfinishedCommit  (commit.h) an error after the commit was decided.
// Code below the run sequence catches a failure only to raise it again with
// what it knows (the file a value belongs to, that a commit was decided).
#ifndef ZELSTAT_BASE_ERROR_H_
#define ZELSTAT_BASE_ERROR_H_

#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace zelstat {

// The error codes of the run, with their messages (ErrorMessage).
enum ErrorCode : int {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kTypeMismatch = 13,
  kOutOfStringSpace = 14,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kDiskFull = 61,
  kInputPastEnd = 62,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kPermissionDenied = 70,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

// The message of a code, for example "File not found" for 53.
const char* ErrorMessage(int code);

class RunFailure : public std::runtime_error {
 public:
  // The error code shown as "Error NN", or 0.
  int code() const { return code_; }
  // The file or operation an error code concerns.
  const std::string& where() const { return where_; }
  // The lines shown at the cursor after the "Error" line, if any.
  const std::vector<std::string>& screen_lines() const { return screen_lines_; }
  // The system's error behind the code, when a system call failed (an I/O
  // error, a link refused, access denied); empty otherwise.
  const std::error_code& cause() const { return cause_; }

 protected:
  RunFailure(int code, std::string where, std::vector<std::string> screen_lines,
             const std::string& explanation, std::error_code cause = {})
      : std::runtime_error(explanation),
        code_(code),
        where_(std::move(where)),
        screen_lines_(std::move(screen_lines)),
        cause_(cause) {}

 private:
  int code_;
  std::string where_;
  std::vector<std::string> screen_lines_;
  std::error_code cause_;
};

class RunError : public RunFailure {
 public:
  RunError(int code, std::string where, std::error_code cause = {});

 protected:
  // An error with lines of its own after the "Error" line.
  RunError(const RunError& cause, std::vector<std::string> screen_lines,
           const std::string& explanation)
      : RunFailure(cause.code(), cause.where(), std::move(screen_lines), explanation,
                   cause.cause()) {}
};

// A run refused before it changed anything: the screen shows `screen_line`
// (a sentence ending in "!"), standard error the explanation.
class Refusal : public RunFailure {
 public:
  Refusal(std::string screen_line, const std::string& explanation)
      : RunFailure(0, "", {std::move(screen_line)}, explanation) {}
};

// Thrown at a safe point of the run when a signal (Ctrl-C, SIGTERM, SIGHUP)
// asked it to stop: "Interrupted by SIGTERM!".
class Interruption : public RunFailure {
 public:
  explicit Interruption(int signal);
  int signal() const { return signal_; }

 private:
  int signal_;
};

// The failure an exception stands for: a RunFailure itself, a file-system
// call's std::system_error as its error code, memory running out as error 7.
// Anything else is raised again.
RunFailure FailureOf(std::exception_ptr error);

// The code for a failed operating-system call, from its error number:
// missing file 53, disk full 61, access refused 75, too many files 67,
// missing directory part 76. Anything unknown counts as an access error.
int CodeForSystemError(std::error_code error);

// Throws the RunError for the system error `error` on `where` (or the
// Interruption, as ThrowErrno does).
[[noreturn]] void ThrowSystemError(std::error_code error, const std::string& where);

// Throws the RunError for the current errno on `where`. A call that a
// signal cut short (EINTR) throws the Interruption the signal asked for.
[[noreturn]] void ThrowErrno(const std::string& where);

// Throws error 75 for the file `name` when what it reaches is not a regular
// file (a FIFO, a device, a socket, a directory), which the run never opens;
// the advice of the run's error line says so.
[[noreturn]] void ThrowNotRegularFile(const std::string& name);

}  // namespace zelstat

#endif  // ZELSTAT_BASE_ERROR_H_
