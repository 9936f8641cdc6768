#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "base/error.h"
#include "base/platform.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace zelstat {

namespace {

// Set by the console control handler, which Windows runs on a thread of its
// own.
std::atomic<int> g_signal{0};

// The console mode found at start, put back when the process ends.
HANDLE g_console = INVALID_HANDLE_VALUE;
DWORD g_console_mode = 0;

void RestoreConsoleMode() {
  if (g_console != INVALID_HANDLE_VALUE) SetConsoleMode(g_console, g_console_mode);
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      g_signal = SIGINT;
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Windows ends the process as soon as this handler returns. Waiting
      // here gives the run its grace period to reach a stopping point and
      // exit; the process's exit ends this thread too.
      g_signal = SIGTERM;
      Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

// errno for the Windows error `error`, so that failures are reported with
// the same codes as the C library's (see CodeForSystemError).
int ErrnoFor(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    default:
      return EACCES;
  }
}

class WindowsLock : public DirectoryLock {
 public:
  explicit WindowsLock(HANDLE handle) : handle_(handle) {}
  // The file was opened to be deleted on close, so closing removes it; when
  // the process dies, Windows closes the handle and removes it just the same.
  ~WindowsLock() override { CloseHandle(handle_); }

 private:
  HANDLE handle_;
};

// The handle under the stream `file`.
HANDLE HandleOf(std::FILE* file) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))); }

// Removes the symbolic link (or junction) standing at `path`, if one does;
// false when it cannot be removed (errno tells why).
bool RemoveLinkAt(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return true;
  const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? RemoveDirectoryW(path.c_str())
                                                                    : DeleteFileW(path.c_str());
  if (removed) return true;
  errno = ErrnoFor(GetLastError());
  return false;
}

}  // namespace

OpenedFile OpenFileToRead(const std::filesystem::path& path) {
  OpenedFile opened;
  std::FILE* file = _wfopen(path.wstring().c_str(), L"rb");
  if (file == nullptr) return opened;
  // A console, a pipe or a device ("CON", "\\.\pipe\..."): not a file.
  if (GetFileType(HandleOf(file)) != FILE_TYPE_DISK) {
    std::fclose(file);
    opened.not_regular = true;
    errno = EACCES;
    return opened;
  }
  const long long size = _filelengthi64(_fileno(file));
  opened.size = size > 0 ? static_cast<std::uintmax_t>(size) : 0;
  opened.file = file;
  return opened;
}

OpenedFile CreateOwnFile(const std::filesystem::path& path) {
  OpenedFile opened;
  const std::wstring wide = path.wstring();
  for (int round = 0; round < 8; ++round) {
    if (!RemoveLinkAt(wide)) return opened;
    // Opened without emptying it and without following a link that came
    // meanwhile: both are looked at first.
    HANDLE handle = CreateFileW(
        wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      errno = ErrnoFor(GetLastError());
      return opened;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      CloseHandle(handle);
      opened.not_regular = true;
      errno = EACCES;
      return opened;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || info.nNumberOfLinks > 1) {
      // A link, or a second name of a file kept elsewhere: this name is
      // made a file of its own.
      CloseHandle(handle);
      if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
          !DeleteFileW(wide.c_str())) {
        errno = ErrnoFor(GetLastError());
        return opened;
      }
      continue;
    }
    if (!SetEndOfFile(handle)) {  // the position is 0: this empties the file
      errno = ErrnoFor(GetLastError());
      CloseHandle(handle);
      return opened;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_WRONLY);
    if (fd == -1) {
      CloseHandle(handle);
      return opened;
    }
    opened.file = _fdopen(fd, "wb");
    if (opened.file == nullptr) _close(fd);
    return opened;
  }
  errno = EACCES;
  return opened;
}

namespace {

// A file time (100 ns since 1601) in nanoseconds since 1970.
std::int64_t NanosecondsOf(const FILETIME& time) {
  const std::int64_t ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  return (ticks - 116444736000000000LL) * 100;
}

}  // namespace

