// The files a new statistics directory starts from: the example page header
// ZELHEAD.DAT, the example footer ZELFOOT.DAT and the pages' script
// zelstat.js. An installed zelstat finds them in its example server
// directory (the .deb's /usr/share/zelstat/examples/server, the Windows
// folder's examples\server beside zelstat.exe, a source tree's
// examples/server); a copy built into the program stands in when none is
// found.
#ifndef ZELSTAT_RUN_STARTER_FILES_H_
#define ZELSTAT_RUN_STARTER_FILES_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/server_files.h"

namespace zelstat {

// The names of the starter files, as they stand in the example directory.
inline constexpr const char* kStarterFileNames[] = {kHeaderTemplate, kFooterTemplate, kPagesScript};

struct StarterFile {
  std::string name;
  std::string bytes;
};

// Where the starter files came from and what they hold.
struct StarterFiles {
  std::filesystem::path directory;  // empty for the copy built into the program
  std::vector<StarterFile> files;   // in the order of kStarterFileNames
};

// The directories an example server directory may be in, in the order they
// are looked at: beside the program (examples/server), the installed data
// directory relative to the program (../share/zelstat/examples/server), the
// data directory this build installs to, and the source tree it was built
// from.
std::vector<std::filesystem::path> StarterDirectories();

// The starter files of the first directory of `directories` that holds all
// of them, else the built-in copy. A file that cannot be read makes its
// directory count as not holding it.
StarterFiles FindStarterFiles(const std::vector<std::filesystem::path>& directories);

// The copy built into the program (made from examples/server at build time).
struct BuiltinFile {
  const char* name;
  std::string_view bytes;
};
std::vector<BuiltinFile> BuiltinStarterFiles();

}  // namespace zelstat

#endif  // ZELSTAT_RUN_STARTER_FILES_H_
