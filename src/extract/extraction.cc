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
#include "base/parallel.h"
#include "base/platform.h"
#include "extract/builder_pool.h"
#include "extract/games_writer.h"
#include "extract/line_builder.h"
#include "extract/prefix_hashing.h"
#include "extract/stored_line_form.h"
#include "extract/stored_lines.h"
#include "server/number_text.h"

namespace zelstat {

namespace {

// An open game's stored lines beyond this size go on in data.tmp.
constexpr size_t kSpillSize = kHeldBytesCap;
// The pieces read and not yet followed, beyond one for each builder, at
// which the capture waits for the oldest to be built and follows it (it
// follows one sooner when it is built already).
constexpr size_t kReadAheadBeyondBuilders = 2;
// The most rotated logs looked for in one place.
constexpr int kRotatedLogsMax = 1000;

// The bytes to count, as one stream: the rotated logs read (the first from
// where counting begins, the newer ones whole, oldest first), then the log.
// No read returns bytes of two files.
class CountedStream {
 public:
  CountedStream(std::vector<std::unique_ptr<ByteSource>> rotated, std::uintmax_t first_rest,
                ByteSource& log)
      : rotated_(std::move(rotated)), size_(log.size()), log_(log) {
    for (size_t i = 0; i < rotated_.size(); ++i) size_ += i == 0 ? first_rest : rotated_[i]->size();
  }

  // Reads up to `size` bytes; 0 at the end. `file` says whose they are: the
  // rotated logs are 0, 1, ... in the order they are read, the log
  // log_file().
  size_t Read(char* buffer, size_t size, std::uint32_t& file) {
    for (; next_ < rotated_.size(); ++next_) {
      ByteSource& source = *rotated_[next_];
      const size_t n = source.Read(buffer, size);
      if (n > 0) {
        file = static_cast<std::uint32_t>(next_);
        return n;
      }
      if (source.damaged())
        throw Refusal(source.name() + " is damaged!",
                      source.name() +
                          " ends inside its compressed data, or holds bytes that are no gzip "
                          "data, and the games after the part counted before are in it: nothing "
                          "was changed; put the whole file back (gzip -t tells whether it is "
                          "whole) and run zelstat again");
      rotated_[next_].reset();
    }
    file = log_file();
    return log_.Read(buffer, size);
  }

  std::uint32_t log_file() const { return static_cast<std::uint32_t>(rotated_.size()); }
  std::uintmax_t size() const { return size_; }

