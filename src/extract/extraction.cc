#include "extract/extraction.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "base/error.h"
#include "base/file_io.h"
#include "base/hash.h"
#include "base/memory_bound.h"
#include "base/number_text.h"
#include "base/parallel.h"
#include "base/platform.h"
#include "extract/capture.h"
#include "extract/line_builder.h"
#include "extract/stored_lines.h"

namespace zelstat {

namespace {

// The log is read in blocks of this size; the games row is shown after
// each, as a reading of one block after another does.
constexpr size_t kBlockSize = size_t{1} << 20;
// The unfinished line carried from one block to the next; one longer than
// this (a log without line ends) is carried as the line built so far.
constexpr size_t kCarryLimit = 4096;
// An open game's stored lines beyond this size go on in data.tmp, as the
// capture's (capture.h).
constexpr size_t kSpillSize = kHeldBytesCap;
// Blocks built ahead of the capture, per building thread.
constexpr unsigned kBuildThreadsMax = 8;

// Takes the digest of blocks on a thread of its own, one block while the
// next is read: reading and hashing a part counted before then take the
// time of the slower of the two.
class BlockHasher {
 public:
  explicit BlockHasher(Hasher& hasher) : hasher_(hasher), thread_([this] { Work(); }) {}
  ~BlockHasher() { Finish(); }

  // Hands `block` over once the block handed over before is hashed; the
  // caller may then fill that one again.
  void Add(const char* block, size_t size) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return pending_ == nullptr; });
    pending_ = block;
    size_ = size;
    changed_.notify_all();
  }

  // Waits until every block handed over is hashed; more may follow.
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return pending_ == nullptr; });
  }

  // Waits until every block handed over is hashed.
  void Finish() {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return pending_ == nullptr; });
      ending_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return pending_ != nullptr || ending_; });
      if (pending_ == nullptr) return;
      lock.unlock();
      hasher_.Add(std::string_view(pending_, size_));
      lock.lock();
      pending_ = nullptr;
      changed_.notify_all();
    }
  }

  Hasher& hasher_;
  std::mutex mutex_;
  std::condition_variable changed_;
  const char* pending_ = nullptr;
  size_t size_ = 0;
  bool ending_ = false;
  std::thread thread_;
};

// Reads `log` from where it stands into `hasher` up to the last of `marks`
// (ascending offsets from its start) that the file reaches, and gives the
// digest taken at each mark reached.
std::vector<Digest> DigestsAt(ByteSource& log, const std::string& shown,
                              const std::vector<std::uintmax_t>& marks, Hasher& hasher,
                              Progress& console) {
  std::vector<Digest> digests;
  std::unique_ptr<char[]> blocks[2] = {std::unique_ptr<char[]>(new char[kBlockSize]),
                                       std::unique_ptr<char[]>(new char[kBlockSize])};
  BlockHasher hashing(hasher);
  std::uintmax_t done = 0;
  int next = 0;
  for (const std::uintmax_t mark : marks) {
    if (mark > log.size()) break;
    while (done < mark) {
      const size_t want = static_cast<size_t>(std::min<std::uintmax_t>(kBlockSize, mark - done));
      const size_t n = log.Read(blocks[next].get(), want);
      if (n == 0) return digests;  // the file is shorter than when it was opened
      hashing.Add(blocks[next].get(), n);
      next = 1 - next;
      done += n;
      console.ShowFileProgress("Checking " + shown, done, log.size());
      console.MaybeDraw();
      StopIfInterrupted();
    }
    hashing.Wait();
    digests.push_back(hasher.Current());
  }
  hashing.Finish();
  return digests;
}

// The bytes to count, as one stream: the rest of the rotated log after the
// part counted before, when it is read, then ZEL.LOG. No read returns bytes
// of both.
class CountedStream {
 public:
  CountedStream(std::unique_ptr<ByteSource> rotated, std::uintmax_t rotated_rest, ByteSource& log)
      : rotated_(std::move(rotated)), size_(rotated_rest + log.size()), log_(log) {}

