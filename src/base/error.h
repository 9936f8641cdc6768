// The run's one error type. Every failing operation throws a RunError
// carrying the numeric code the operator sees on the screen ("Error 53") and
// the file or operation it concerns; the run sequence catches it once, prints
// the code and ends the run. Nothing else catches it.
#ifndef ZELSTAT_BASE_ERROR_H_
#define ZELSTAT_BASE_ERROR_H_

#include <stdexcept>
#include <string>
#include <system_error>

namespace zelstat {

// The error codes of the run, with the names the operator's manual gives them.
enum ErrorCode : int {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kTypeMismatch = 13,
  kOutOfStringSpace = 14,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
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

class RunError : public std::runtime_error {
 public:
  RunError(int code, std::string where);
  int code() const { return code_; }
  const std::string& where() const { return where_; }

 private:
  int code_;
  std::string where_;
};

// A run refused before it changed anything, with a message of its own
// instead of an error code: the screen shows `screen_line` (a sentence
// ending in "!"), standard error the explanation, what().
class Refusal : public std::runtime_error {
 public:
  Refusal(std::string screen_line, const std::string& explanation)
      : std::runtime_error(explanation), screen_line_(std::move(screen_line)) {}
  const std::string& screen_line() const { return screen_line_; }

 private:
  std::string screen_line_;
};

// Thrown at a safe point of the run when a signal (Ctrl-C, SIGTERM, SIGHUP)
// asked it to stop. The run sequence ends the run as its error trap does.
class Interruption : public std::runtime_error {
 public:
  explicit Interruption(int signal) : std::runtime_error("interrupted"), signal_(signal) {}
  int signal() const { return signal_; }

 private:
  int signal_;
};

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
