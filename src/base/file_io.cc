#include "base/file_io.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "base/error.h"
#include "base/platform.h"

namespace zelstat {

namespace {

// Every read and write goes through a buffer of our own (or is large), so
// the stream needs none; without one it also skips a look at the file.
std::FILE* Unbuffered(std::FILE* file) {
  std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

// Raises the error of a failed open of `name` for writing; `creating`: an
// open that makes a missing file.
[[noreturn]] void ThrowOpenForWriting(const std::string& name, bool creating) {
  if (errno == 0) errno = EACCES;
  // A path whose directory part is a file or missing is a path error.
  if (errno == ENOENT && creating) errno = ENOTDIR;
  ThrowErrno(name);
}

std::FILE* OpenOrThrow(const std::filesystem::path& path, const char* mode,
                       const std::string& name) {
  errno = 0;
  std::FILE* file = std::fopen(path.string().c_str(), mode);
  if (file == nullptr) ThrowOpenForWriting(name, mode[0] != 'r');
  return Unbuffered(file);
}

std::FILE* CreateOwnOrThrow(const std::filesystem::path& path, const std::string& name) {
  errno = 0;
  const OpenedFile opened = CreateOwnFile(path);
  // Named as it is on disk: the temporary file of a page stands in the way,
  // not the page.
  if (opened.not_regular) ThrowNotRegularFile(path.filename().string());
  if (opened.file == nullptr) ThrowOpenForWriting(name, true);
  return Unbuffered(opened.file);
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Opens the file to be read; its size is put into `size`.
std::FILE* OpenToReadOrThrow(const std::filesystem::path& path, const std::string& name,
                             std::uintmax_t& size) {
  errno = 0;
  const OpenedFile opened = OpenFileToRead(path);
  if (opened.not_regular) ThrowNotRegularFile(name);
  if (opened.file == nullptr) {
    if (errno == 0) errno = EACCES;
    ThrowErrno(name);
  }
  size = opened.size;
  return Unbuffered(opened.file);
}

}  // namespace

std::optional<std::string> ReadFileQuietly(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

[[noreturn]] void ThrowTooLarge(const std::string& name, std::uintmax_t limit) {
  constexpr std::uintmax_t kMegabyte = std::uintmax_t{1} << 20;
  const std::string most = limit % kMegabyte == 0 ? std::to_string(limit / kMegabyte) + " MB"
                                                  : std::to_string(limit) + " bytes";
  throw RunError(kOutOfStringSpace, name + " is larger than " + most);
}

namespace {

// Reads up to `size` bytes into `buffer`; 0 at the end of the file. A read
// a signal cut short is taken up again, unless the signal stops the run.
size_t ReadSome(std::FILE* file, char* buffer, size_t size, const std::string& name) {
  for (;;) {
    errno = 0;
    const size_t n = std::fread(buffer, 1, size, file);
    if (!std::ferror(file)) return n;
    if (errno != EINTR) ThrowErrno(name);
    std::clearerr(file);
    if (n > 0) return n;
    StopIfInterrupted();
  }
}

// Writes all `size` bytes, taking a write a signal cut short up again.
void WriteAll(std::FILE* file, const char* bytes, size_t size, const std::string& name) {
  for (;;) {
    errno = 0;
    const size_t n = std::fwrite(bytes, 1, size, file);
    if (n == size) return;
    if (errno != EINTR) {
      if (errno == 0) errno = ENOSPC;
      ThrowErrno(name);
    }
    std::clearerr(file);
    StopIfInterrupted();
    bytes += n;
    size -= n;
  }
}

}  // namespace

std::string ReadWholeFile(const Folder& folder, std::string_view name, std::uintmax_t limit) {
  if (!folder.Exists(name)) throw RunError(kFileNotFound, std::string(name));
  const std::string spelling = folder.Spelling(name);
  std::uintmax_t size = 0;
  std::FILE* file = OpenToReadOrThrow(folder.dir() / spelling, spelling, size);
  const std::unique_ptr<std::FILE, FileCloser> closer(file);
  if (size > limit) ThrowTooLarge(spelling, limit);
  // Read to the end, which may come later than the size said (a file still
  // growing), but never beyond the limit: one byte past it is proof enough.
  const std::uintmax_t most = limit == kNoSizeLimit ? limit : limit + 1;
  std::string bytes;
  size_t got = 0;
  std::uintmax_t room = std::max<std::uintmax_t>(size + 1, 4096);
  for (;;) {
    bytes.resize(static_cast<size_t>(std::min(room, most)));
    const size_t n = ReadSome(file, bytes.data() + got, bytes.size() - got, spelling);
    got += n;
    if (got > limit) ThrowTooLarge(spelling, limit);
    if (n == 0) break;
    if (got == bytes.size()) room = std::uintmax_t{got} * 2;
  }
  bytes.resize(got);
  return bytes;
}

void CheckFileToRead(const Folder& folder, std::string_view name, std::uintmax_t limit) {
  const std::string spelling = folder.Spelling(name);
  const std::filesystem::path path = folder.dir() / spelling;
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  // Missing (or a link that leads nowhere): the reading says so.
  if (status.type() == std::filesystem::file_type::not_found) return;
  if (error) ThrowSystemError(error, spelling);
  if (!std::filesystem::is_regular_file(status)) ThrowNotRegularFile(spelling);
  if (limit == kNoSizeLimit) return;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) ThrowSystemError(error, spelling);
  if (size > limit) ThrowTooLarge(spelling, limit);
}

// The thread of FileWriter::WriteBackAsWritten: it hands each stretch of
// the file to the disk once the writer has written it out, and the rest
// once the writer says no more comes. The writer thread calls Written,
// Finish and End; the fields below the mutex are shared and guarded by it.
class FileWriter::Writeback {
 public:
  explicit Writeback(std::unique_ptr<WritebackStarter> starter)
      : starter_(std::move(starter)), thread_([this] { Run(); }) {}
  ~Writeback() { End(); }

  // The first `bytes` of the file are written out.
  void Written(std::uintmax_t bytes) {
    bool wake;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      written_ = bytes;
      wake = written_ - started_ >= kWritebackStretch;
    }
    if (wake) changed_.notify_one();
  }

  // No more bytes come: the rest is handed to the disk, then the thread
  // ends.
  void Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    changed_.notify_one();
  }

