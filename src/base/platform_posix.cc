#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <pwd.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/statfs.h>
#include <sys/utsname.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include "base/error.h"
#include "base/platform.h"

namespace zelstat {

namespace {

volatile std::sig_atomic_t g_signal = 0;

extern "C" void OnSignal(int signal) { g_signal = signal; }

class PosixLock : public DirectoryLock {
 public:
  PosixLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixLock() override { Release(); }

  std::string Release() override {
    if (fd_ < 0) return "";
    // Removed while still held, so no other run can take a lock on a file
    // that is about to vanish without noticing (it checks the name again).
    std::string failure;
    if (unlink(path_.c_str()) != 0 && errno != ENOENT)
      failure = std::error_code(errno, std::generic_category()).message();
    close(fd_);
    fd_ = -1;
    return failure;
  }

 private:
  int fd_;
  std::string path_;
};

// A file held under a lease by another program (a file server) is opened
// once the lease is given up, which the kernel forces after its lease-break
// time (45 seconds by default); the open is tried again at this interval
// until then, and a little longer.
constexpr auto kLeaseRetry = std::chrono::milliseconds(10);
constexpr auto kLeaseWait = std::chrono::seconds(60);

// open() with O_NONBLOCK in `flags`, which never waits: not for a FIFO's
// other end, nor for a lease, which is waited for here in short steps so
// that a signal can stop the run meanwhile.
int OpenWithoutWaiting(const std::filesystem::path& path, int flags, mode_t mode = 0) {
  const auto give_up = std::chrono::steady_clock::now() + kLeaseWait;
  for (;;) {
    const int fd = open(path.c_str(), flags, mode);
    if (fd >= 0 || errno != EWOULDBLOCK || std::chrono::steady_clock::now() > give_up) return fd;
    StopIfInterrupted();
    std::this_thread::sleep_for(kLeaseRetry);
    StopIfInterrupted();
  }
}

// Turns the descriptor `fd`, opened with O_NONBLOCK, into a stream that
// blocks as a file's does. Closes `fd` on failure.
std::FILE* StreamOf(int fd, const char* mode) {
  const int flags = fcntl(fd, F_GETFL);
  std::FILE* file = nullptr;
  if (flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) file = fdopen(fd, mode);
  if (file == nullptr) {
    const int saved = errno;
    close(fd);
    errno = saved;
  }
  return file;
}

}  // namespace

// The stamp of the file `info` describes (platform.h).
void TakeStamp(const struct stat& info, FileStamp& stamp) {
  stamp.file_id = static_cast<std::uint64_t>(info.st_ino);
  stamp.size = static_cast<std::uintmax_t>(info.st_size);
#ifdef __APPLE__
  const struct timespec modified = info.st_mtimespec, changed = info.st_ctimespec;
#else
  const struct timespec modified = info.st_mtim, changed = info.st_ctim;
#endif
  stamp.modified_ns = static_cast<std::int64_t>(modified.tv_sec) * 1000000000 + modified.tv_nsec;
  stamp.changed_ns = static_cast<std::int64_t>(changed.tv_sec) * 1000000000 + changed.tv_nsec;
}

// Opens `path` for reading without waiting on it (O_NONBLOCK stays set) and
// keeps it only when it is a regular file: -1 with `not_regular` set (errno
// EACCES) for anything else, -1 with errno for a failure. `size` gets the
// file's size, and `stamp`, when given, its stamp.
int OpenRegularFile(const std::filesystem::path& path, bool& not_regular, std::uintmax_t& size,
                    FileStamp* stamp = nullptr) {
  const int fd = OpenWithoutWaiting(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0) {
    const int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    not_regular = true;
    errno = EACCES;
    return -1;
  }
  size = static_cast<std::uintmax_t>(info.st_size);
  if (stamp != nullptr) TakeStamp(info, *stamp);
  return fd;
}

OpenedFile OpenFileToRead(const std::filesystem::path& path) {
  OpenedFile opened;
  const int fd = OpenRegularFile(path, opened.not_regular, opened.size);
  if (fd >= 0) opened.file = StreamOf(fd, "rb");
  return opened;
}

void SetPublishedMode(const std::filesystem::path& path, const std::filesystem::path& replaced) {
  struct stat info;
  mode_t mode = 0644;
  if (lstat(replaced.c_str(), &info) == 0 && S_ISREG(info.st_mode)) mode = info.st_mode & 07777;
  chmod(path.c_str(), mode);
}

OpenedFile CreateOwnFile(const std::filesystem::path& path) {
  OpenedFile opened;
  // Each round removes one link that stands at the name; one that another
  // program keeps putting back ends the attempts with ELOOP.
  for (int round = 0; round < 8; ++round) {
    const int fd =
        OpenWithoutWaiting(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0 && (errno == EISDIR || errno == ENXIO)) {  // ENXIO: a FIFO nobody reads
      opened.not_regular = true;
      errno = EACCES;
      return opened;
    }
    if (fd < 0 && errno != ELOOP) return opened;
    if (fd >= 0) {
      struct stat info;
      if (fstat(fd, &info) != 0) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return opened;
      }
      if (!S_ISREG(info.st_mode)) {
        close(fd);
        opened.not_regular = true;
        errno = EACCES;
        return opened;
      }
      if (info.st_nlink <= 1) {
        // Only a file that holds something is cut: cutting a file to zero
        // makes ext4 start writing it out when it is closed (it takes that
        // for a file rewritten in place), and the scratch file zel.tmp,
        // as large as the log and removed at the end of the run, would
        // then be written to the disk for nothing.
        if (info.st_size > 0 && ftruncate(fd, 0) != 0) {
          const int saved = errno;
          close(fd);
          errno = saved;
          return opened;
        }
        opened.file = StreamOf(fd, "wb");
        return opened;
      }
      close(fd);  // a second name of a file kept elsewhere: replaced like a link
    }
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return opened;
  }
  errno = ELOOP;
  return opened;
}

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

