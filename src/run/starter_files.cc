/*
 * Collects candidate example directories from the program's own location and from paths fixed at
 * compile time, then loads the starter files from the first directory that yields the complete
 * set. Files from different directories are never mixed, and when no directory is complete the
 * bytes come from the program itself.
 */
#include "run/starter_files.h"

#include <optional>

#include "base/file_io.h"
#include "base/platform.h"

namespace zelstat {

std::vector<std::filesystem::path> StarterDirectories() {
  std::vector<std::filesystem::path> directories;
  const std::filesystem::path program = ExecutablePath();
  // With an empty program path, both entries would turn into paths relative to the current
  // directory, so they are left out.
  if (!program.empty()) {
    const std::filesystem::path beside = program.parent_path();
    directories.push_back(beside / "examples" / "server");
    directories.push_back(beside.parent_path() / "share" / "zelstat" / "examples" / "server");
  }
#ifdef ZELSTAT_INSTALLED_EXAMPLES
  directories.emplace_back(ZELSTAT_INSTALLED_EXAMPLES);
#endif
#ifdef ZELSTAT_SOURCE_EXAMPLES
  directories.emplace_back(ZELSTAT_SOURCE_EXAMPLES);
#endif
  return directories;
}

StarterFiles FindStarterFiles(const std::vector<std::filesystem::path>& directories) {
  for (const std::filesystem::path& directory : directories) {
    StarterFiles found{directory, {}};
    for (const char* name : kStarterFileNames) {
      std::error_code error;
      // The error_code overload makes a missing directory count as "not a file" instead of
      // throwing.
      if (!std::filesystem::is_regular_file(directory / name, error)) break;
      std::optional<std::string> bytes = ReadFileQuietly(directory / name);
      if (!bytes) break;
      found.files.push_back({name, std::move(*bytes)});
    }
    // A break above leaves the list short, so its length tells whether the set is complete; a
    // partial set is dropped with `found`.
    if (found.files.size() == std::size(kStarterFileNames)) return found;
  }
  StarterFiles builtin;
  for (const BuiltinFile& file : BuiltinStarterFiles())
    builtin.files.push_back({file.name, std::string(file.bytes)});
  return builtin;
}

}  // namespace zelstat