  // Finishes and waits for the thread to end: the system's error code of a
  // failed start, or 0.
  int End() {
    Finish();
    if (thread_.joinable()) thread_.join();
    return error_;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return finished_ || written_ - started_ >= kWritebackStretch; });
      const bool last = finished_;
      const std::uintmax_t from = started_, to = written_;
      lock.unlock();
      errno = 0;
      // The last start takes the whole file: whatever is not on its way yet.
      const bool started = last ? starter_->Start(0, 0) : starter_->Start(from, to - from);
      lock.lock();
      if (!started && error_ == 0) error_ = errno != 0 ? errno : EIO;
      started_ = to;
      if (last) return;
    }
  }

  const std::unique_ptr<WritebackStarter> starter_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uintmax_t written_ = 0;  // the bytes written out
  std::uintmax_t started_ = 0;  // the bytes handed to the disk
  bool finished_ = false;
  int error_ = 0;       // read by the writer only after the thread ended
  std::thread thread_;  // last: it starts once the fields above are set
};

FileWriter::FileWriter(std::FILE* file, std::string name, size_t buffer_size)
    : file_(file), name_(std::move(name)), buffer_(new char[buffer_size]), capacity_(buffer_size) {}

FileWriter::FileWriter(const std::filesystem::path& path, std::string name, const char* mode,
                       size_t buffer_size)
    : FileWriter(OpenOrThrow(path, mode, name), name, buffer_size) {}