std::tm LocalTime(std::time_t seconds) {
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

unsigned AvailableProcessors() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

bool StampOfFile(const std::filesystem::path& path, FileStamp& stamp) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  TakeStamp(info, stamp);
  return true;
}

OpenedDirectory::OpenedDirectory(std::filesystem::path dir) : dir_(std::move(dir)) {
  handle_ = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

OpenedDirectory::~OpenedDirectory() {
  if (handle_ >= 0) close(handle_);
}

bool OpenedDirectory::StampOf(const std::string& name, FileStamp& stamp) const {
  if (handle_ < 0) return StampOfFile(dir_ / name, stamp);
  struct stat info;
  if (fstatat(handle_, name.c_str(), &info, 0) != 0 || !S_ISREG(info.st_mode)) return false;
  TakeStamp(info, stamp);
  return true;
}

bool ReadFileBytes(const std::filesystem::path& path, std::string& bytes, std::uintmax_t limit,
                   ReadRefusal& refusal, FileStamp* stamp) {
  std::uintmax_t size = 0;
  const int fd = OpenRegularFile(path, refusal.not_regular, size, stamp);
  if (fd < 0) return false;
  if (size > limit) {
    close(fd);
    refusal.too_large = true;
    errno = EACCES;
    return false;
  }
  bytes.resize(4096);
  size_t got = 0;
  for (;;) {
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      close(fd);
      errno = saved;
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
    if (got == bytes.size()) bytes.resize(2 * bytes.size());
  }
  close(fd);
  bytes.resize(got);
  return true;
}

std::error_code ReadDirectoryNames(const std::filesystem::path& dir,
                                   const std::function<void(const std::string&)>& entry) {
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return std::error_code(errno, std::generic_category());
  std::string name;
  for (;;) {
    errno = 0;
    const struct dirent* found = readdir(listing);
    if (found == nullptr) break;
    const char* text = found->d_name;
    if (text[0] == '.' && (text[1] == '\0' || (text[1] == '.' && text[2] == '\0'))) continue;
    name.assign(text);
    entry(name);
  }
  const int failure = errno;
  closedir(listing);
  return failure == 0 ? std::error_code() : std::error_code(failure, std::generic_category());
}

void ReturnFreedMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

bool SyncToDisk(std::FILE* file) { return fsync(fileno(file)) == 0; }

bool StartWriteback(std::FILE* file) {
#ifdef __linux__
  return sync_file_range(fileno(file), 0, 0, SYNC_FILE_RANGE_WRITE) == 0;
#else
  return fsync(fileno(file)) == 0;
#endif
}

#ifdef __linux__
namespace {

class DescriptorWriteback : public WritebackStarter {
 public:
  explicit DescriptorWriteback(int fd) : fd_(fd) {}
  ~DescriptorWriteback() override { close(fd_); }
  bool Start(std::uintmax_t offset, std::uintmax_t length) override {
    return sync_file_range(fd_, static_cast<off64_t>(offset), static_cast<off64_t>(length),
                           SYNC_FILE_RANGE_WRITE) == 0;
  }

 private:
  const int fd_;
};

}  // namespace

std::unique_ptr<WritebackStarter> OpenWritebackStarter(std::FILE* file) {
  const int fd = fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  return std::make_unique<DescriptorWriteback>(fd);
}
#else
std::unique_ptr<WritebackStarter> OpenWritebackStarter(std::FILE*) { return nullptr; }
#endif

bool ForceContents(std::FILE* file) {
#if defined(__linux__) || defined(_POSIX_SYNCHRONIZED_IO)
  return fdatasync(fileno(file)) == 0;
#else
  return fsync(fileno(file)) == 0;
#endif
}

bool LookAtFile(const std::filesystem::path& path, FileFacts& facts) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  facts.size = static_cast<std::uintmax_t>(info.st_size);
  facts.links = static_cast<std::uintmax_t>(info.st_nlink);
  return true;
}

