#include "extract/extraction.h"

#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <utility>

#include "base/error.h"
#include "base/file_io.h"
#include "base/hash.h"
#include "base/memory_bound.h"
#include "base/number_text.h"
#include "base/parallel.h"
#include "base/platform.h"
#include "extract/builder_pool.h"
#include "extract/games_writer.h"
#include "extract/line_builder.h"
#include "extract/prefix_hashing.h"
#include "extract/stored_line_form.h"
#include "extract/stored_lines.h"

namespace zelstat {

namespace {

// An open game's stored lines beyond this size go on in data.tmp.
constexpr size_t kSpillSize = kHeldBytesCap;
// The pieces read and not yet followed, beyond one for each builder, at
// which the capture waits for the oldest to be built and follows it (it
// follows one sooner when it is built already).
constexpr size_t kReadAheadBeyondBuilders = 2;
// What a rotation adds to the name of the log it moves away.
constexpr const char* kRotatedSuffix = ".1";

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

// Stops the reading when a step of the files failed; caught at the end of
// the reading, where the writer raises the step's own error.
struct StepFailed {};

// The capture's state machine over the marked lines of each piece, in log
// order (game_rule.h has the rule).
class PieceCapture {
 public:
  PieceCapture(GamesWriter& files, CompletedGameListener* listener)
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
      const std::uint32_t end = line.at + line.size + kStoredLineOverhead;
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

  GamesWriter& files_;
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
  const std::string beside = log + kRotatedSuffix;
  if (folder.Exists(beside)) names.push_back(folder.dir() / folder.Spelling(beside));
  std::error_code error;
  const fs::path link = folder.dir() / log;
  if (fs::is_symlink(link, error)) {
    fs::path target = fs::read_symlink(link, error);
    if (!error) {
      if (target.is_relative()) target = folder.dir() / target;
      const fs::path rotated = target.parent_path() / (target.filename().string() + kRotatedSuffix);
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
  GamesWriter files(folder);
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
  PiecePool pool(builders + kSparePieces);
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
      while (!ahead.empty() &&
             (ahead.size() >= builders + kReadAheadBeyondBuilders || build.IsBuilt(*ahead.front())))
        follow();
      std::shared_ptr<Piece> piece = pool.Take();
      piece->built = false;
      if (carry.size() > kCarryLimit) {
        // No line end for a long way: only the line built so far matters.
        carry = LineSoFar(carry);
      }
      std::memcpy(piece->raw.get(), carry.data(), carry.size());
      piece->carried = carry.size();
      size_t n;
      try {
        n = stream.Read(piece->raw.get() + piece->carried, kLogBlockSize, piece->in_log);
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
      std::memset(piece->raw.get() + piece->size, 0, kLinePadding);
      ahead.push_back(piece);
      build.Build(std::move(piece));
    }
    while (!ahead.empty()) follow();
    capture.Finish();
  } catch (const StepFailed&) {
    // The step's own error is raised by files.Finish() below.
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