  // Reads up to `size` bytes; 0 at the end. `in_log` says whether they are
  // ZEL.LOG's.
  size_t Read(char* buffer, size_t size, bool& in_log) {
    if (rotated_) {
      const size_t n = rotated_->Read(buffer, size);
      if (n > 0) {
        in_log = false;
        return n;
      }
      rotated_.reset();
    }
    in_log = true;
    return log_.Read(buffer, size);
  }

  std::uintmax_t size() const { return size_; }

 private:
  std::unique_ptr<ByteSource> rotated_;
  std::uintmax_t size_;
  ByteSource& log_;
};

// Stops the reading when a step of the files failed.
struct StepFailed {};

// One block of the log with the unfinished line carried before it, and its
// stored lines.
struct Piece {
  Piece()
      : raw(new char[kCarryLimit + kBlockSize + kPiecePadding]), stored(kCarryLimit + kBlockSize) {}

  std::unique_ptr<char[]> raw;
  size_t carried = 0;     // raw[0, carried): the line carried from before
  size_t size = 0;        // raw[carried, size): the block
  size_t lines_size = 0;  // raw[0, lines_size): up to the last LF, built into `stored`
  bool in_log = true;     // the block is ZEL.LOG's (not the rotated log's)
  bool built = false;
  StoredLines stored;
};

// The pieces in use, a fixed number of them: a piece comes back when the
// capture and the writing of zel.tmp are done with it.
class PiecePool {
 public:
  explicit PiecePool(size_t count) {
    for (size_t i = 0; i < count; ++i) free_.push_back(std::make_unique<Piece>());
  }

  std::shared_ptr<Piece> Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    returned_.wait(lock, [&] { return !free_.empty(); });
    Piece* piece = free_.back().release();
    free_.pop_back();
    return std::shared_ptr<Piece>(piece, [this](Piece* p) { Give(p); });
  }

 private:
  void Give(Piece* piece) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      free_.emplace_back(piece);
    }
    returned_.notify_one();
  }

  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<Piece>> free_;
};

// Threads that build the stored lines of pieces, in any order.
class Builders {
 public:
  explicit Builders(unsigned count) {
    for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~Builders() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wanted_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  void Build(std::shared_ptr<Piece> piece) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(piece));
    }
    wanted_.notify_one();
  }

  bool IsBuilt(const Piece& piece) {
    std::lock_guard<std::mutex> lock(mutex_);
    return piece.built;
  }

  void WaitBuilt(const Piece& piece) {
    std::unique_lock<std::mutex> lock(mutex_);
    built_.wait(lock, [&] { return piece.built; });
  }

 private:
  void Work() {
    for (;;) {
      std::shared_ptr<Piece> piece;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wanted_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        piece = std::move(queue_.front());
        queue_.pop_front();
      }
      piece->stored.Build(piece->raw.get(), piece->lines_size);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        piece->built = true;
      }
      built_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wanted_, built_;
  std::deque<std::shared_ptr<Piece>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// What the capture asks of the files, in order.
struct FileStep {
  enum Kind {
    kComplete,  // a game completed: its lines to zel.tmp, data.tmp removed
    kSpill,     // an open game's lines so far go on in data.tmp
    kAbandon,   // an open game is dropped, and data.tmp with it
    kShow,      // a block was read: the games row shows `count`
    kFinish,    // the log ended: an open game is left in data.tmp, zel.tmp closed
  };
  Kind kind;
  std::string head;  // kComplete: the game's lines from earlier blocks; kSpill, kFinish: the lines
  std::shared_ptr<const Piece> piece;  // kComplete: the rest of the game is in this piece's
  std::uint32_t from = 0, to = 0;      // stored lines [from, to)
  float count = 0;                     // kShow
  bool open = false;                   // kFinish: a game is open
  bool touched = false;                // kFinish: a game was opened in this run
};

// Reads the stored lines of data.tmp back (a double quote, the text, a
// double quote, CR LF; see StoredLineText).
class ScratchReader {
 public:
  explicit ScratchReader(const std::filesystem::path& path, const std::string& name)
      : file_(std::fopen(path.string().c_str(), "rb")), name_(name) {
    if (file_ == nullptr) ThrowErrno(name_);
  }
  ~ScratchReader() { std::fclose(file_); }

