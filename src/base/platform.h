// The few services that differ between operating systems. Each platform has
// one file implementing them (platform_posix.cc, platform_win32.cc).
#ifndef ZELSTAT_BASE_PLATFORM_H_
#define ZELSTAT_BASE_PLATFORM_H_

#include <cstdio>

namespace zelstat {

// True when standard output is a terminal the screen can be drawn on.
bool StdoutIsTerminal();

// Forces the written contents of `file` to the disk. Returns false on failure
// (errno tells why).
bool SyncToDisk(std::FILE* file);

// Prepares the process for a run: a file-size limit then fails the write
// with an error instead of killing the process, and the terminal accepts
// escape sequences where that must be switched on.
void PrepareProcess();

}  // namespace zelstat

#endif  // ZELSTAT_BASE_PLATFORM_H_
