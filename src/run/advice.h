// What the operator can do about a failure: the advice the error line of a
// command adds after its explanation, and the notes after a required-file
// check that found files missing. The advice reads what it needs of the
// directory without raising an error (run/notes.h).
#ifndef ZELSTAT_RUN_ADVICE_H_
#define ZELSTAT_RUN_ADVICE_H_

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "base/error.h"
#include "base/folder.h"
#include "extract/extraction.h"

namespace zelstat {

// A directory as the messages name it: absolute, without "." parts or a
// separator at its end.
std::string ShownPath(const std::filesystem::path& dir);

// `text` as one word for a POSIX shell (quoted when it needs to be).
std::string ShellWord(const std::string& text);

// What the error line of `error` adds after "zelstat: <message> (<file>)",
// starting with ": ", or "" when there is nothing to add: what to do about a
// GAME.DAT too short to read (the CR LF rule, zelstat --init), a template or
// record that ends early, and, for an access error, which user could not get
// at which file and why.
std::string ErrorAdvice(const RunFailure& error, const std::filesystem::path& dir);

// Whether the log the settings name (log=) can be read.
enum class NamedLogState { kReadable, kMissing, kUnreadable };
NamedLogState NamedLogStateOf(const ServerLog& log);

// After the required-file check failed: which files were looked for in
// which directory, and how to get the missing ones; for a log the settings
// name (`setting`, the log= value), where it was looked for.
void ExplainMissingFiles(const Folder& folder, const ServerLog& log, const std::string& setting,
                         std::ostream& notes);

// Where ZEL.LOG points when it is a symbolic link to nothing (the moment
// after a rotation, before the server writes its new log); nothing else.
std::optional<std::filesystem::path> DanglingLogLink(const Folder& folder);

}  // namespace zelstat

#endif  // ZELSTAT_RUN_ADVICE_H_