bool StampOfFile(const std::filesystem::path& path, FileStamp& stamp) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.wstring().c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
    return false;  // a link's attributes are its own, not those of the file it leads to
  stamp.file_id = 0;
  stamp.size = (static_cast<std::uintmax_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  stamp.modified_ns = NanosecondsOf(data.ftLastWriteTime);
  stamp.changed_ns = NanosecondsOf(data.ftCreationTime);
  return true;
}

// No handle is held: each file is looked at by its path.
OpenedDirectory::OpenedDirectory(std::filesystem::path dir) : dir_(std::move(dir)) {}

OpenedDirectory::~OpenedDirectory() = default;

bool OpenedDirectory::StampOf(const std::string& name, FileStamp& stamp) const {
  return StampOfFile(dir_ / name, stamp);
}

bool ReadFileBytes(const std::filesystem::path& path, std::string& bytes, std::uintmax_t limit,
                   ReadRefusal& refusal, FileStamp* stamp) {
  // The stamp is taken before the file is read: what is read is at least
  // as new as it.
  if (stamp != nullptr && !StampOfFile(path, *stamp)) *stamp = FileStamp{};
  const int fd = _wopen(path.c_str(), _O_RDONLY | _O_BINARY);
  if (fd < 0) return false;
  // A console, a pipe or a device: not a file.
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  const long long size = _filelengthi64(fd);
  if (GetFileType(handle) != FILE_TYPE_DISK || size < 0 ||
      static_cast<std::uintmax_t>(size) > limit) {
    refusal.not_regular = GetFileType(handle) != FILE_TYPE_DISK;
    refusal.too_large = !refusal.not_regular;
    _close(fd);
    errno = EACCES;
    return false;
  }
  bytes.resize(4096);
  size_t got = 0;
  for (;;) {
    const int n = _read(fd, bytes.data() + got, static_cast<unsigned>(bytes.size() - got));
    if (n < 0) {
      const int saved = errno;
      _close(fd);
      errno = saved;
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
    if (got == bytes.size()) bytes.resize(2 * bytes.size());
  }
  _close(fd);
  bytes.resize(got);
  return true;
}

std::tm LocalTime(std::time_t seconds) {
  std::tm local{};
  localtime_s(&local, &seconds);
  return local;
}

unsigned AvailableProcessors() {
  DWORD_PTR process = 0, system = 0;
  unsigned count = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
    for (; process != 0; process &= process - 1) ++count;
  return count > 0 ? count : 1;
}

bool StdoutIsTerminal() {
  // Only a console that takes escape sequences (PrepareProcess switches them
  // on where it can) is drawn on; a pipe, a file, the NUL device and an old
  // console get the plain final screen.
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0 &&
         (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

std::error_code ReadDirectoryNames(const std::filesystem::path& dir,
                                   const std::function<void(const std::string&)>& entry) {
  std::error_code error;
  std::filesystem::directory_iterator it(dir, error), end;
  if (error) return error;
  for (; it != end; it.increment(error)) {
    if (error) return error;
    entry(it->path().filename().string());
  }
  return error;
}

void ReturnFreedMemory() {}

bool SyncToDisk(std::FILE* file) { return _commit(_fileno(file)) == 0; }

// Windows has no writeback that can be started without waiting: the file is
// forced to the disk here, before it is closed.
bool StartWriteback(std::FILE* file) { return _commit(_fileno(file)) == 0; }

// There is no writing of a part of a file started without waiting: a page
// is forced whole by StartWriteback once it is written.
std::unique_ptr<WritebackStarter> OpenWritebackStarter(std::FILE*) { return nullptr; }

bool ForceContents(std::FILE*) { return true; }  // StartWriteback forced the file already

bool LookAtFile(const std::filesystem::path& path, FileFacts& facts) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.wstring().c_str(), GetFileExInfoStandard, &data)) return false;
  facts.size = (static_cast<std::uintmax_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  // The count of its names (hard links): asked of the file itself, which
  // is opened for no access, so that no other program's hold stands in the way.
  HANDLE handle =
      CreateFileW(path.wstring().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle, &info)) facts.links = info.nNumberOfLinks;
    CloseHandle(handle);
  }
  return true;
}

