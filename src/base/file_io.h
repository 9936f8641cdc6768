// Files of the server directory: reading a file whole, writing one through
// a large buffer, replacing one atomically and reading one in blocks. Every
// failure raises a RunError with the code mapped from the system's error and
// the file's name. (The stored line form of the scratch files and its
// reader are in extract/stored_line_form.h.)
//
// Files are read only when they are regular files, following a link; a
// FIFO, a device or a directory is refused with error 75 and never opened in
// a way that could wait on it. The program's own files (the scratch files,
// the temporary files, the journal) are never written through a link.
#ifndef ZELSTAT_BASE_FILE_IO_H_
#define ZELSTAT_BASE_FILE_IO_H_

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/folder.h"
#include "base/inflate.h"

namespace zelstat {

// The most a file read whole may hold. A record is a name and five numbers,
// GAME.DAT four numbers and a template a page's frame: one larger than this
// is no such file, and is refused (error 14) rather than read into memory.
inline constexpr std::uintmax_t kWholeFileLimit = std::uintmax_t{64} << 20;
// No limit: for the files the program wrote itself from what it held in
// memory (the directory listing, the journal).
inline constexpr std::uintmax_t kNoSizeLimit = UINTMAX_MAX;

// The whole contents of the file `name` reaches. Raises error 53 when it is
// missing, 75 when it is not a regular file and 14 when it holds more than
// `limit` bytes.
std::string ReadWholeFile(const Folder& folder, std::string_view name,
                          std::uintmax_t limit = kWholeFileLimit);

// The bytes of the file at `path`, or nothing when it cannot be read. Never
// raises: for what must not end a command (the notes on standard error, the
// search for the starter files).
std::optional<std::string> ReadFileQuietly(const std::filesystem::path& path);

// Raises error 14 for the file `name`, larger than `limit` bytes.
[[noreturn]] void ThrowTooLarge(const std::string& name, std::uintmax_t limit);

// Checks, before the run changes anything, that the file `name` reaches can
// be read as the run will read it: raises error 75 when it is not a regular
// file (after following a link) and 14 when it holds more than `limit`
// bytes. A missing file is left to the reading, which raises error 53.
void CheckFileToRead(const Folder& folder, std::string_view name,
                     std::uintmax_t limit = kWholeFileLimit);

// A file being written, through a large buffer. Closing is explicit, so that
// its errors (a full disk) reach the caller; a writer destroyed unclosed
// closes quietly.
class FileWriter {
 public:
  static constexpr size_t kDefaultBuffer = size_t{1} << 20;

  // Opens `path` ("wb" empties or creates it, "r+b" writes over it); `name`
  // is used in error messages. Output collects in a buffer of
  // `buffer_size` bytes.
  FileWriter(const std::filesystem::path& path, std::string name, const char* mode = "wb",
             size_t buffer_size = kDefaultBuffer);

  // Creates `path` as a file of the program's own (a scratch file, a
  // temporary file, the journal), or empties it: a symbolic link standing
  // there is replaced by a new file, never written through (see
  // CreateOwnFile in platform.h); anything else that is not a regular file
  // is refused with error 75.
  enum OwnFile { kOwnFile };
  FileWriter(const std::filesystem::path& path, std::string name, OwnFile,
             size_t buffer_size = kDefaultBuffer);

  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  void Write(std::string_view bytes);
  // Writes `bytes` out at once, after what the buffer holds: for large
  // pieces made elsewhere, which need no copy into the buffer.
  void WriteOut(std::string_view bytes);
  // A plain line: the text, CR LF.
  void WriteLine(std::string_view text);
  // Writes out the buffer and cuts the file to `size` bytes.
  void Cut(std::uintmax_t size);
  // Writes out the buffer and starts writing the file to the disk (see
  // ForceContents in platform.h).
  void StartWriteback();
  // For a large file: from here on, the bytes written out are handed to the
  // disk a stretch at a time (kWritebackStretch) by a thread of the
  // writer's own while the writing goes on, and StartWriteback hands that
  // thread the rest without waiting for it. Force, Close and Abandon wait
  // for the thread first; a failure it met is raised by Force or Close.
  // Where the system cannot start the writing of part of a file without
  // waiting (platform.h: OpenWritebackStarter) nothing changes.
  void WriteBackAsWritten();

  enum class Durability { kNone, kContents, kSync };
  // Writes out the buffer and forces the file to the disk (kSync: fsync) or
  // its contents and size (kContents: fdatasync, which where the system has
  // none takes a StartWriteback before: see ForceContents); the file stays
  // open.
  void Force(Durability durability);
  // Writes out the buffer, forces the file as Force does, closes.
  void Close(Durability durability = Durability::kNone);
  // Closes without writing out the buffer or reporting anything: for a file
  // that is removed at once (a commit that failed before it was decided).
  void Abandon();

  const std::string& name() const { return name_; }

  // The stretch of a file handed to the disk at once by WriteBackAsWritten.
  static constexpr std::uintmax_t kWritebackStretch = std::uintmax_t{8} << 20;

 private:
  class Writeback;