  bool Next(std::string_view& text) {
    for (;;) {
      const size_t lf = buffer_.find('\n', begin_);
      if (lf != std::string::npos) {
        std::string_view line(buffer_.data() + begin_, lf - begin_);
        begin_ = lf + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        text = StoredLineText(line);
        return true;
      }
      buffer_.erase(0, begin_);
      begin_ = 0;
      const size_t at = buffer_.size();
      buffer_.resize(at + kBlockSize);
      const size_t n = std::fread(buffer_.data() + at, 1, kBlockSize, file_);
      buffer_.resize(at + n);
      if (n == 0) {
        if (std::ferror(file_)) ThrowErrno(name_);
        if (buffer_.empty()) return false;
        std::string_view line(buffer_);
        if (line.back() == '\r') line.remove_suffix(1);
        text = StoredLineText(line);
        begin_ = buffer_.size();
        return true;
      }
    }
  }

 private:
  std::FILE* file_;
  std::string name_;
  std::string buffer_;
  size_t begin_ = 0;
};

// The one thread that writes zel.tmp and data.tmp: each step as the capture
// of one line after another makes it, through the same buffers. It keeps to
// the files and does not touch the folder's index, which the main thread
// brings up to date when it is done.
class FileSteps {
 public:
  explicit FileSteps(Folder& folder)
      : dir_(folder.dir()),
        scratch_exists_(folder.Exists(kGameScratch)),
        scratch_name_(folder.Spelling(kGameScratch)) {
    const std::string spelling = folder.Spelling(kCompletedGames);
    completed_ = std::make_unique<FileWriter>(dir_ / spelling, spelling, FileWriter::kOwnFile);
    folder.NoteCreated(spelling);
    thread_ = std::thread([this] { Work(); });
  }

  ~FileSteps() { Stop(); }

