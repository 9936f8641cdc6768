// Helpers of the end-to-end tests: a scratch directory per test, running the
// built program in it the way an operator would (no arguments, standard
// input from /dev/null, screen and diagnostics captured into files outside
// the directory the program works in), and reading the directory back.
//
// POSIX only: the program is started through the shell with std::system.
#ifndef ZELSTAT_TESTS_PROGRAM_RUN_H_
#define ZELSTAT_TESTS_PROGRAM_RUN_H_

#include <sys/wait.h>
#include <unistd.h>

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
#include "base/log_position.h"
#include "base/server_files.h"
#include "base/number_text.h"

namespace zelstat_test {

namespace fs = std::filesystem;

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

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

// A fresh directory under the system's temporary directory, removed with
// everything in it when the test ends. The program runs in run(); its
// captured output lands beside it in root().
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "zelstat-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    fs::create_directory(run());
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const fs::path& root() const { return root_; }
  fs::path run() const { return root_ / "run"; }

  // Writes the file `name` of the run directory.
  void Put(const std::string& name, std::string_view bytes) const {
    WriteBytes(run() / name, bytes);
  }

  // Copies the tree `from` into the run directory, made writable as a
  // checked-out copy would be.
  void CopyIn(const fs::path& from) const {
    fs::copy(from, run(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    for (const auto& entry : fs::recursive_directory_iterator(run()))
      fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write,
                      fs::perm_options::add);
  }

 private:
  fs::path root_;
};

struct ProgramRun {
  int status = -1;      // the exit status, -1 when the program did not exit
  std::string screen;   // standard output
  std::string errors;   // standard error
};

// Runs the program in dir.run() with the shell words `arguments` and the
// shell assignments `environment` (such as "NO_COLOR=1") put before it.
inline ProgramRun RunProgram(const ScratchDir& dir, const std::string& arguments = "",
                             const std::string& environment = "") {
  const fs::path out = dir.root() / "stdout";
  const fs::path err = dir.root() / "stderr";
  const std::string command = "cd " + ShellQuoted(dir.run().string()) + " && " + environment +
                              (environment.empty() ? "" : " ") + ShellQuoted(ZELSTAT_BINARY) +
                              (arguments.empty() ? "" : " ") + arguments + " </dev/null >" +
                              ShellQuoted(out.string()) + " 2>" + ShellQuoted(err.string());
  ProgramRun result;
  const int raw = std::system(command.c_str());
  if (raw != -1 && WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  result.screen = ReadBytes(out);
  result.errors = ReadBytes(err);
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

// Every entry of `dir` (hidden ones included) by its name, with the bytes of
// the regular files; a directory shows as "<directory>".
inline std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    files[name] = entry.is_regular_file() ? ReadBytes(entry.path()) : "<directory>";
  }
  return files;
}

// The name of the entry of `dir` that `name` reaches without regard to
// letter case, or "" when there is none.
inline std::string EntryNamed(const fs::path& dir, std::string_view name) {
  const std::string wanted = zelstat::UpperCase(name);
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string found = entry.path().filename().string();
    if (zelstat::UpperCase(found) == wanted) return found;
  }
  return "";
}

// The record number of a player record file name ("17.DAT" gives 17), or 0
// for any other name.
inline long RecordNumber(const std::string& name) {
  const std::string upper = zelstat::UpperCase(name);
  const size_t dot = upper.find('.');
  if (dot == 0 || dot == std::string::npos || upper.substr(dot) != ".DAT") return 0;
  for (size_t i = 0; i < dot; ++i)
    if (upper[i] < '0' || upper[i] > '9') return 0;
  if (upper[0] == '0' || dot > 9) return 0;
  return std::stol(upper.substr(0, dot));
}

// The database of a finished run holds together: GAME.DAT's players count is
// a whole number N, and the player record files are exactly 1.DAT to N.DAT.
// Returns "" when it does, else what is wrong.
inline std::string DatabaseFault(const fs::path& dir) {
  const std::string game = EntryNamed(dir, "GAME.DAT");
  if (game.empty()) return "GAME.DAT is missing";
  const std::string bytes = ReadBytes(dir / game);
  std::string first = bytes.substr(0, bytes.find_first_of("\r\n"));
  const size_t begin = first.find_first_not_of(' ');
  const size_t end = first.find_last_not_of(' ');
  first = begin == std::string::npos ? "" : first.substr(begin, end - begin + 1);
  const double players = zelstat::ReadNumber(first);
  if (players < 0 || players != static_cast<long>(players))
    return "GAME.DAT line 1 \"" + first + "\" is not a players count";
  const long count = static_cast<long>(players);
  std::map<long, std::string> records;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (const long number = RecordNumber(name); number > 0) records[number] = name;
  }
  std::string fault;
  for (long i = 1; i <= count; ++i)
    if (records.count(i) == 0) fault += " " + std::to_string(i) + ".DAT is missing;";
  for (const auto& [number, name] : records)
    if (number > count) fault += " " + name + " is beyond the players count;";
  if (!fault.empty())
    fault = "GAME.DAT counts " + std::to_string(count) + " players, but" + fault;
  return fault;
}

// What is wrong with the position record ZELPOS.DAT of `dir`, or "" when it
// names the GAME.DAT there and a part of ZEL.LOG there (the log's first
// bytes, by their digest) that ends just after a line end.
inline std::string PositionFault(const fs::path& dir) {
  const std::string name = EntryNamed(dir, zelstat::kPositionFile);
  if (name.empty()) return "ZELPOS.DAT is missing";
  const std::optional<zelstat::LogPosition> position =
      zelstat::ParseLogPosition(ReadBytes(dir / name));
  if (!position) return "ZELPOS.DAT is not a position record";
  const std::string game = EntryNamed(dir, "GAME.DAT");
  if (game.empty() || zelstat::DigestOf(ReadBytes(dir / game)) != position->totals)
    return "ZELPOS.DAT does not name the GAME.DAT of the directory";
  const std::string log_name = EntryNamed(dir, "ZEL.LOG");
  const std::string log = log_name.empty() ? "" : ReadBytes(dir / log_name);
  const std::uintmax_t length = position->counted.length;
  if (length > log.size()) return "ZELPOS.DAT counts beyond the end of ZEL.LOG";
  if (zelstat::DigestOf(std::string_view(log).substr(0, length)) != position->counted.digest)
    return "ZELPOS.DAT does not name the first " + std::to_string(length) + " bytes of ZEL.LOG";
  if (length > 0 && log[length - 1] != '\n') return "ZELPOS.DAT counts to inside a line";
  return "";
}

}  // namespace zelstat_test

#endif  // ZELSTAT_TESTS_PROGRAM_RUN_H_
