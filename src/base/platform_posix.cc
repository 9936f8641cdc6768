#include <csignal>

#include <unistd.h>

#include "base/platform.h"

namespace zelstat {

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool SyncToDisk(std::FILE* file) { return fsync(fileno(file)) == 0; }

void PrepareProcess() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace zelstat