bool MayWriteFile(const std::filesystem::path& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) return false;
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
    return access(dir.c_str(), W_OK | X_OK) == 0;
  }
  if (S_ISLNK(info.st_mode)) {
    errno = ELOOP;  // a link: never written through
    return false;
  }
  if (!S_ISREG(info.st_mode) || (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    errno = EACCES;
    return false;
  }
  return access(path.c_str(), W_OK) == 0;
}

bool SeekFile(std::FILE* file, std::uintmax_t offset) {
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool CutFile(std::FILE* file, std::uintmax_t size) {
  return std::fflush(file) == 0 && ftruncate(fileno(file), static_cast<off_t>(size)) == 0;
}

bool SyncDirectory(const std::filesystem::path& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  const int saved = errno;
  close(fd);
  errno = saved;
  return ok;
}

#ifdef __linux__
namespace {

class LinuxFileSystemSync : public FileSystemSync {
 public:
  explicit LinuxFileSystemSync(int fd) : fd_(fd) {}
  ~LinuxFileSystemSync() override { close(fd_); }
  LinuxFileSystemSync(const LinuxFileSystemSync&) = delete;
  LinuxFileSystemSync& operator=(const LinuxFileSystemSync&) = delete;
  bool Force() override { return syncfs(fd_) == 0; }

 private:
  int fd_;  // the directory, opened before the writes: syncfs reports their failures since
};

// Whether the running kernel's syncfs reports a failed writing-back of any
// file of the file system since the descriptor was opened: Linux 5.8 and
// later (the release "5.8.0-..." or higher); before, it fails only for a
// bad descriptor and a failing disk goes unnoticed.
bool SyncfsReportsWritebackErrors() {
  struct utsname system;
  if (uname(&system) != 0) return false;
  char* rest = nullptr;
  const long major = std::strtol(system.release, &rest, 10);
  if (rest == system.release || *rest != '.') return false;
  const char* minor_text = rest + 1;
  const long minor = std::strtol(minor_text, &rest, 10);
  if (rest == minor_text) return false;
  return major > 5 || (major == 5 && minor >= 8);
}

// Whether the file system of the open `fd` is a local one whose syncfs
// forces every file's data, size and name as each file's fsync would.
bool ForcesFullyWithSyncfs(int fd) {
  struct statfs facts;
  if (fstatfs(fd, &facts) != 0) return false;
  switch (static_cast<unsigned long>(facts.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // XFS
    case 0x9123683EUL:  // Btrfs
    case 0xF2F52010UL:  // F2FS
    case 0x01021994UL:  // tmpfs (nothing reaches a disk, either way)
      return true;
    default:
      return false;
  }
}

}  // namespace

std::unique_ptr<FileSystemSync> OpenFileSystemSync(const std::filesystem::path& dir) {
  static const bool reports_errors = SyncfsReportsWritebackErrors();
  if (!reports_errors) return nullptr;
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (!ForcesFullyWithSyncfs(fd)) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<LinuxFileSystemSync>(fd);
}

std::optional<std::uintmax_t> UnwrittenBytesOfSystem() {
  const int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text(16384, '\0');
  size_t got = 0;
  for (;;) {
    const ssize_t n = read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    if (got == text.size()) break;
  }
  close(fd);
  text.resize(got);
  // A line "Dirty:     123456 kB".
  const size_t at = text.find("\nDirty:");
  if (at == std::string::npos) return std::nullopt;
  const char* number = text.c_str() + at + 7;
  char* end = nullptr;
  const unsigned long long kilobytes = std::strtoull(number, &end, 10);
  if (end == number) return std::nullopt;
  return static_cast<std::uintmax_t>(kilobytes) * 1024;
}
#else
std::unique_ptr<FileSystemSync> OpenFileSystemSync(const std::filesystem::path&) { return nullptr; }

std::optional<std::uintmax_t> UnwrittenBytesOfSystem() { return std::nullopt; }
#endif

void PrepareProcess() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
#ifdef __GLIBC__
  // Blocks of 128 kB and more (the pages' pieces, the record index, the
  // read buffers) are mapped apart and go back to the system when freed.
  // Left to itself the allocator raises that bound to the largest block
  // freed so far, and the blocks after it stay in the arenas of the threads
  // that made them, which with a run's many threads raised its peak on a
  // large database by tens of megabytes (bench/results.md, "One new game
  // near its floor").
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

void StopIfInterrupted() {
  if (g_signal != 0) throw Interruption(g_signal);
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal";
  }
}

std::unique_ptr<DirectoryLock> LockDirectory(const std::filesystem::path& dir,
                                             const std::string& name) {
  const std::string path = (dir / name).string();
  for (int links = 0;;) {
    const int fd =
        OpenWithoutWaiting(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0 && errno == ELOOP && ++links < 8) {
      // A symbolic link in the lock's place: removed, and the lock file made
      // anew, so that nothing is created where it led.
      if (unlink(path.c_str()) != 0 && errno != ENOENT) ThrowErrno(name);
      continue;
    }
    // No directory to make the lock in (it vanished): a path error.
    if (fd < 0 && errno == ENOENT) errno = ENOTDIR;
    if (fd < 0) ThrowErrno(name);
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      close(fd);
      ThrowNotRegularFile(name);
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int saved = errno;
      close(fd);
      if (saved == EWOULDBLOCK) return nullptr;
      errno = saved;
      ThrowErrno(name);
    }
    // The holder before us may have removed the file between our open and
    // our lock: then the lock is on a vanished file and we try again.
    struct stat held {
    }, named{};
    if (fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev)
      return std::make_unique<PosixLock>(fd, path);
    close(fd);
  }
}

