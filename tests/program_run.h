// Helpers of the end-to-end tests: a scratch directory per test, running the
// built program in it the way an operator would (no arguments, standard
// input from /dev/null, screen and diagnostics captured into files outside
// the directory the program works in), and reading the directory back.
//
// POSIX only: the program is started through the shell with std::system.
#ifndef ZELSTAT_TESTS_PROGRAM_RUN_H_
#define ZELSTAT_TESTS_PROGRAM_RUN_H_

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/folder.h"
#include "base/hash.h"
#include "base/server_files.h"
#include "database_check.h"
#include "hang_bound.h"
#include "scratch_dir.h"
#include "server/log_position.h"
#include "server/number_text.h"

namespace zelstat_test {

namespace fs = std::filesystem;

// `text` as one word for the shell.
inline std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The lines of `text`, split at LF (a last line without LF counts too).
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct ProgramRun {
  int status = -1;     // the exit status, -1 when the program did not exit
  std::string screen;  // standard output
  std::string errors;  // standard error
};

// The bound of one run of the program: a run that hangs (a thread waiting
// for a wake-up that never comes) is stopped there and fails its test at
// once, named, instead of holding the test until CTest's timeout. Every run
// of the tests takes well under a second.
inline constexpr int kProgramBoundSeconds = 2 * kHangBoundSeconds;

// Runs the program in dir.run() with the shell words `arguments` and the
// shell assignments `environment` (such as "NO_COLOR=1") put before it.
inline ProgramRun RunProgram(const ScratchDir& dir, const std::string& arguments = "",
                             const std::string& environment = "") {
  const std::string bound = "timeout -k 5 " + std::to_string(kProgramBoundSeconds) + " ";
  const fs::path out = dir.root() / "stdout";
  const fs::path err = dir.root() / "stderr";
  const std::string command = "cd " + ShellQuoted(dir.run().string()) + " && " + environment +
                              (environment.empty() ? "" : " ") + bound +
                              ShellQuoted(ZELSTAT_BINARY) + (arguments.empty() ? "" : " ") +
                              arguments + " </dev/null >" + ShellQuoted(out.string()) + " 2>" +
                              ShellQuoted(err.string());
  ProgramRun result;
  const int raw = std::system(command.c_str());
  if (raw != -1 && WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  result.screen = ReadBytes(out);
  result.errors = ReadBytes(err);
  // timeout's status for a run it stopped (124), or killed when the
  // program would not stop (128 + SIGKILL): the test ends there, named, as
  // the runs after it would wait as long again.
  if (result.status == 124 || result.status == 137) {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr, "HANG: %s: zelstat%s%s in %s did not finish within %d s\n",
                 test == nullptr ? "" : test->name(), arguments.empty() ? "" : " ",
                 arguments.c_str(), dir.run().string().c_str(), kProgramBoundSeconds);
    std::fflush(stderr);
    std::_Exit(3);
  }
  return result;
}

// An error line of standard error without the advice after it:
// "zelstat: File not found (7.DAT): ..." gives "zelstat: File not found (7.DAT)".
inline std::string WithoutAdvice(const std::string& line) {
  const size_t end = line.find("): ");
  return end == std::string::npos ? line : line.substr(0, end + 1);
}

// The lines of standard error that report an error ("zelstat: Disk full
// (zel.tmp)", "zelstat: interrupted by SIGTERM"), each followed by LF; the
// notes of a run that went through are left out.
inline std::string ErrorLines(const std::string& errors) {
  static const int kCodes[] = {5, 6, 7, 13, 14, 52, 53, 61, 62, 64, 67, 70, 75, 76};
  std::string found;
  for (const std::string& line : Lines(errors)) {
    bool error = line.rfind("zelstat: interrupted", 0) == 0;
    for (int code : kCodes)
      error = error ||
              line.rfind(std::string("zelstat: ") + zelstat::ErrorMessage(code) + " (", 0) == 0;
    if (error) found += line + "\n";
  }
  return found;
}

}  // namespace zelstat_test

#endif  // ZELSTAT_TESTS_PROGRAM_RUN_H_