  void Push(FileStep step) {
    bool wake;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // A game's lines wait in memory only so much: the capture waits for
      // the writing when it runs ahead (a game of hundreds of megabytes).
      while (queued_bytes_ > kQueuedBytesMax && !error_ && !stopping_) {
        pusher_waits_ = true;
        drained_.wait(lock);
        pusher_waits_ = false;
      }
      queued_bytes_ += step.head.size();
      steps_.push_back(std::move(step));
      wake = sleeping_;
    }
    // The thread is woken only when it waits: most steps find it busy.
    if (wake) changed_.notify_one();
  }

  // Waits until every step pushed is done (or one failed), then ends the
  // thread. The error of the step that failed is thrown again.
  void Finish() {
    Stop();
    if (error_) std::rethrow_exception(error_);
  }

  // Ends the thread after the steps pushed, leaving an unfinished file as
  // a run stopped there leaves it (zel.tmp without what its buffer holds).
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // The error of a failed step, if any.
  bool failed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_ != nullptr;
  }

  // The games row as the steps done so far leave it: whether any block was
  // shown, and its count.
  bool Shown(float& count) {
    std::lock_guard<std::mutex> lock(mutex_);
    count = shown_;
    return any_shown_;
  }

  // Brings the folder's index up to date with data.tmp.
  void UpdateFolder(Folder& folder) const {
    if (scratch_exists_)
      folder.NoteCreated(scratch_name_);
    else
      folder.RemoveIfExists(kGameScratch);
  }

 private:
  void Work() {
    std::deque<FileStep> taken;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopping_ && steps_.empty()) {
          sleeping_ = true;
          changed_.wait(lock);
          sleeping_ = false;
        }
        if (steps_.empty()) return;
        taken.swap(steps_);
        if (error_) {
          // The steps after a failure are dropped.
          for (const FileStep& step : taken) queued_bytes_ -= step.head.size();
          taken.clear();
          if (pusher_waits_) drained_.notify_all();
          continue;
        }
      }
      size_t done_bytes = 0;
      for (FileStep& step : taken) {
        done_bytes += step.head.size();
        DoStep(step);
      }
      taken.clear();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_bytes_ -= done_bytes;
        if (pusher_waits_) drained_.notify_all();
      }
    }
  }

  void DoStep(FileStep& step) {
    if (error_) return;  // only this thread sets it
    try {
      Do(step);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      error_ = std::current_exception();
    }
  }

  void Do(FileStep& step) {
    switch (step.kind) {
      case FileStep::kComplete:
        if (scratch_) {
          // The game's first part is in data.tmp: read it back, drop the CR
          // inside each line, then add the rest.
          scratch_->Close();
          scratch_.reset();
          ScratchReader reader(dir_ / scratch_name_, scratch_name_);
          for (std::string_view text; reader.Next(text);) {
            if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
            completed_->WriteStoredLine(text);
          }
        }
        if (step.head.empty()) {
          completed_->Write(Rest(step));
        } else {
          step.head.append(Rest(step));
          completed_->Write(step.head);
        }
        RemoveScratch();
        break;
      case FileStep::kSpill:
        OpenScratch();
        scratch_->Write(ToGameScratchForm(step.head));
        break;
      case FileStep::kAbandon:
        if (scratch_) {
          scratch_->Close();
          scratch_.reset();
        }
        RemoveScratch();
        break;
      case FileStep::kShow: {
        std::lock_guard<std::mutex> lock(mutex_);
        shown_ = step.count;
        any_shown_ = true;
        break;
      }
      case FileStep::kFinish:
        if (step.open) {
          // The log ended inside a game: data.tmp keeps it.
          OpenScratch();
          scratch_->Write(ToGameScratchForm(step.head));
          scratch_->Close();
          scratch_.reset();
        } else if (step.touched) {
          RemoveScratch();
        }
        completed_->Close();
        break;
    }
  }

  static std::string_view Rest(const FileStep& step) {
    if (!step.piece) return {};
    return std::string_view(step.piece->stored.data() + step.from, step.to - step.from);
  }

  void OpenScratch() {
    if (scratch_) return;
    scratch_ =
        std::make_unique<FileWriter>(dir_ / scratch_name_, scratch_name_, FileWriter::kOwnFile);
    scratch_exists_ = true;
  }

  void RemoveScratch() {
    if (!scratch_exists_) return;
    std::error_code error;
    std::filesystem::remove(dir_ / scratch_name_, error);
    if (error) ThrowSystemError(error, scratch_name_);
    scratch_exists_ = false;
    scratch_name_ = kGameScratch;
  }

  const std::filesystem::path dir_;
  bool scratch_exists_;
  std::string scratch_name_;
  std::unique_ptr<FileWriter> completed_;  // zel.tmp
  std::unique_ptr<FileWriter> scratch_;    // data.tmp, while a game spilled
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable changed_;
  static constexpr size_t kQueuedBytesMax = kHeldBytesCap;
  std::condition_variable drained_;  // the writer took steps off the queue
  size_t queued_bytes_ = 0;          // the lines the queued steps hold
  bool pusher_waits_ = false;
  std::deque<FileStep> steps_;
  bool stopping_ = false;
  bool sleeping_ = false;
  std::exception_ptr error_;
  float shown_ = 0;
  bool any_shown_ = false;
};

// The capture's state machine over the marked lines of each piece, in log
// order (capture.h has the rules, line by line).
class PieceCapture {
 public:
  PieceCapture(FileSteps& files, CompletedGameListener* listener)
      : files_(files), listener_(listener) {}