std::filesystem::path ExecutablePath() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

namespace {

std::string NameOfUser(uid_t uid) {
  const passwd* entry = getpwuid(uid);
  if (entry != nullptr && entry->pw_name != nullptr) return entry->pw_name;
  return "uid " + std::to_string(uid);
}

}  // namespace

std::string UserName() { return NameOfUser(geteuid()); }

std::string OwnerName(const std::filesystem::path& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return "";
  return NameOfUser(info.st_uid);
}

bool BelongsToRoot(const std::filesystem::path& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && info.st_uid == 0;
}

std::string GroupName(const std::filesystem::path& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return "";
  const group* entry = getgrgid(info.st_gid);
  if (entry != nullptr && entry->gr_name != nullptr) return entry->gr_name;
  return "gid " + std::to_string(info.st_gid);
}

bool MayWrite(const std::filesystem::path& path) { return access(path.c_str(), W_OK) == 0; }

bool MayReach(const std::filesystem::path& path) { return access(path.c_str(), X_OK) == 0; }

bool MayList(const std::filesystem::path& path) { return access(path.c_str(), R_OK | X_OK) == 0; }
OwnerSwitch BecomeOwnerOf(const std::filesystem::path& dir) {
  OwnerSwitch result;
  struct stat info;
  if (geteuid() != 0 || stat(dir.c_str(), &info) != 0 || info.st_uid == 0) return result;
  result.user = NameOfUser(info.st_uid);
  const group* entry = getgrgid(info.st_gid);
  result.group = entry != nullptr && entry->gr_name != nullptr
                     ? std::string(entry->gr_name)
                     : "gid " + std::to_string(info.st_gid);
  // The groups first: once the user id is the owner's, they can no longer
  // be changed.
  const passwd* owner = getpwuid(info.st_uid);
  const bool groups = owner != nullptr && owner->pw_name != nullptr
                          ? initgroups(owner->pw_name, info.st_gid) == 0
                          : setgroups(1, &info.st_gid) == 0;
  if (!groups || setgid(info.st_gid) != 0 || setuid(info.st_uid) != 0) {
    result.failure = std::error_code(errno, std::generic_category());
    return result;
  }
  // No way back: a process that could become root again did not drop.
  if (setuid(0) == 0 || geteuid() != info.st_uid) {
    result.failure = std::make_error_code(std::errc::operation_not_permitted);
    return result;
  }
  result.switched = true;
  return result;
}

void UseBinaryStdout() {}

}  // namespace zelstat
