#include <io.h>
#include <windows.h>

#include <atomic>
#include <csignal>
#include <string>

#include "base/error.h"
#include "base/platform.h"

namespace zelstat {

namespace {

volatile std::sig_atomic_t g_signal = 0;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      g_signal = SIGINT;
      return TRUE;
    case CTRL_CLOSE_EVENT:
      g_signal = SIGTERM;
      return TRUE;
    default:
      return FALSE;
  }
}

class WindowsLock : public DirectoryLock {
 public:
  explicit WindowsLock(HANDLE handle) : handle_(handle) {}
  // The file was opened to be deleted on close.
  ~WindowsLock() override { CloseHandle(handle_); }

 private:
  HANDLE handle_;
};

}  // namespace

bool StdoutIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

bool SyncToDisk(std::FILE* file) { return _commit(_fileno(file)) == 0; }

bool StartWriteback(std::FILE* file) { return _commit(_fileno(file)) == 0; }

bool FinishWriteback(const std::filesystem::path&) { return true; }

bool SyncDirectory(const std::filesystem::path&) {
  // Files are forced to disk one by one on Windows; directory entries are
  // written through by the file system.
  return true;
}

void PrepareProcess() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode))
    SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int InterruptionSignal() { return g_signal; }

void StopIfInterrupted() {
  if (g_signal != 0) throw Interruption(g_signal);
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "Ctrl-C";
    case SIGTERM:
      return "console closed";
    default:
      return "signal";
  }
}

std::unique_ptr<DirectoryLock> LockDirectory(const std::filesystem::path& dir,
                                             const std::string& name) {
  const std::wstring path = (dir / name).wstring();
  // No sharing: a second run's open fails while the first holds the file.
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return nullptr;
    throw RunError(kPermissionDenied, name);
  }
  OVERLAPPED overlapped{};
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                  &overlapped)) {
    CloseHandle(handle);
    return nullptr;
  }
  return std::make_unique<WindowsLock>(handle);
}

}  // namespace zelstat