  // Follows the piece's marked lines; returns where each game completed in
  // the piece ends (just after its LF) in the piece's raw bytes, in order.
  const std::vector<std::uint32_t>& Follow(const std::shared_ptr<Piece>& piece) {
    piece_ = piece;
    from_ = 0;
    ends_.clear();
    const char* stored = piece->stored.data();
    for (const MarkedLine& line : piece->stored.marked()) {
      const GameStep step = Advance(state_, line.kinds);
      if (step.broken_off) {
        // A new start inside an open game: the open game is discarded; the
        // start line opens its own.
        Grow(line.at);
        Drop();
        uncounted_.Dropped(step.dropped);
        files_.Push({FileStep::kAbandon, {}, nullptr, 0, 0, 0, false, false});
      }
      if (line.kinds & kStartLine) {
        touched_ = true;
        from_ = line.at;
      }
      if (!state_.open() && !step.completed) continue;
      if ((line.kinds & kAnalysisKinds) && !game_.too_large) {
        if (game_.texts.size() + line.size > MarkedGame::kHeldBytes) {
          game_ = MarkedGame();
          game_.too_large = true;
        } else {
          game_.Add(std::string_view(stored + line.at + 1, line.size));
        }
      }
      if (!step.completed) continue;
      const std::uint32_t end = line.at + line.size + 4;
      Grow(end);
      files_.Push({FileStep::kComplete, std::move(head_), piece_, from_, end, 0, false, false});
      head_.clear();
      completed_ = AddSingle(completed_, 1);
      ends_.push_back(line.end);
      if (listener_ != nullptr) listener_->GameCompleted(std::move(game_));
      game_ = MarkedGame();
    }
    if (state_.open()) {
      // The game goes on in the next piece: its lines here are kept.
      const std::uint32_t end = static_cast<std::uint32_t>(piece->stored.bytes().size());
      Grow(end);
      head_.append(stored + from_, end - from_);
    }
    piece_.reset();
    return ends_;
  }

  void Show() { files_.Push({FileStep::kShow, {}, nullptr, 0, 0, completed_, false, false}); }

  void Finish() {
    if (state_.open()) ++uncounted_.open_at_end;
    files_.Push({FileStep::kFinish, std::move(head_), nullptr, 0, 0, 0, state_.open(), touched_});
    head_.clear();
  }

  float completed() const { return completed_; }
  const UncountedGames& uncounted() const { return uncounted_; }

 private:
  // The open game's stored lines now reach `to` in this piece: they go on
  // in data.tmp at the first line that makes them as large as the spill
  // size, as a capture line by line does.
  void Grow(std::uint32_t to) {
    const char* stored = piece_->stored.data();
    while (head_.size() + (to - from_) >= kSpillSize) {
      const size_t cross = from_ + (kSpillSize - head_.size()) - 1;
      const char* lf = static_cast<const char*>(std::memchr(stored + cross, '\n', to - cross));
      const std::uint32_t end = static_cast<std::uint32_t>(lf + 1 - stored);
      head_.append(stored + from_, end - from_);
      files_.Push({FileStep::kSpill, std::move(head_), nullptr, 0, 0, 0, false, false});
      head_.clear();
      from_ = end;
    }
  }

  void Drop() {
    head_.clear();
    game_ = MarkedGame();
  }

  FileSteps& files_;
  CompletedGameListener* listener_;
  std::shared_ptr<Piece> piece_;  // the piece being followed
  std::uint32_t from_ = 0;        // where the open game's lines begin in it
  std::string head_;              // the open game's lines from earlier pieces
  MarkedGame game_;               // the open game's marked lines
  GameState state_;
  UncountedGames uncounted_;
  std::vector<std::uint32_t> ends_;  // the games completed in the piece followed
  bool touched_ = false;
  float completed_ = 0;
};

// The names a rotated ZEL.LOG may have, in the order they are tried:
// <name>.1 beside it, then <file>.1 beside the file a ZEL.LOG link points to.
std::vector<std::filesystem::path> RotatedLogNames(const Folder& folder) {
  namespace fs = std::filesystem;
  std::vector<fs::path> names;
  const std::string log = folder.Spelling(kServerLog);
  const std::string beside = log + ".1";
  if (folder.Exists(beside)) names.push_back(folder.dir() / folder.Spelling(beside));
  std::error_code error;
  const fs::path link = folder.dir() / log;
  if (fs::is_symlink(link, error)) {
    fs::path target = fs::read_symlink(link, error);
    if (!error) {
      if (target.is_relative()) target = folder.dir() / target;
      const fs::path rotated = target.parent_path() / (target.filename().string() + ".1");
      if (names.empty() || !fs::equivalent(rotated, names.front(), error)) names.push_back(rotated);
    }
  }
  return names;
}

// How counting begins: where, in which file, with the digest of the bytes
// before it in the hasher.
struct Start {
  CountingStart kind = CountingStart::kWholeLog;
  std::uintmax_t at = 0;
  std::unique_ptr<ByteSource> rotated;  // kRotated: standing at `at`, read before ZEL.LOG
  std::string rotated_name;
  std::vector<LogPrefix> earlier;  // the ends of earlier games before `at`, in its file
};

