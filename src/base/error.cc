/*
 * Turns system errors and exceptions into failures carrying a numeric code and a readable
 * explanation. A failed call's errno goes through ThrowErrno and ThrowSystemError to
 * CodeForSystemError, whose code RunError combines with a message. FailureOf takes the same
 * mapping for exceptions already in flight, but returns the failure instead of throwing it.
 */
#include "base/error.h"

#include <cerrno>
#include <new>

#include "base/platform.h"

namespace zelstat {

const char* ErrorMessage(int code) {
  switch (code) {
    case kIllegalFunctionCall:
      return "Illegal function call";
    case kOverflow:
      return "Overflow";
    case kOutOfMemory:
      return "Out of memory";
    case kTypeMismatch:
      return "Type mismatch";
    case kOutOfStringSpace:
      return "Out of string space";
    case kBadFileNameOrNumber:
      return "Bad file name or number";
    case kFileNotFound:
      return "File not found";
    case kDiskFull:
      return "Disk full";
    case kInputPastEnd:
      return "Input past end of file";
    case kBadFileName:
      return "Bad file name";
    case kTooManyFiles:
      return "Too many files";
    case kPermissionDenied:
      return "Permission denied";
    case kPathFileAccessError:
      return "Path/File access error";
    case kPathNotFound:
      return "Path not found";
    default:
      return "Unprintable error";
  }
}

// The explanation joins message and place: code 53 on "1.DAT" gives "File not found (1.DAT)".
// `where` is copied, not moved, because the same argument list reads it again.
RunError::RunError(int code, std::string where, std::error_code cause)
    : RunFailure(code, where, {}, std::string(ErrorMessage(code)) + " (" + where + ")", cause) {}

Interruption::Interruption(int signal)
    : RunFailure(0, "", {std::string("Interrupted by ") + SignalName(signal) + "!"},
                 std::string("interrupted by ") + SignalName(signal)),
      signal_(signal) {}

// `error` must not be null, since rethrowing a null pointer is undefined.
RunFailure FailureOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const RunFailure& failure) {
    // Returning by value keeps the code, place, screen lines and cause but loses the derived type.
    return failure;
  } catch (const std::system_error& failure) {
    return RunError(CodeForSystemError(failure.code()), failure.what(), failure.code());
  } catch (const std::bad_alloc&) {
    return RunError(kOutOfMemory, "memory");
  }
}

int CodeForSystemError(std::error_code error) {
  if (error == std::errc::no_such_file_or_directory) return kFileNotFound;
  if (error == std::errc::no_space_on_device || error == std::errc::file_too_large)
    return kDiskFull;
  if (error == std::errc::too_many_files_open || error == std::errc::too_many_files_open_in_system)
    return kTooManyFiles;
  // ENOTDIR gives 76, while a missing directory reports ENOENT and so gives 53.
  if (error == std::errc::not_a_directory) return kPathNotFound;
  if (error == std::errc::device_or_resource_busy ||
      error == std::errc::resource_unavailable_try_again)
    return kPermissionDenied;
  if (error == std::errc::filename_too_long || error == std::errc::invalid_argument)
    return kBadFileName;
  if (error == std::errc::not_enough_memory) return kOutOfMemory;
  // EACCES ends here as 75; code 70 is kept for busy or temporarily unavailable resources.
  return kPathFileAccessError;
}

void ThrowSystemError(std::error_code error, const std::string& where) {
  // A call cut short by a signal that asks the run to stop: it stops as
  // asked, not with a file error.
  if (error == std::errc::interrupted) StopIfInterrupted();
  // If StopIfInterrupted returns, EINTR becomes error 75.
  throw RunError(CodeForSystemError(error), where, error);
}

void ThrowNotRegularFile(const std::string& name) { throw RunError(kPathFileAccessError, name); }

// Nothing may change errno between the failed call and this one, including building `where`.
void ThrowErrno(const std::string& where) {
  ThrowSystemError(std::error_code(errno, std::generic_category()), where);
}

}  // namespace zelstat