FileWriter::FileWriter(const std::filesystem::path& path, std::string name, OwnFile,
                       size_t buffer_size)
    : FileWriter(CreateOwnOrThrow(path, name), name, buffer_size) {}

FileWriter::~FileWriter() {
  writeback_.reset();
  if (file_ != nullptr) std::fclose(file_);
}

void FileWriter::WriteOut(const char* bytes, size_t size) {
  WriteAll(file_, bytes, size, name_);
  errno = 0;
  if (std::fflush(file_) != 0) {
    if (errno == 0) errno = ENOSPC;
    ThrowErrno(name_);
  }
  written_out_ += size;
  if (writeback_) writeback_->Written(written_out_);
}

void FileWriter::Flush() {
  if (used_ == 0) return;
  WriteOut(buffer_.get(), used_);
  used_ = 0;
}

void FileWriter::Write(std::string_view bytes) {
  if (file_ == nullptr) throw RunError(kBadFileNameOrNumber, name_);
  // An empty view may have no bytes behind it at all (a null pointer).
  if (bytes.empty()) return;
  if (bytes.size() > capacity_ - used_) {
    Flush();
    if (bytes.size() >= capacity_) {
      WriteOut(bytes.data(), bytes.size());
      return;
    }
  }
  std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void FileWriter::WriteOut(std::string_view bytes) {
  if (file_ == nullptr) throw RunError(kBadFileNameOrNumber, name_);
  Flush();
  WriteOut(bytes.data(), bytes.size());
}

void FileWriter::WriteLine(std::string_view text) {
  Write(text);
  Write(kLineEnd);
}

void FileWriter::Cut(std::uintmax_t size) {
  Flush();
  if (!CutFile(file_, size)) ThrowErrno(name_);
}

void FileWriter::StartWriteback() {
  Flush();
  if (writeback_) {
    writeback_->Finish();
    return;
  }
  if (!zelstat::StartWriteback(file_)) ThrowErrno(name_);
}

void FileWriter::WriteBackAsWritten() {
  if (file_ == nullptr || writeback_) return;
  std::unique_ptr<WritebackStarter> starter = OpenWritebackStarter(file_);
  if (starter == nullptr) return;
  try {
    writeback_ = std::make_unique<Writeback>(std::move(starter));
  } catch (const std::system_error&) {
    // No thread to be had: the file goes to the disk whole once written.
  }
}

void FileWriter::EndWriteback() {
  if (!writeback_) return;
  const int error = writeback_->End();
  writeback_.reset();
  if (error != 0) {
    errno = error;
    ThrowErrno(name_);
  }
}

void FileWriter::Force(Durability durability) {
  if (file_ == nullptr) throw RunError(kBadFileNameOrNumber, name_);
  Flush();
  EndWriteback();
  errno = 0;
  if (durability == Durability::kSync && !SyncToDisk(file_)) ThrowErrno(name_);
  if (durability == Durability::kContents && !ForceContents(file_)) ThrowErrno(name_);
}

void FileWriter::Close(Durability durability) {
  if (file_ == nullptr) return;
  Force(durability);
  std::FILE* file = file_;
  file_ = nullptr;
  if (std::fclose(file) != 0) {
    if (errno == 0) errno = ENOSPC;
    ThrowErrno(name_);
  }
}

void FileWriter::Abandon() {
  writeback_.reset();
  used_ = 0;
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

void CheckMayWrite(const Folder& folder, std::string_view name) {
  const std::string spelling = folder.Spelling(name);
  errno = 0;
  if (MayWriteFile(folder.dir() / spelling)) return;
  if (errno == 0) errno = EACCES;
  // No directory to make the file in: a path error.
  if (errno == ENOENT) errno = ENOTDIR;
  ThrowErrno(spelling);
}

std::unique_ptr<FileWriter> CreateFile(Folder& folder, std::string_view name) {
  const std::string spelling = folder.Spelling(name);
  auto writer =
      std::make_unique<FileWriter>(folder.dir() / spelling, spelling, FileWriter::kOwnFile);
  folder.NoteCreated(spelling);
  return writer;
}

Replacement::Replacement(Folder& folder, std::string_view name, Access access)
    : folder_(folder), spelling_(folder.Spelling(name)), temp_name_(TemporaryName(spelling_)) {
  temp_ = folder.dir() / temp_name_;
  writer_ = std::make_unique<FileWriter>(temp_, spelling_, FileWriter::kOwnFile);
  if (access == kPublished) SetPublishedMode(temp_, folder.dir() / spelling_);
}

Replacement::~Replacement() {
  if (handed_over_) return;
  writer_.reset();
  std::error_code ignored;
  std::filesystem::remove(temp_, ignored);
}

void Replacement::Finish() { writer_->Close(FileWriter::Durability::kSync); }

void Replacement::FinishUnforced() {
  writer_->StartWriteback();
  unforced_ = true;
}

StagedFile Replacement::HandOver() {
  handed_over_ = true;
  return {temp_name_, spelling_, unforced_ ? writer_.get() : nullptr};
}

void Replacement::Commit() {
  Finish();
  std::error_code error;
  std::filesystem::rename(temp_, folder_.dir() / spelling_, error);
  if (error) ThrowSystemError(error, spelling_);
  handed_over_ = true;
  folder_.NoteCreated(spelling_);
  if (!SyncDirectory(folder_.dir())) ThrowErrno(folder_.dir().string());
}

ByteSource::ByteSource(const Folder& folder, std::string_view name) : name_(folder.Spelling(name)) {
  file_ = OpenToReadOrThrow(folder.dir() / name_, name_, size_);
}

ByteSource::ByteSource(const std::filesystem::path& path, std::string name)
    : name_(std::move(name)) {
  file_ = OpenToReadOrThrow(path, name_, size_);
}

std::unique_ptr<ByteSource> ByteSource::OpenIfReadable(const std::filesystem::path& path,
                                                       std::string name) {
  const OpenedFile opened = OpenFileToRead(path);
  if (opened.file == nullptr) return nullptr;
  if (opened.not_regular) {
    std::fclose(opened.file);
    return nullptr;
  }
  return std::unique_ptr<ByteSource>(
      new ByteSource(Unbuffered(opened.file), std::move(name), opened.size));
}

std::unique_ptr<ByteSource> ByteSource::OpenCompressedIfReadable(const std::filesystem::path& path,
                                                                 std::string name) {
  if (!Inflater::Available()) return nullptr;
  std::unique_ptr<ByteSource> source = OpenIfReadable(path, std::move(name));
  if (!source) return nullptr;
  // A gzip member ends with the size of what it holds, 4 bytes, least
  // significant first.
  const std::uintmax_t stored = source->size_;
  source->size_ = 0;
  unsigned char tail[4];
  if (stored >= sizeof tail && SeekFile(source->file_, stored - sizeof tail) &&
      std::fread(tail, 1, sizeof tail, source->file_) == sizeof tail)
    source->size_ = tail[0] | (tail[1] << 8) | (tail[2] << 16) | (std::uintmax_t{tail[3]} << 24);
  if (!SeekFile(source->file_, 0)) return nullptr;
  source->inflater_ = std::make_unique<Inflater>();
  return source;
}

bool ByteSource::damaged() const { return inflater_ != nullptr && inflater_->damaged(); }

ByteSource::~ByteSource() {
  if (file_ != nullptr) std::fclose(file_);
}

void ByteSource::Seek(std::uintmax_t offset) {
  if (!SeekFile(file_, offset)) ThrowErrno(name_);
}

size_t ByteSource::Read(char* buffer, size_t size) {
  if (inflater_ == nullptr) return ReadSome(file_, buffer, size, name_);
  return inflater_->Read(buffer, size,
                         [this](char* raw, size_t n) { return ReadSome(file_, raw, n, name_); });
}

}  // namespace zelstat
