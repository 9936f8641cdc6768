#include <io.h>
#include <windows.h>

#include "base/platform.h"

namespace zelstat {

bool StdoutIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

bool SyncToDisk(std::FILE* file) { return _commit(_fileno(file)) == 0; }

void PrepareProcess() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode))
    SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

}  // namespace zelstat