// The ends of earlier games before `at`.
std::vector<LogPrefix> EndsBefore(const std::vector<LogPrefix>& ends, std::uintmax_t at) {
  std::vector<LogPrefix> before;
  for (const LogPrefix& end : ends)
    if (end.length > 0 && end.length < at) before.push_back(end);
  return before;
}

// Finds where counting begins (extraction.h says how) and leaves the file
// it begins in (`log` or the rotated log) and `hasher` there.
Start FindStart(const Folder& folder, ByteSource& log, const LogPosition& before, Hasher& hasher,
                Progress& console) {
  Start start;
  const LogPrefix& counted = before.counted;
  // One pass over ZEL.LOG's start gives the digest at the end of the part
  // counted before and at the ends of the games before it.
  const std::vector<LogPrefix> earlier = EndsBefore(before.earlier, counted.length);
  std::vector<std::uintmax_t> marks;
  for (const LogPrefix& end : earlier) marks.push_back(end.length);
  marks.push_back(counted.length);
  const std::vector<Digest> digests = DigestsAt(log, kServerLog, marks, hasher, console);
  if (digests.size() == marks.size() && digests.back() == counted.digest) {
    start.kind = CountingStart::kResumed;
    start.at = counted.length;
    start.earlier = earlier;
    return start;
  }
  // The log it was rotated from, when one starts with the part counted.
  for (const std::filesystem::path& name : RotatedLogNames(folder)) {
    std::unique_ptr<ByteSource> rotated = ByteSource::OpenIfReadable(name, name.string());
    if (!rotated || rotated->size() < counted.length) continue;
    hasher.Reset();
    const std::string shown = name.filename().string();
    const std::vector<Digest> at = DigestsAt(*rotated, shown, {counted.length}, hasher, console);
    if (at.size() == 1 && at[0] == counted.digest) {
      start.kind = CountingStart::kRotated;
      start.at = counted.length;
      start.rotated = std::move(rotated);
      start.rotated_name = name.string();
      start.earlier = earlier;
      log.Seek(0);
      return start;
    }
  }
  log.Seek(0);
  hasher.Reset();
  // ZEL.LOG cut short: the last end of an earlier game that it still holds.
  for (size_t i = std::min(digests.size(), earlier.size()); i-- > 0;) {
    if (digests[i] != earlier[i].digest) continue;
    start.kind = CountingStart::kCutShort;
    start.at = earlier[i].length;
    start.earlier.assign(earlier.begin(), earlier.begin() + static_cast<std::ptrdiff_t>(i));
    DigestsAt(log, kServerLog, {start.at}, hasher, console);
    return start;
  }
  start.kind = CountingStart::kNotFound;
  return start;
}

}  // namespace