 private:
  std::vector<std::unique_ptr<ByteSource>> rotated_;
  size_t next_ = 0;  // the rotated log being read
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
    opened_ = kNoStart;
    const char* stored = piece->stored.data();
    for (const MarkedLine& line : piece->stored.marked()) {
      const GameStep step = Advance(state_, line.kinds);
      if (step.broken_off) {
        // A new start inside an open game: the open game is discarded; the
        // start line opens its own.
        Grow(line.at);
        Drop();
        uncounted_.Dropped(step.dropped);
        files_.Push(FileStep::Abandon());
      }
      if (line.kinds & kStartLine) {
        touched_ = true;
        from_ = line.at;
        // Where the line begins in the raw bytes: after the LF before it
        // (the carried bytes hold none), or before the piece.
        const size_t lf = std::string_view(piece->raw.get(), line.end - 1).rfind('\n');
        opened_ = lf == std::string_view::npos ? kBeforePiece : static_cast<std::uint32_t>(lf + 1);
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
      files_.Push(FileStep::Complete(std::move(head_), piece_, from_, end));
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

  void Show() { files_.Push(FileStep::Show(completed_)); }

  void Finish() {
    if (state_.open()) ++uncounted_.open_at_end;
    files_.Push(FileStep::Finish(std::move(head_), state_.open(), touched_));
    head_.clear();
  }

  float completed() const { return completed_; }
  const UncountedGames& uncounted() const { return uncounted_; }
  // Whether a game is open after the lines followed.
  bool open() const { return state_.open(); }

  // Where the last start line of the piece followed begins in its raw
  // bytes (just after the LF before it), kBeforePiece when it began before
  // them (after the last LF of an earlier piece, or at a file's start),
  // kNoStart when the piece had none.
  static constexpr std::uint32_t kNoStart = UINT32_MAX;
  static constexpr std::uint32_t kBeforePiece = UINT32_MAX - 1;
  std::uint32_t opened() const { return opened_; }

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
      files_.Push(FileStep::Spill(std::move(head_)));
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
  std::uint32_t opened_ = kNoStart;  // see opened()
  bool touched_ = false;
  float completed_ = 0;
};

// The log's name on the screen's file row: ZEL.LOG, or the named file's
// name.
std::string ScreenName(const ServerLog& log) {
  return log.in_folder ? log.shown : log.path.filename().string();
}

// How counting begins: where, in which file, with the digest of the bytes
// before it in the hasher.
struct Start {
  CountingStart kind = CountingStart::kWholeLog;
  std::uintmax_t at = 0;
  // kRotated: the rotated logs to read before the log, oldest first, the
  // first standing at `at`.
  std::vector<std::unique_ptr<ByteSource>> rotated;
  std::vector<std::string> rotated_names;
  std::vector<std::string> looked_at;  // the rotated logs looked at
  std::vector<LogPrefix> earlier;      // the ends of earlier games before `at`, in its file
};

// The ends of earlier games before `at`.
std::vector<LogPrefix> EndsBefore(const std::vector<LogPrefix>& ends, std::uintmax_t at) {
  std::vector<LogPrefix> before;
  for (const LogPrefix& end : ends)
    if (end.length > 0 && end.length < at) before.push_back(end);
  return before;
}

std::unique_ptr<ByteSource> OpenRotated(const RotatedLog& rotated) {
  return rotated.compressed ? ByteSource::OpenCompressedIfReadable(rotated.path, rotated.shown)
                            : ByteSource::OpenIfReadable(rotated.path, rotated.shown);
}

// The rotated logs newer than the one counting begins in, oldest first,
// opened to be read whole: one that cannot be read stops the run (its
// games would be lost).
void OpenNewer(const std::vector<RotatedLog>& chain, size_t found, Start& start) {
  for (size_t k = found; k-- > 0;) {
    const RotatedLog& rotated = chain[k];
    std::unique_ptr<ByteSource> source = OpenRotated(rotated);
    if (!source) {
      if (rotated.compressed && !Inflater::Available())
        throw Refusal(rotated.shown + " cannot be read!",
                      rotated.shown +
                          " is compressed, and this zelstat was built without reading "
                          "compressed logs: its games come after the part counted before; "
                          "nothing was changed; uncompress it (gzip -dk) and run zelstat again");
      // The reading raises the file's own error.
      source = std::make_unique<ByteSource>(rotated.path, rotated.shown);
    }
    start.rotated.push_back(std::move(source));
    start.rotated_names.push_back(rotated.shown);
  }
}

// Finds where counting begins (extraction.h says how) and leaves the file
// it begins in (`log` or the first rotated log) and `hasher` there.
Start FindStart(const Folder& folder, const ServerLog& server_log, ByteSource& log,
                const LogPosition& before, Hasher& hasher, Progress& console) {
  Start start;
  const LogPrefix& counted = before.counted;
  // One pass over the log's start gives the digest at the end of the part
  // counted before and at the ends of the games before it.
  const std::vector<LogPrefix> earlier = EndsBefore(before.earlier, counted.length);
  std::vector<std::uintmax_t> marks;
  for (const LogPrefix& end : earlier) marks.push_back(end.length);
  marks.push_back(counted.length);
  const std::vector<Digest> digests =
      DigestsAt(log, ScreenName(server_log), marks, hasher, console);
  if (digests.size() == marks.size() && digests.back() == counted.digest) {
    start.kind = CountingStart::kResumed;
    start.at = counted.length;
    start.earlier = earlier;
    return start;
  }
  // A log it was rotated to that starts with the part counted, the newest
  // first.
  for (const std::vector<RotatedLog>& chain : RotatedLogs(folder, server_log)) {
    for (size_t k = 0; k < chain.size(); ++k) {
      start.looked_at.push_back(chain[k].shown);
      std::unique_ptr<ByteSource> rotated = OpenRotated(chain[k]);
      if (!rotated || (!rotated->compressed() && rotated->size() < counted.length)) continue;
      hasher.Reset();
      const std::vector<Digest> at =
          DigestsAt(*rotated, chain[k].shown, {counted.length}, hasher, console);
      if (at.size() != 1 || at[0] != counted.digest) continue;
      start.kind = CountingStart::kRotated;
      start.at = counted.length;
      start.earlier = earlier;
      start.rotated.push_back(std::move(rotated));
      start.rotated_names.push_back(chain[k].shown);
      OpenNewer(chain, k, start);
      log.Seek(0);
      return start;
    }
  }
  log.Seek(0);
  hasher.Reset();
  // The log cut short: the last end of an earlier game that it still holds.
  for (size_t i = std::min(digests.size(), earlier.size()); i-- > 0;) {
    if (digests[i] != earlier[i].digest) continue;
    start.kind = CountingStart::kCutShort;
    start.at = earlier[i].length;
    start.earlier.assign(earlier.begin(), earlier.begin() + static_cast<std::ptrdiff_t>(i));
    start.looked_at.clear();
    DigestsAt(log, ScreenName(server_log), {start.at}, hasher, console);
    return start;
  }
  start.kind = CountingStart::kNotFound;
  return start;
}

// Counting from the start of the oldest rotated log beside the log (the
// first place that has any), every newer one read whole after it, then the
// log; the log alone when there is none.
Start StartAtOldestRotated(const Folder& folder, const ServerLog& server_log) {
  Start start;
  for (const std::vector<RotatedLog>& chain : RotatedLogs(folder, server_log)) {
    if (chain.empty()) continue;
    start.kind = CountingStart::kAllLogs;
    OpenNewer(chain, chain.size(), start);
    break;
  }
  return start;
}

// The rotated logs of one place: <base>.1, <base>.2, ... in `dir`; beside
// ZEL.LOG matched as the folder matches names.
std::vector<RotatedLog> ChainIn(const Folder* folder, const std::filesystem::path& dir,
                                const std::string& base) {
  namespace fs = std::filesystem;
  std::vector<RotatedLog> chain;
  for (int k = 1; k <= kRotatedLogsMax; ++k) {
    const std::string plain = base + "." + std::to_string(k);
    bool found = false;
    for (const bool compressed : {false, true}) {
      const std::string name = compressed ? plain + ".gz" : plain;
      if (folder != nullptr) {
        if (!folder->Exists(name)) continue;
        const std::string spelling = folder->Spelling(name);
        chain.push_back({dir / spelling, spelling, compressed});
      } else {
        std::error_code error;
        const fs::path path = dir / name;
        if (!fs::exists(fs::symlink_status(path, error))) continue;
        chain.push_back({path, path.string(), compressed});
      }
      found = true;
      break;
    }
    if (!found) break;
  }
  return chain;
}

// A point of a file of the stream: its first `at` bytes and their digest.
struct StreamPoint {
  bool set = false;
  std::uint32_t file = 0;
  LogPrefix prefix;
};

// Where the part counted ends, kept as the pieces are followed: the end of
// the last completed game and the ends of the games before it in the same
// file, each with the digest of its file's bytes up to it (the hasher
// follows the bytes of the file being followed). After a rotation it also
// keeps the points where the capture stands as at its start, into which the
// part counted moves when no game ended in the log itself
// (Extraction::counted).
class CountedPrefix {
 public:
  // Counting begins at `at` in the first file of the stream, the hasher
  // holding the digest of the bytes before it, and `earlier` the ends of
  // games before it there; `rotated`: the stream begins with rotated logs.
  CountedPrefix(Hasher& hasher, std::uintmax_t at, std::vector<LogPrefix> earlier, bool rotated)
      : hasher_(hasher),
        counted_{at, hasher.Current()},
        earlier_(std::move(earlier)),
        offset_(at),
        rotated_(rotated) {}

  // Takes the block of `piece`, just followed by the capture: `ends` are
  // where the games completed in it end in its raw bytes, `opened` where
  // its last start line begins (PieceCapture::opened). `game_ends`, when
  // given, gets where each game ends in the raw bytes and its identity.
  void Follow(const Piece& piece, const std::vector<std::uint32_t>& ends, std::uint32_t opened,
              std::vector<CompletedGameListener::GameEnd>* game_ends) {
    if (piece.file != followed_file_) {
      // Past the end of a rotated log: the positions are the next file's.
      followed_file_ = piece.file;
      offset_ = 0;
      hasher_.Reset();
    }
    const std::string_view block(piece.raw.get() + piece.carried, piece.size - piece.carried);
    size_t hashed = 0;
    auto hash_to = [&](size_t k) {
      hasher_.Add(block.substr(hashed, k - hashed));
      hashed = k;
    };
    // The start of the piece's last start line, in the block; none when it
    // began before the block (then at the last line end followed).
    size_t start_line = std::string_view::npos;
    if (rotated_ && opened != PieceCapture::kNoStart) {
      if (opened == PieceCapture::kBeforePiece)
        last_start_ = last_line_end_.file == piece.file ? last_line_end_ : StreamPoint();
      else
        start_line = opened - piece.carried;
    }
    auto mark_start_line = [&] {
      hash_to(start_line);
      last_start_ = {true, piece.file, {offset_ + start_line, hasher_.Current()}};
      start_line = std::string_view::npos;
    };
    for (const std::uint32_t end : ends) {
      // An end lies past the line carried in: its LF is in the block.
      const size_t k = end - piece.carried;
      if (start_line <= k) mark_start_line();
      hash_to(k);
      CountedTo(offset_ + k);
      if (game_ends != nullptr) game_ends->push_back({end, counted_});
    }
    if (start_line != std::string_view::npos) mark_start_line();
    if (rotated_ && piece.lines_size > 0) {
      // The last LF of the piece is in its block (the carried bytes hold none).
      hash_to(piece.lines_size - piece.carried);
      last_line_end_ = {true, piece.file, {offset_ + hashed, hasher_.Current()}};
    }
    hasher_.Add(block.substr(hashed));
    offset_ += block.size();
  }

  // After the last piece (`open`: with a game open): when the stream began
  // with rotated logs and no game ended in the log itself (the file
  // `log_file`), the part counted moves into it all the same, so that the
  // rotated logs may go.
  void Finish(bool open, std::uint32_t log_file) {
    if (!rotated_ || counted_file_ == log_file) return;
    const StreamPoint& point = open ? last_start_ : last_line_end_;
    if (point.set && point.file == log_file && point.prefix.length > 0) {
      counted_ = point.prefix;
      earlier_.clear();
      moved_ = true;
    }
  }

  const LogPrefix& counted() const { return counted_; }
  const std::vector<LogPrefix>& earlier() const { return earlier_; }
  bool moved() const { return moved_; }

 private:
  // A game completed at `at` in the file followed: the part counted now
  // ends there, and the end before it becomes an earlier one.
  void CountedTo(std::uintmax_t at) {
    if (counted_file_ != followed_file_) {
      earlier_.clear();
      counted_file_ = followed_file_;
    } else if (counted_.length > 0) {
      earlier_.push_back(counted_);
      if (earlier_.size() > LogPosition::kEarlierEnds) earlier_.erase(earlier_.begin());
    }
    counted_ = {at, hasher_.Current()};
  }

  Hasher& hasher_;
  LogPrefix counted_;
  std::vector<LogPrefix> earlier_;
  bool moved_ = false;
  std::uintmax_t offset_;            // where the bytes followed end in their file
  std::uint32_t followed_file_ = 0;  // the file followed last
  std::uint32_t counted_file_ = 0;   // the file the part counted ends in
  const bool rotated_;
  StreamPoint last_line_end_;  // the end of the last whole line followed
  StreamPoint last_start_;     // the start of the last start line followed
};

// Reads the counted stream into the pieces of the pool, one block each,
// with the unfinished line before it carried in front and padding after
// it for the building.
class PieceReader {
 public:
  PieceReader(PiecePool& pool, CountedStream& stream) : pool_(pool), stream_(stream) {}

  // The next piece read (waiting for one to come back to the pool), or
  // nullptr at the end of the stream. Raises the stream's errors.
  std::shared_ptr<Piece> Next() {
    std::shared_ptr<Piece> piece = pool_.Take();
    if (carry_.size() > kCarryLimit) {
      // No line end for a long way: only the line built so far matters.
      carry_ = LineSoFar(carry_);
    }
    std::memcpy(piece->raw.get(), carry_.data(), carry_.size());
    piece->carried = carry_.size();
    const size_t n = stream_.Read(piece->raw.get() + piece->carried, kLogBlockSize, piece->file);
    if (n == 0) return nullptr;
    piece->size = piece->carried + n;
    const std::string_view bytes(piece->raw.get(), piece->size);
    const size_t lf = bytes.rfind('\n');
    piece->lines_size = lf == std::string_view::npos ? 0 : lf + 1;
    carry_.assign(bytes.substr(piece->lines_size));
    std::memset(piece->raw.get() + piece->size, 0, kLinePadding);
    return piece;
  }

 private:
  PiecePool& pool_;
  CountedStream& stream_;
  std::string carry_;  // the unfinished line after the last LF read
};

// Follows the pieces in log order: the capture, the part counted, the games
// row and the file row. A step of the files that failed stops the reading
// (StepFailed), and so does an interruption.
class PieceFollower {
 public:
  PieceFollower(PieceCapture& capture, CountedPrefix& counted, GamesWriter& files,
                CompletedGameListener* listener, Progress& console, std::string row,
                std::uintmax_t total)
      : capture_(capture),
        counted_(counted),
        files_(files),
        lines_to_(listener != nullptr && listener->WantsLogLines() ? listener : nullptr),
        console_(console),
        row_(std::move(row)),
        total_(total) {}

  // Follows `piece`, built.
  void Follow(const std::shared_ptr<Piece>& piece) {
    const std::vector<std::uint32_t>& ends = capture_.Follow(piece);
    capture_.Show();
    counted_.Follow(*piece, ends, capture_.opened(), lines_to_ ? &game_ends_ : nullptr);
    if (lines_to_ != nullptr) {
      lines_to_->LinesRead(std::move(piece->reading), game_ends_);
      game_ends_.clear();
    }
    streamed_ += piece->size - piece->carried;
    float shown;
    if (files_.Shown(shown)) console_.ShowGamesRow(shown);
    console_.ShowFileProgress(row_, streamed_, total_);
    console_.MaybeDraw();
    StopIfInterrupted();
    // A step that failed stops the reading; the writer raises its error.
    if (files_.failed()) throw StepFailed();
  }

  // The bytes of the blocks followed.
  std::uintmax_t streamed() const { return streamed_; }

 private:
  PieceCapture& capture_;
  CountedPrefix& counted_;
  GamesWriter& files_;
  CompletedGameListener* const lines_to_;  // told the log's lines, when it asked for them
  std::vector<CompletedGameListener::GameEnd> game_ends_;  // the piece's, for lines_to_
  Progress& console_;
  const std::string row_;
  const std::uintmax_t total_;
  std::uintmax_t streamed_ = 0;
};

// Reads every piece of `reader` and follows them in log order, each once it
// is built: the pieces are built by `builders` jobs as they are read (their
// lines read by `lines_reader`, when given), and a
// piece is followed at once when it is built, else when `ahead_max` pieces
// are read and not yet followed. After a reading error the pieces read
// before are followed first, as a reading of one block after another has
// done by then.
void ReadAndFollow(PieceReader& reader, unsigned builders, LinesReader lines_reader,
                   size_t ahead_max, PieceFollower& follower) {
  std::deque<std::shared_ptr<Piece>> ahead;  // read, being built, not yet followed
  // (After `ahead`, so that the builders have ended before its pieces go.)
  Builders build(builders, std::move(lines_reader));
  auto follow_oldest = [&] {
    const std::shared_ptr<Piece> piece = std::move(ahead.front());
    ahead.pop_front();
    WaitBuilt(*piece);
    follower.Follow(piece);
  };
  for (;;) {
    while (!ahead.empty() && (ahead.size() >= ahead_max || IsBuilt(*ahead.front())))
      follow_oldest();
    std::shared_ptr<Piece> piece;
    try {
      piece = reader.Next();
    } catch (...) {
      while (!ahead.empty()) follow_oldest();
      throw;
    }
    if (!piece) break;
    build.Build(*piece);
    ahead.push_back(std::move(piece));
  }
  while (!ahead.empty()) follow_oldest();
}

}  // namespace

ServerLog FolderLog(const Folder& folder) {
  return {folder.dir() / folder.Spelling(kServerLog), kServerLog, true};
}

std::vector<std::vector<RotatedLog>> RotatedLogs(const Folder& folder, const ServerLog& log) {
  namespace fs = std::filesystem;
  std::vector<std::vector<RotatedLog>> chains;
  const fs::path dir = log.path.parent_path();
  chains.push_back(log.in_folder ? ChainIn(&folder, folder.dir(), log.path.filename().string())
                                 : ChainIn(nullptr, dir, log.path.filename().string()));
  std::error_code error;
  if (fs::is_symlink(fs::symlink_status(log.path, error))) {
    fs::path target = fs::read_symlink(log.path, error);
    if (!error) {
      if (target.is_relative()) target = dir / target;
      // Named in the notes by its own path, whatever the working directory.
      const fs::path absolute = fs::absolute(target, error);
      target = (error ? target : absolute).lexically_normal();
      std::vector<RotatedLog> beside_target =
          ChainIn(nullptr, target.parent_path(), target.filename().string());
      // The same files reached by two ways are looked at once.
      const bool same =
          !beside_target.empty() && !chains.front().empty() &&
          fs::equivalent(beside_target.front().path, chains.front().front().path, error);
      if (!same) chains.push_back(std::move(beside_target));
    }
  }
  std::vector<std::vector<RotatedLog>> found;
  for (std::vector<RotatedLog>& chain : chains)
    if (!chain.empty()) found.push_back(std::move(chain));
  return found;
}

Extraction ExtractCompletedGames(Folder& folder, const ServerLog& server_log, Progress& console,
                                 const std::optional<LogPosition>& counted_before,
                                 CompletedGameListener* listener, bool all_logs) {
  Extraction result;
  GamesWriter files(folder);
  // Its errors name the file as it is spelled.
  ByteSource log(server_log.path,
                 server_log.in_folder ? server_log.path.filename().string() : server_log.shown);
  Hasher hasher;
  Start start;
  if (counted_before)
    start = FindStart(folder, server_log, log, *counted_before, hasher, console);
  else if (all_logs)
    start = StartAtOldestRotated(folder, server_log);
  result.start = start.kind;
  result.start_at = start.at;
  result.rotated_logs = start.rotated_names;
  if (start.kind == CountingStart::kNotFound) result.looked_at = start.looked_at;
  const bool rotated =
      result.start == CountingStart::kRotated || result.start == CountingStart::kAllLogs;
  CountedPrefix counted(hasher, start.at, start.earlier, rotated);
  // (A compressed log's size is only what its last member says it holds.)
  const std::uintmax_t first_size = start.rotated.empty() ? 0 : start.rotated.front()->size();
  const std::uintmax_t first_rest = first_size > start.at ? first_size - start.at : 0;
  CountedStream stream(std::move(start.rotated), first_rest, log);

  const unsigned builders = std::min(CpuThreads(), kBuildThreadsMax);
  PiecePool pool(builders + kSparePieces);
  PieceReader reader(pool, stream);
  PieceCapture capture(files, listener);
  PieceFollower follower(capture, counted, files, listener, console,
                         "Reading " + ScreenName(server_log), stream.size());
  std::exception_ptr failure;
  try {
    LinesReader lines_reader;
    if (listener != nullptr && listener->WantsLogLines())
      lines_reader = [listener](std::string_view lines,
                                const std::vector<std::uint32_t>& shutdown_ends) {
        return listener->ReadLines(lines, shutdown_ends);
      };
    ReadAndFollow(reader, builders, std::move(lines_reader), builders + kReadAheadBeyondBuilders,
                  follower);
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
  counted.Finish(capture.open(), stream.log_file());
  result.counted = counted.counted();
  result.earlier = counted.earlier();
  result.moved = counted.moved();
  result.completed = capture.completed();
  result.uncounted = capture.uncounted();
  result.read = follower.streamed();
  return result;
}

}  // namespace zelstat