// The built-in command interpreter. The run gives it exactly four command
// lines: "dir /b *.* > zel.chk", "del data.tmp", "if exist data.tmp del
// data.tmp" and "if exist zel.tmp del zel.tmp". It carries them out itself;
// no other program is started. As with any command interpreter the outcome is
// not looked at: what a command could not do is reported as one line on
// standard error and the run goes on. The one exception is the output of a
// redirection ("> zel.chk"), which the run reads next: a listing that could
// not be written whole (a full disk) would tell of files as missing that are
// there, so that failure is raised as the run's error.
#ifndef ZELSTAT_SERVER_SHELL_H_
#define ZELSTAT_SERVER_SHELL_H_

#include <string_view>

#include "base/folder.h"

namespace zelstat {

// The longest command line the interpreter accepts.
inline constexpr size_t kMaxCommandLine = 124;

// Runs `command_line` in `folder`. Raises error 5 for a command line longer
// than 124 bytes and the error of a failed write of a redirection's file
// (61 for a full disk); every other failure goes to standard error only.
void RunCommand(Folder& folder, std::string_view command_line);

// Runs `command_line` as RunCommand does and gives, for a listing into a
// file ("dir /b *.* > zel.chk"), the bytes it wrote there: what a reading of
// that file gives, without reading it back. Empty for any other command.
std::string RunCommandForOutput(Folder& folder, std::string_view command_line);

}  // namespace zelstat

#endif  // ZELSTAT_SERVER_SHELL_H_