  void Flush();
  // Writes `size` bytes out to the file.
  void WriteOut(const char* bytes, size_t size);
  // Waits for the thread of WriteBackAsWritten to end; raises what it met.
  void EndWriteback();

  FileWriter(std::FILE* file, std::string name, size_t buffer_size);

  std::FILE* file_ = nullptr;
  std::string name_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_;
  size_t used_ = 0;
  std::uintmax_t written_out_ = 0;  // the bytes handed to the system so far
  std::unique_ptr<Writeback> writeback_;
};

// Raises error 75 naming the file `name` reaches when the program may not
// write it in its place (see MayWriteFile in platform.h), and error 76 when
// the directory is gone: the check made before a run decides to change
// anything.
void CheckMayWrite(const Folder& folder, std::string_view name);

// Creates (or empties) the file `name` reaches as a file of the program's
// own (a scratch file: never written through a link), keeping an existing
// entry's spelling.
std::unique_ptr<FileWriter> CreateFile(Folder& folder, std::string_view name);

// A file written whole to the temporary `temp` (TemporaryName of its
// target's spelling), which the commit renames over `target`.
struct StagedFile {
  std::string temp;
  std::string target;
  // The temporary file still open and not yet forced to the disk (its
  // writing started): the commit forces and closes it before its journal
  // is whole. nullptr: the file was forced to the disk and closed already.
  FileWriter* unforced = nullptr;
  // The temporary file written whole and closed but not forced (a player
  // page: thousands of them are not held open): the commit forces it before
  // its journal is whole, each file on its own for a few and the file system
  // once for many, as it forces the files it writes in place (commit.h,
  // step 4).
  bool closed_unforced = false;
};

// The new contents of the file `name` reaches, written whole to a hidden
// temporary file of the program's own in the same directory (TemporaryName
// of its spelling), for a commit to rename over the old file (commit.h).
// Destroyed before it was handed over (an error on the way), it removes the
// temporary file and the old file stays as it was.
//
// A published file (a ranking page, which a web server running as another
// user reads) gets the permissions of the file it replaces, or rw-r--r--
// (0644) when there is none, whatever the umask; any other file is made
// as the umask says.
class Replacement {
 public:
  enum Access { kPrivate, kPublished };
  Replacement(Folder& folder, std::string_view name, Access access = kPrivate);
  ~Replacement();
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  FileWriter& out() { return *writer_; }
  // Closes the temporary file and forces it to the disk.
  void Finish();
  // Writes the temporary file out and starts its writing to the disk
  // without waiting for it; the file stays open, and the commit it is
  // handed over to forces it, with the other files it forces before its
  // journal is whole (commit.h), and closes it.
  void FinishUnforced();
  // The finished file for CommitFiles, which removes it from here on when
  // the commit fails before it is decided.
  StagedFile HandOver();
  // For a file outside the database: finishes the file and renames it over
  // the old one at once, the directory forced to disk.
  void Commit();

 private:
  Folder& folder_;
  std::string spelling_;
  std::string temp_name_;
  std::filesystem::path temp_;
  std::unique_ptr<FileWriter> writer_;
  bool unforced_ = false;  // finished, and left for the commit to force
  bool handed_over_ = false;
};

// Reads a file front to back in large blocks. Raises error 53 when it is
// missing and 75 when it is not a regular file.
class ByteSource {
 public:
  ByteSource(const Folder& folder, std::string_view name);
  // A file anywhere, named `name` in messages.
  ByteSource(const std::filesystem::path& path, std::string name);
  ~ByteSource();
  // The file at `path` when it is a regular file this user may read;
  // nothing otherwise (no error is raised).
  static std::unique_ptr<ByteSource> OpenIfReadable(const std::filesystem::path& path,
                                                    std::string name);
  // The same for a gzip file (inflate.h), whose reads give the bytes it
  // holds; nothing also when this build reads no compressed file.
  static std::unique_ptr<ByteSource> OpenCompressedIfReadable(const std::filesystem::path& path,
                                                              std::string name);
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // Fills `buffer` with up to `size` bytes; 0 at the end of the file (of a
  // compressed file also where its data is damaged: see damaged()).
  size_t Read(char* buffer, size_t size);
  // Reads on from the byte at `offset` (of a file that is not compressed).
  void Seek(std::uintmax_t offset);
  // The file's size when it was opened; of a compressed file, the size its
  // last member gives for what it holds (modulo 4 GB: for the progress).
  std::uintmax_t size() const { return size_; }
  bool compressed() const { return inflater_ != nullptr; }
  // A compressed file whose reading ended inside a member or at bytes that
  // are no gzip data.
  bool damaged() const;
  const std::string& name() const { return name_; }

 private:
  ByteSource(std::FILE* file, std::string name, std::uintmax_t size)
      : file_(file), name_(std::move(name)), size_(size) {}

  std::FILE* file_ = nullptr;
  std::string name_;
  std::uintmax_t size_ = 0;
  std::unique_ptr<Inflater> inflater_;
};

}  // namespace zelstat

#endif  // ZELSTAT_BASE_FILE_IO_H_
