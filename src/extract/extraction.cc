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

// Reads the first `length` bytes of the log into `hasher`; false when the
// log ends before.
bool HashPrefix(ByteSource& log, std::uintmax_t length, Hasher& hasher, Progress& console) {
  std::unique_ptr<char[]> blocks[2] = {std::unique_ptr<char[]>(new char[kBlockSize]),
                                       std::unique_ptr<char[]>(new char[kBlockSize])};
  BlockHasher hashing(hasher);
  std::uintmax_t done = 0;
  for (int next = 0; done < length; next = 1 - next) {
    const size_t want = static_cast<size_t>(std::min<std::uintmax_t>(kBlockSize, length - done));
    const size_t n = log.Read(blocks[next].get(), want);
    if (n == 0) return false;
    hashing.Add(blocks[next].get(), n);
    done += n;
    console.ShowFileProgress(std::string("Checking ") + kServerLog, done, log.size());
    console.MaybeDraw();
    StopIfInterrupted();
  }
  hashing.Finish();
  return true;
}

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

  // Follows the piece's marked lines; returns the end of the last line that
  // completed a game in the piece's raw bytes, or 0.
  size_t Follow(const std::shared_ptr<Piece>& piece) {
    piece_ = piece;
    from_ = 0;
    size_t last_end = 0;
    const char* stored = piece->stored.data();
    for (const MarkedLine& line : piece->stored.marked()) {
      if (state_ != Capture::kIdle && (line.kinds & kStartLine)) {
        // A new start inside an open game: the open game is discarded, and
        // the start line with it.
        Grow(line.at);
        Drop();
        files_.Push({FileStep::kAbandon, {}, nullptr, 0, 0, 0, false, false});
        continue;
      }
      if (state_ == Capture::kIdle && (line.kinds & kStartLine)) {
        state_ = Capture::kStarted;
        touched_ = true;
        from_ = line.at;
      }
      if (state_ == Capture::kStarted && (line.kinds & kRedMarker)) state_ = Capture::kResult;
      if (state_ == Capture::kResult && (line.kinds & kScoreMarker)) state_ = Capture::kScore;
      if (state_ == Capture::kScore && (line.kinds & kShutdownLine)) state_ = Capture::kComplete;
      if (state_ == Capture::kIdle) continue;
      if ((line.kinds & kAnalysisKinds) && !game_.too_large) {
        if (game_.texts.size() + line.size > MarkedGame::kHeldBytes) {
          game_ = MarkedGame();
          game_.too_large = true;
        } else {
          game_.Add(std::string_view(stored + line.at + 1, line.size));
        }
      }
      if (state_ != Capture::kComplete) continue;
      const std::uint32_t end = line.at + line.size + 4;
      Grow(end);
      files_.Push({FileStep::kComplete, std::move(head_), piece_, from_, end, 0, false, false});
      head_.clear();
      completed_ = AddSingle(completed_, 1);
      state_ = Capture::kIdle;
      last_end = line.end;
      if (listener_ != nullptr) listener_->GameCompleted(std::move(game_));
      game_ = MarkedGame();
    }
    if (state_ != Capture::kIdle) {
      // The game goes on in the next piece: its lines here are kept.
      const std::uint32_t end = static_cast<std::uint32_t>(piece->stored.bytes().size());
      Grow(end);
      head_.append(stored + from_, end - from_);
    }
    piece_.reset();
    return last_end;
  }

  void Show() { files_.Push({FileStep::kShow, {}, nullptr, 0, 0, completed_, false, false}); }

  void Finish() {
    files_.Push({FileStep::kFinish, std::move(head_), nullptr, 0, 0, 0, state_ != Capture::kIdle,
                 touched_});
    head_.clear();
  }

  float completed() const { return completed_; }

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
    state_ = Capture::kIdle;
    head_.clear();
    game_ = MarkedGame();
  }

  FileSteps& files_;
  CompletedGameListener* listener_;
  std::shared_ptr<Piece> piece_;  // the piece being followed
  std::uint32_t from_ = 0;        // where the open game's lines begin in it
  std::string head_;              // the open game's lines from earlier pieces
  MarkedGame game_;               // the open game's marked lines
  Capture::State state_ = Capture::kIdle;
  bool touched_ = false;
  float completed_ = 0;
};

}  // namespace

Extraction ExtractCompletedGames(Folder& folder, Progress& console,
                                 const std::optional<LogPrefix>& counted_before,
                                 CompletedGameListener* listener) {
  Extraction result;
  FileSteps files(folder);
  ByteSource log(folder, kServerLog);
  Hasher hasher;
  std::uintmax_t read = 0;
  if (counted_before && counted_before->length <= log.size()) {
    if (HashPrefix(log, counted_before->length, hasher, console) &&
        hasher.Current() == counted_before->digest) {
      read = counted_before->length;
      result.resumed = true;
    } else {
      log.Seek(0);
      hasher.Reset();
    }
  }
  result.counted = {read, hasher.Current()};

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
      const size_t last_end = capture.Follow(piece);
      capture.Show();
      const std::string_view block(piece->raw.get() + piece->carried, piece->size - piece->carried);
      if (last_end != 0) {
        const size_t k = last_end - piece->carried;
        hasher.Add(block.substr(0, k));
        result.counted = {read + k, hasher.Current()};
        hasher.Add(block.substr(k));
      } else {
        hasher.Add(block);
      }
      read += block.size();
      float shown;
      if (files.Shown(shown)) console.ShowGamesRow(shown);
      console.ShowFileProgress(std::string("Reading ") + kServerLog, read, log.size());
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
        n = log.Read(piece->raw.get() + piece->carried, kBlockSize);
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
  return result;
}

}  // namespace zelstat