bool MayWriteFile(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.wstring().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    errno = ErrnoFor(error);
    return error == ERROR_FILE_NOT_FOUND;
  }
  if ((attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY |
                     FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
    errno = EACCES;
    return false;
  }
  return true;
}

bool SeekFile(std::FILE* file, std::uintmax_t offset) {
  return _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0;
}

bool CutFile(std::FILE* file, std::uintmax_t size) {
  return std::fflush(file) == 0 && _chsize_s(_fileno(file), static_cast<long long>(size)) == 0;
}

bool SyncDirectory(const std::filesystem::path& dir) {
  // NTFS writes new names and renames to its own journal. Flushing the
  // directory as well is done where the file system allows it; FAT and
  // network shares refuse it, and that is no reason to fail the run.
  HANDLE handle = CreateFileW(dir.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return true;
  FlushFileBuffers(handle);
  CloseHandle(handle);
  return true;
}

// Windows forces a volume whole only for administrators (FlushFileBuffers
// of the volume): each file is forced on its own, as it is written.
std::unique_ptr<FileSystemSync> OpenFileSystemSync(const std::filesystem::path&) { return nullptr; }

// Nothing forces a volume whole, so the others' unwritten data is not asked.
std::optional<std::uintmax_t> UnwrittenBytesOfSystem() { return std::nullopt; }

void PrepareProcess() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode) &&
      (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0 &&
      SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    g_console = out;
    g_console_mode = mode;
    std::atexit(RestoreConsoleMode);
  }
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void StopIfInterrupted() {
  if (g_signal != 0) throw Interruption(g_signal);
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "Ctrl-C";
    case SIGTERM:
      return "console close";
    default:
      return "signal";
  }
}

std::unique_ptr<DirectoryLock> LockDirectory(const std::filesystem::path& dir,
                                             const std::string& name) {
  const std::wstring path = (dir / name).wstring();
  // A link in the lock's place is removed, not followed.
  if (!RemoveLinkAt(path)) ThrowErrno(name);
  // No sharing: a second run's open fails while the first holds the file.
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0;; ++attempt) {
    handle = CreateFileW(
        path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) break;
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return nullptr;
    // A run that has just ended leaves its lock file pending deletion for a
    // moment, and opening it then is refused as access denied.
    if (error == ERROR_ACCESS_DENIED && attempt < 20) {
      Sleep(50);
      continue;
    }
    errno = ErrnoFor(error);
    ThrowErrno(name);
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    ThrowNotRegularFile(name);
  }
  OVERLAPPED overlapped{};
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                  &overlapped)) {
    CloseHandle(handle);
    return nullptr;
  }
  return std::make_unique<WindowsLock>(handle);
}

std::filesystem::path ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return std::filesystem::path(path);
    }
    path.resize(path.size() * 2);
  }
}

std::string UserName() {
  wchar_t name[257];
  DWORD size = 257;
  if (!GetUserNameW(name, &size) || size == 0) return "this user";
  return std::filesystem::path(std::wstring(name, size - 1)).string();
}

// Windows keeps owners in security descriptors; the messages do without.
std::string OwnerName(const std::filesystem::path&) { return ""; }
std::string GroupName(const std::filesystem::path&) { return ""; }
bool BelongsToRoot(const std::filesystem::path&) { return false; }

void SetPublishedMode(const std::filesystem::path&, const std::filesystem::path&) {}

// Windows files have no owner that a run could take on.
OwnerSwitch BecomeOwnerOf(const std::filesystem::path&) { return {}; }

bool MayWrite(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.wstring().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // The read-only mark means nothing on a directory.
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
         (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

// Windows tells a folder's access only by trying it.
bool MayReach(const std::filesystem::path& path) {
  return GetFileAttributesW(path.wstring().c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool MayList(const std::filesystem::path& path) { return MayReach(path); }

void UseBinaryStdout() {
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace zelstat