Extraction ExtractCompletedGames(Folder& folder, Progress& console,
                                 const std::optional<LogPosition>& counted_before,
                                 CompletedGameListener* listener) {
  Extraction result;
  FileSteps files(folder);
  ByteSource log(folder, kServerLog);
  Hasher hasher;
  Start start;
  if (counted_before) start = FindStart(folder, log, *counted_before, hasher, console);
  result.start = start.kind;
  result.start_at = start.at;
  result.rotated_log = start.rotated_name;
  result.counted = {start.at, hasher.Current()};
  result.earlier = start.earlier;
  const std::uintmax_t rotated_rest = start.rotated ? start.rotated->size() - start.at : 0;
  CountedStream stream(std::move(start.rotated), rotated_rest, log);
  // Where the bytes followed end in their file, and whether the part
  // counted ends in that file too.
  std::uintmax_t offset = start.at;
  bool followed_in_log = result.start != CountingStart::kRotated;
  bool counted_in_log = followed_in_log;
  std::uintmax_t streamed = 0;
  // A game completed at `at` in the file followed: the part counted now
  // ends there, and the end before it becomes an earlier one.
  auto counted_to = [&](std::uintmax_t at) {
    if (counted_in_log != followed_in_log) {
      result.earlier.clear();
      counted_in_log = followed_in_log;
    } else if (result.counted.length > 0) {
      result.earlier.push_back(result.counted);
      if (result.earlier.size() > LogPosition::kEarlierEnds)
        result.earlier.erase(result.earlier.begin());
    }
    result.counted = {at, hasher.Current()};
  };

  const unsigned builders = std::min(CpuThreads(), kBuildThreadsMax);
  PiecePool pool(builders + 4);
  PieceCapture capture(files, listener);
  std::exception_ptr failure;
  try {
    Builders build(builders);
    std::deque<std::shared_ptr<Piece>> ahead;  // read, being built, not yet followed
    std::string carry;                         // the unfinished line after the last LF
    bool ended = false;
    // Follows the oldest piece read: the capture, the games row, the digest.
    auto follow = [&] {
      std::shared_ptr<Piece> piece = std::move(ahead.front());
      ahead.pop_front();
      build.WaitBuilt(*piece);
      const std::vector<std::uint32_t>& ends = capture.Follow(piece);
      capture.Show();
      if (piece->in_log != followed_in_log) {
        // Past the end of the rotated log: the positions are ZEL.LOG's.
        followed_in_log = piece->in_log;
        offset = 0;
        hasher.Reset();
      }
      const std::string_view block(piece->raw.get() + piece->carried, piece->size - piece->carried);
      size_t hashed = 0;
      for (const std::uint32_t end : ends) {
        // An end lies past the line carried in: its LF is in the block.
        const size_t k = end - piece->carried;
        hasher.Add(block.substr(hashed, k - hashed));
        hashed = k;
        counted_to(offset + k);
      }
      hasher.Add(block.substr(hashed));
      offset += block.size();
      streamed += block.size();
      float shown;
      if (files.Shown(shown)) console.ShowGamesRow(shown);
      console.ShowFileProgress(std::string("Reading ") + kServerLog, streamed, stream.size());
      console.MaybeDraw();
      StopIfInterrupted();
      // A step that failed stops the reading; its error is raised below.
      if (files.failed()) throw StepFailed();
    };
    while (!ended) {
      while (!ahead.empty() && (ahead.size() >= builders + 2 || build.IsBuilt(*ahead.front())))
        follow();
      std::shared_ptr<Piece> piece = pool.Take();
      piece->built = false;
      if (carry.size() > kCarryLimit) {
        // No line end for a long way: only the line built so far matters.
        LineBuilder line;
        line.Feed(carry.data(), carry.size(), [](std::string_view) {});
        carry = std::string(line.pending());
      }
      std::memcpy(piece->raw.get(), carry.data(), carry.size());
      piece->carried = carry.size();
      size_t n;
      try {
        n = stream.Read(piece->raw.get() + piece->carried, kBlockSize, piece->in_log);
      } catch (...) {
        // What was read before is followed first, as a reading of one block
        // after another has done by then.
        while (!ahead.empty()) follow();
        throw;
      }
      if (n == 0) break;
      piece->size = piece->carried + n;
      const std::string_view bytes(piece->raw.get(), piece->size);
      const size_t lf = bytes.rfind('\n');
      piece->lines_size = lf == std::string_view::npos ? 0 : lf + 1;
      carry.assign(bytes.substr(piece->lines_size));
      std::memset(piece->raw.get() + piece->size, 0, kPiecePadding);
      ahead.push_back(piece);
      build.Build(std::move(piece));
    }
    while (!ahead.empty()) follow();
    capture.Finish();
  } catch (...) {
    failure = std::current_exception();
  }
  // The files' steps are done in order; the first failure among them and
  // the reading comes first, as it would one line after another.
  files.Stop();
  if (listener != nullptr) listener->AllHandedOver();
  float shown;
  if (files.Shown(shown)) console.ShowGamesRow(shown);
  files.UpdateFolder(folder);
  try {
    files.Finish();
  } catch (...) {
    console.ClearFileProgress();
    throw;
  }
  if (failure) std::rethrow_exception(failure);
  console.ClearFileProgress();
  console.ShowGamesRow(capture.completed());
  result.completed = capture.completed();
  result.uncounted = capture.uncounted();
  return result;
}

}  // namespace zelstat
