// The few services that differ between operating systems. Each platform has
// one file implementing them (platform_posix.cc, platform_win32.cc).
#ifndef ZELSTAT_BASE_PLATFORM_H_
#define ZELSTAT_BASE_PLATFORM_H_

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace zelstat {

// True when standard output is a terminal the screen can be drawn on.
bool StdoutIsTerminal();

// The processors this process may run on (its affinity, not the machine's
// count); at least 1.
unsigned AvailableProcessors();

// The local time of `seconds` (a thread-safe localtime).
std::tm LocalTime(std::time_t seconds);

// Reads the whole file `path` into `bytes` with plain system calls, without
// a stream: for the many small files of a database, read on several threads
// at once (streams share one lock). As OpenFileToRead, it follows links,
// never waits on what it opens and refuses anything but a regular file
// (false, `not_regular` set); a file larger than `limit` is refused too
// (false, `too_large` set). Returns false on failure (errno tells why).
struct ReadRefusal {
  bool not_regular = false;
  bool too_large = false;
};

// What tells that a file was changed since it was last looked at: its file
// number, its size and the times of its last change. POSIX: the inode, the
// size, the modification time and the status change time (which a write, a
// rename over it and a restore that sets the modification time back all
// move, and which no program can set back). Windows: the size, the last
// write time and the creation time (there is no status change time; a file
// number would take opening the file). Times are in nanoseconds since 1970.
struct FileStamp {
  std::uint64_t file_id = 0;
  std::uintmax_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
};

// The stamp of the regular file `path` (a link followed); false when there
// is no such file or it is not a regular file, and on Windows for a link
// (whose attributes are not those of the file it leads to).
bool StampOfFile(const std::filesystem::path& path, FileStamp& stamp);

// A directory held open to look at the files in it by their names: each
// look starts at the directory instead of walking its path again, a good
// part of the cost of each look when half a million records are looked at.
// Where the directory cannot be held open (or the system has no such
// handle), the files are looked at by their paths. Looks may be made from
// several threads at once.
class OpenedDirectory {
 public:
  explicit OpenedDirectory(std::filesystem::path dir);
  ~OpenedDirectory();
  OpenedDirectory(const OpenedDirectory&) = delete;
  OpenedDirectory& operator=(const OpenedDirectory&) = delete;

  // The stamp of the regular file `name` in the directory, as StampOfFile
  // gives it for its path.
  bool StampOf(const std::string& name, FileStamp& stamp) const;

 private:
  std::filesystem::path dir_;
  int handle_ = -1;  // POSIX: the directory's descriptor, -1 for none
};

// `stamp`, when given, receives the stamp of the file as it was opened: the
// bytes read are at least as new as it.
bool ReadFileBytes(const std::filesystem::path& path, std::string& bytes, std::uintmax_t limit,
                   ReadRefusal& refusal, FileStamp* stamp = nullptr);

// Calls `entry` with the name of each entry of the directory `dir` ("." and
// ".." left out), in the order the system gives them, without making a
// path of each: a directory of half a million records is read in a few
// system calls and no allocation per entry. Gives the error that stopped the
// reading (the entries before it were given), or no error.
std::error_code ReadDirectoryNames(const std::filesystem::path& dir,
                                   const std::function<void(const std::string&)>& entry);

// Gives the memory the program freed back to the system, so that what it
// allocates next does not come on top of what it no longer uses (the
// allocator keeps freed memory otherwise).
void ReturnFreedMemory();

// Forces the written contents of `file` to the disk. Returns false on failure
// (errno tells why).
bool SyncToDisk(std::FILE* file);

// Starts writing the contents of `file` to the disk without waiting.
// Returns false on failure (errno tells why).
bool StartWriteback(std::FILE* file);

// Starts writing stretches of a file to the disk while another thread goes
// on writing the file (a large page: the disk works on its first part while
// the rest is made). Its own handle of the file, so that it never waits on
// the writing thread's stream.
class WritebackStarter {
 public:
  virtual ~WritebackStarter() = default;
  // Starts writing the `length` bytes at `offset` to the disk (the whole
  // file for a length of 0), without waiting for the disk; the system may
  // still wait here while its queue of writes is full. Returns false on
  // failure (errno tells why).
  virtual bool Start(std::uintmax_t offset, std::uintmax_t length) = 0;
};

// A WritebackStarter for `file`; nullptr where the system cannot start the
// writing of a part of a file without waiting for it (anywhere but Linux),
// or no second handle could be had: the file is then handed to the disk
// whole, with StartWriteback, once written.
std::unique_ptr<WritebackStarter> OpenWritebackStarter(std::FILE* file);

// Forces the contents of `file` to the disk with what is needed to read them
// back (its size), not its other metadata: fdatasync. With many small files,
// starting the writing of them all (StartWriteback) and then forcing each
// one is far quicker than forcing each one alone. A new file's name is not
// forced by this: that takes SyncDirectory. Returns false on failure (errno
// tells why).
bool ForceContents(std::FILE* file);

// What one look at an existing file tells: its size and its names.
struct FileFacts {
  std::uintmax_t size = 0;
  std::uintmax_t links = 1;  // its names: more than one when it is hard-linked elsewhere
};

// The facts of the file `path`; false when there is no such file (or it
// cannot be looked at).
bool LookAtFile(const std::filesystem::path& path, FileFacts& facts);

// Whether the program may write the file `path` in its place. False (errno
// ELOOP) when it is a symbolic link; false (errno EACCES) when it is not a
// regular file, marked read-only
// (for every user, root included) or not writable by this user; a missing
// file may be written when the directory takes new files.
bool MayWriteFile(const std::filesystem::path& path);

// A file opened by OpenFileToRead or CreateOwnFile. On failure `file` is
// nullptr and errno tells why; `not_regular` then says that the entry was
// refused for not being a regular file (a FIFO, a device, a socket or a
// directory), which is never opened in a way that could wait on it.
struct OpenedFile {
  std::FILE* file = nullptr;
  bool not_regular = false;
  std::uintmax_t size = 0;  // the file's size when it was opened
};

// Opens the existing file `path` for reading, following a symbolic link
// (operators link the log and the templates to files kept elsewhere). A
// file another program holds a lease on (a file server) is waited for a
// while, with the run free to stop; errno EAGAIN when it stays held.
OpenedFile OpenFileToRead(const std::filesystem::path& path);

// Creates the file `path` for writing, or empties the one there: a file of
// the program's own (a scratch file, the journal, a temporary file), so it
// is never written through a link. A symbolic link standing at `path`, or a
// second name of another file, is removed and a new file made in its place;
// whatever the link led to stays as it was. Anything else that is not a
// regular file is refused.
OpenedFile CreateOwnFile(const std::filesystem::path& path);

// Gives the new file `path` the permission bits of the regular file
// `replaced`, or 0644 when there is none, whatever the umask. Does nothing
// on Windows, whose files have no such bits. Never fails: a file it could
// not change keeps the umask's permissions.
void SetPublishedMode(const std::filesystem::path& path, const std::filesystem::path& replaced);

// Moves the read position of `file` to `offset` (files beyond 2 GB
// included). Returns false on failure (errno tells why).
bool SeekFile(std::FILE* file, std::uintmax_t offset);

// Cuts the open `file` to `size` bytes. Returns false on failure (errno
// tells why).
bool CutFile(std::FILE* file, std::uintmax_t size);

// Forces the entries of the directory `dir` (new names, renames) to the
// disk. Returns false on failure (errno tells why).
bool SyncDirectory(const std::filesystem::path& dir);

// Forcing everything written to one file system at once (syncfs on Linux):
// its data, its files' sizes and its names. For many small files this is
// far quicker than forcing each one, as the file system writes them all out
// and commits its own journal once, where each fdatasync waits for a commit
// of its own. It forces whatever else is waiting to be written on that file
// system too, so it pays only for many files.
class FileSystemSync {
 public:
  virtual ~FileSystemSync() = default;
  // Forces everything written on the file system, and returns false (errno
  // tells why) on failure, or when the writing of any file on it failed
  // since this was opened.
  virtual bool Force() = 0;
};

// A FileSystemSync for the file system of the directory `dir`, opened
// before the writes it is to cover, where forcing the file system once
// tells the truth: the system reports there a failed writing-back of any
// file since the opening (Linux 5.8 and later; before, syncfs fails only
// for a bad descriptor), and the file system is a local one known to force
// every file's data and names with it (ext2/3/4, XFS, Btrfs, F2FS, tmpfs;
// a FUSE, network or other file system may force less than each file's
// fsync would). nullptr anywhere else: where the system has no such call
// (Windows, the BSDs, macOS), on an older kernel or another file system, or
// when `dir` cannot be opened; each file is then forced on its own.
std::unique_ptr<FileSystemSync> OpenFileSystemSync(const std::filesystem::path& dir);

// The bytes all programs have written that wait to be written to the disks
// (Dirty: in /proc/meminfo), which forcing a file system forces too where
// they are on it; nothing where the system does not tell.
std::optional<std::uintmax_t> UnwrittenBytesOfSystem();

// Prepares the process for a run: a file-size limit then fails the write
// with an error instead of killing the process, the terminal accepts escape
// sequences where that must be switched on, and Ctrl-C, SIGTERM and SIGHUP
// set the interruption flag instead of killing the process (a blocking call
// they cut short is taken up again). Standard output and standard error
// cannot change the run's outcome: a closed one is opened on the null
// device, so that no file of the run takes its place, and writing to a
// pipe nobody reads fails quietly instead of killing the process. Large
// blocks of memory go back to the system as soon as they are freed.
void PrepareProcess();

// Throws an Interruption when a signal asked the run to stop. Called at the
// points where stopping leaves nothing half done.
void StopIfInterrupted();

// The name of a signal, for messages ("SIGTERM").
const char* SignalName(int signal);

// An exclusive lock on a directory, held by the process until destroyed;
// the system releases it when the process dies.
class DirectoryLock {
 public:
  virtual ~DirectoryLock() = default;
  // Removes the lock file and gives up the lock: "" when that went through,
  // otherwise the system's words for why the file could not be removed (the
  // file stays; a later run takes it over, as the lock is no longer held).
  virtual std::string Release() { return ""; }
};

// Takes the lock file `name` in `dir`, creating it. Returns nullptr when
// another process holds it. The lock file is removed when the lock is
// released. A symbolic link standing at its name is replaced by the lock
// file, never followed; anything else that is not a regular file is refused
// (error 75).
std::unique_ptr<DirectoryLock> LockDirectory(const std::filesystem::path& dir,
                                             const std::string& name);

// The file of the running program; empty when the system does not tell.
std::filesystem::path ExecutablePath();

// The name of the user the program runs as ("zelstat"), or "uid 1001" when
// the user has no name.
std::string UserName();

// The name of the user who owns `path`; empty when the system does not tell
// (or there is no such file).
std::string OwnerName(const std::filesystem::path& path);

// Whether `path` (a link followed) belongs to root (user 0); false on
// Windows.
bool BelongsToRoot(const std::filesystem::path& path);

// The name of the group of `path` (a link followed), "gid 1001" when the
// group has no name; empty when the system does not tell.
std::string GroupName(const std::filesystem::path& path);

// What BecomeOwnerOf did.
struct OwnerSwitch {
  bool switched = false;    // the process runs as the directory's owner from now on
  std::string user;         // the owner's name ("uid 1001" when the user has no name)
  std::string group;        // the directory's group ("gid 1001" when it has no name)
  std::error_code failure;  // why the switch could not be made (then `switched` is false)
};

// When the program runs as root (effective user 0) and the directory `dir`
// belongs to another user, makes the process that user's for good, as the
// systemd unit starts it: the directory's group, the owner's other groups
// (none for a user without a name), then the owner's user id, real,
// effective and saved. A file the run writes then belongs to the owner, as
// after any run of his own. Nothing is done (and nothing reported) for
// any other user, for a directory of root's own or one that cannot be
// looked at, and on Windows, whose files have no such owner.
OwnerSwitch BecomeOwnerOf(const std::filesystem::path& dir);

// Whether the program's user may write `path` (a file, or a directory's
// entries), as far as the system tells without trying.
bool MayWrite(const std::filesystem::path& path);

// Whether the program's user may reach the files in the directory `path`
// (search, or execute, permission), and also list it (read permission too),
// as far as the system tells without trying.
bool MayReach(const std::filesystem::path& path);
bool MayList(const std::filesystem::path& path);

// Makes standard output take bytes as they are (no line-end translation).
void UseBinaryStdout();

}  // namespace zelstat

#endif  // ZELSTAT_BASE_PLATFORM_H_
