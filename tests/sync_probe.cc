// A library the tests preload into the program (LD_PRELOAD) to watch and
// break the calls that force files to the disk (fsync and fdatasync;
// sync_file_range forces nothing a power cut keeps, so it is not one):
//
//   ZELSTAT_SYNC_LOG=<path>   each such call appends a line "<call> <file>"
//                             to <path>, the file named by its full path,
//                             and so does each removal of a file ("unlink")
//                             and each renaming ("rename", with the new name);
//   ZELSTAT_FAIL_SYNC=<name>  such calls on a file whose name (the last part
//                             of its path) is <name> fail with EIO, as a
//                             failing disk would make them;
//   ZELSTAT_FAIL_SYNC_SKIP=<n> the first <n> of those calls go through;
//   ZELSTAT_FAIL_WRITEBACK=<name> each start of the write-back of a file of
//                             that name (sync_file_range) fails with EIO.
//
// A syncfs, which forces the whole file system, is logged as "syncfs" with
// the file it was given (the directory), and fails as ZELSTAT_FAIL_SYNC
// says for that file. What the program learns of the system before it
// forces the file system once can be made up too:
//
//   ZELSTAT_KERNEL_RELEASE=<text> uname tells this release ("5.7.19");
//   ZELSTAT_FILE_SYSTEM_TYPE=<hex> fstatfs tells this file system type
//                             (ef53 for ext4, 65735546 for FUSE);
//   ZELSTAT_MEMINFO=<path>    opening /proc/meminfo opens <path> instead.
//
// So a test can check that each file of a commit reaches the disk before the
// journal goes, and what a commit that fails part-way leaves.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The path of the open file `fd`, or "" when it cannot be told.
void PathOf(int fd, char* path, size_t size) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, size - 1);
  path[n < 0 ? 0 : n] = '\0';
}

void Record(const char* call, const char* path) {
  if (const char* log = std::getenv("ZELSTAT_SYNC_LOG"); log != nullptr && *log != '\0') {
    const int out = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out >= 0) {
      char line[4200];
      const int length = std::snprintf(line, sizeof line, "%s %s\n", call, path);
      if (length > 0) {
        const ssize_t ignored = write(out, line, static_cast<size_t>(length));
        (void)ignored;
      }
      close(out);
    }
  }
}

// Records the call and tells whether it is to fail.
bool Watch(const char* call, int fd) {
  char path[4096];
  PathOf(fd, path, sizeof path);
  Record(call, path);
  const char* fail = std::getenv("ZELSTAT_FAIL_SYNC");
  if (fail == nullptr || *fail == '\0') return false;
  const char* slash = std::strrchr(path, '/');
  if (std::strcmp(slash != nullptr ? slash + 1 : path, fail) != 0) return false;
  static int skipped = 0;
  const char* skip = std::getenv("ZELSTAT_FAIL_SYNC_SKIP");
  return skip == nullptr || skipped++ >= std::atoi(skip);
}

// Whether the start of the write-back of `fd` is to fail.
bool WritebackFails(int fd) {
  const char* fail = std::getenv("ZELSTAT_FAIL_WRITEBACK");
  if (fail == nullptr || *fail == '\0') return false;
  char path[4096];
  PathOf(fd, path, sizeof path);
  const char* slash = std::strrchr(path, '/');
  return std::strcmp(slash != nullptr ? slash + 1 : path, fail) == 0;
}

template <class Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int fsync(int fd) {
  if (Watch("fsync", fd)) {
    errno = EIO;
    return -1;
  }
  static const auto next = Next<int (*)(int)>("fsync");
  return next(fd);
}

int fdatasync(int fd) {
  if (Watch("fdatasync", fd)) {
    errno = EIO;
    return -1;
  }
  static const auto next = Next<int (*)(int)>("fdatasync");
  return next(fd);
}

int syncfs(int fd) {
  if (Watch("syncfs", fd)) {
    errno = EIO;
    return -1;
  }
  static const auto next = Next<int (*)(int)>("syncfs");
  return next(fd);
}

int uname(struct utsname* name) {
  static const auto next = Next<int (*)(struct utsname*)>("uname");
  const int result = next(name);
  const char* release = std::getenv("ZELSTAT_KERNEL_RELEASE");
  if (result == 0 && release != nullptr && *release != '\0')
    std::snprintf(name->release, sizeof name->release, "%s", release);
  return result;
}

int fstatfs(int fd, struct statfs* facts) {
  static const auto next = Next<int (*)(int, struct statfs*)>("fstatfs");
  const int result = next(fd, facts);
  const char* type = std::getenv("ZELSTAT_FILE_SYSTEM_TYPE");
  if (result == 0 && type != nullptr && *type != '\0')
    facts->f_type = static_cast<decltype(facts->f_type)>(std::strtoul(type, nullptr, 16));
  return result;
}

// open and open64: /proc/meminfo is taken from ZELSTAT_MEMINFO when it is set.
const char* OpenedPath(const char* path) {
  const char* meminfo = std::getenv("ZELSTAT_MEMINFO");
  if (meminfo != nullptr && *meminfo != '\0' && std::strcmp(path, "/proc/meminfo") == 0)
    return meminfo;
  return path;
}

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list rest;
    va_start(rest, flags);
    mode = static_cast<mode_t>(va_arg(rest, int));
    va_end(rest);
  }
  static const auto next = Next<int (*)(const char*, int, ...)>("open");
  return next(OpenedPath(path), flags, mode);
}

int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list rest;
    va_start(rest, flags);
    mode = static_cast<mode_t>(va_arg(rest, int));
    va_end(rest);
  }
  static const auto next = Next<int (*)(const char*, int, ...)>("open64");
  return next(OpenedPath(path), flags, mode);
}

int sync_file_range(int fd, off64_t offset, off64_t length, unsigned int flags) {
  if (WritebackFails(fd)) {
    errno = EIO;
    return -1;
  }
  static const auto next = Next<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range");
  return next(fd, offset, length, flags);
}

int unlink(const char* path) {
  Record("unlink", path);
  static const auto next = Next<int (*)(const char*)>("unlink");
  return next(path);
}

int remove(const char* path) {
  Record("unlink", path);
  static const auto next = Next<int (*)(const char*)>("remove");
  return next(path);
}

int rename(const char* from, const char* to) {
  Record("rename", to);
  static const auto next = Next<int (*)(const char*, const char*)>("rename");
  return next(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  Record("rename", to);
  static const auto next = Next<int (*)(int, const char*, int, const char*)>("renameat");
  return next(from_dir, from, to_dir, to);
}

}  // extern "C"
