// The extraction phase: reads the server's log in large blocks, builds
// its lines and captures the completed games into zel.tmp, keeping the games
// row of the screen current. It also takes the digest of the log's bytes up
// to the end of the last completed game, for the position record.
//
// The blocks are built into stored lines on several threads (builder_pool.h),
// the capture follows the marked lines of each block in log order, and one
// thread writes zel.tmp and data.tmp (games_writer.h): every file operation
// in the order, and with the buffering, of a capture of one line after
// another, so that a failure leaves the files and the screen as that would.
//
// Who owns what: the thread that calls ExtractCompletedGames reads the log,
// follows the capture, hands each completed game to the listener and alone
// changes the folder's index (after the games writer has ended); the other
// threads keep to what their headers say, and all have ended when it
// returns.
#ifndef ZELSTAT_EXTRACT_EXTRACTION_H_
#define ZELSTAT_EXTRACT_EXTRACTION_H_

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/folder.h"
#include "base/memory_bound.h"
#include "base/server_files.h"
#include "extract/builder_pool.h"
#include "extract/game_rule.h"
#include "server/log_position.h"
#include "server/progress.h"

namespace zelstat {

// The server's log a run reads: ZEL.LOG of the statistics directory, or
// the file its settings name (log=). It is only ever read.
struct ServerLog {
  std::filesystem::path path;  // the file, or a link to it
  std::string shown;           // its name in the notes: ZEL.LOG, or the path
  bool in_folder = true;       // ZEL.LOG of the directory, whose rotated logs beside it are
                               // matched as the directory's names are (folder.h)
};

// ZEL.LOG of `folder`.
ServerLog FolderLog(const Folder& folder);

// A log that the server's log was rotated to.
struct RotatedLog {
  std::filesystem::path path;
  std::string shown;  // beside ZEL.LOG its spelling, elsewhere its path
  bool compressed = false;
};

// The logs `log` was rotated to, newest first, in each place they are
// looked for: beside the log, then beside the file the log is a link to
// (a relative link is taken from the log's folder), when that is
// elsewhere. In each place: <name>.1, <name>.2, ..., each plain or
// compressed (<name>.N.gz, logrotate's `compress`; the plain one when
// both are there), up to the first number with neither.
std::vector<std::vector<RotatedLog>> RotatedLogs(const Folder& folder, const ServerLog& log);

// Where the counting of a run began.
enum class CountingStart {
  kWholeLog,  // nothing was counted before (or the whole log was asked for)
  kResumed,   // the log starts with the part counted before: only its rest was read
  kRotated,   // the part counted before starts a log the log was rotated to: its rest was
              // read first, then each newer rotated log, then the log, as one stream
  kCutShort,  // the log lost its last bytes (but the games it still holds were counted):
              // counting went on after the last game counted that it still holds
  kNotFound,  // neither the log nor a log it was rotated to starts with the part counted
              // before: the whole log was counted
  kAllLogs,   // asked for: every rotated log beside the log was read whole, oldest first,
              // then the log, as one stream (a first run over the logs rotated before it)
};

struct Extraction {
  float completed = 0;  // the completed-games count
  // Where the log was counted to (log_position.h): the end of the last
  // completed game, and the ends of the games before it in the same file;
  // where counting began when no game completed. After a rotation
  // (kRotated) with no game completed in the log, a point of the log
  // itself where the capture stands as at its start (`moved`), or, when
  // there is none, where it was in the rotated logs.
  LogPrefix counted;
  std::vector<LogPrefix> earlier;
  bool moved = false;  // kRotated, kAllLogs: `counted` was moved into the log without a game
                       // ending there
  CountingStart start = CountingStart::kWholeLog;
  std::uintmax_t read = 0;                // the bytes of the logs read
  std::uintmax_t start_at = 0;            // the byte counting began at (kRotated: in the first
                                          // rotated log read)
  std::vector<std::string> rotated_logs;  // kRotated, kAllLogs: the rotated logs read, oldest
                                          // first
  std::vector<std::string> looked_at;     // kNotFound: the rotated logs looked at
  UncountedGames uncounted;               // the games the part read held that were not counted
};

// The lines of one completed game that the analysis looks at (its score,
// userinfo, result and shutdown lines, see stored_lines.h), in order, as
// zel.tmp gives them back.
struct MarkedGame {
  // The marked lines of a game held at most: a larger game is handed over
  // empty and `too_large`, and is analysed from zel.tmp.
  static constexpr size_t kHeldBytes = kHeldBytesCap;

  std::string texts;                // the lines, one after the other
  std::vector<std::uint32_t> ends;  // where each ends in `texts`
  bool too_large = false;

  std::string_view Line(size_t i) const {
    const std::uint32_t from = i == 0 ? 0 : ends[i - 1];
    return std::string_view(texts.data() + from, ends[i] - from);
  }
  void Add(std::string_view line) {
    texts.append(line);
    ends.push_back(static_cast<std::uint32_t>(texts.size()));
  }
};

// Is handed each completed game as the capture completes it, in the order
// of zel.tmp, on the thread that runs the extraction.
class CompletedGameListener {
 public:
  virtual ~CompletedGameListener() = default;
  virtual void GameCompleted(MarkedGame&& game) = 0;
  // The last game was handed over: returns when the listener is done with
  // the folder's index (the extraction then brings it up to date).
  virtual void AllHandedOver() = 0;
  // Whether the listener also reads the log's full lines (the game history
  // reads beyond the 75 characters kept); asked once, before the reading.
  virtual bool WantsLogLines() const { return false; }
  // Reads whole lines of the part read, a piece at a time (see LinesReader:
  // on the threads that build the pieces, several at once, so it changes
  // nothing of the listener's own).
  virtual std::unique_ptr<LinesReading> ReadLines(
      std::string_view /*lines*/, const std::vector<std::uint32_t>& /*shutdown_ends*/) const {
    return nullptr;
  }
  // The reading of each piece, in log order, each line read once, with the
  // games completed in its lines: where each ends in them (just after its
  // LF, one of the shutdown ends the reading was given), and its identity,
  // its position in its file and the digest of the file's bytes up to it.
  struct GameEnd {
    std::uint32_t at = 0;
    LogPrefix end;
  };
  virtual void LinesRead(std::unique_ptr<LinesReading> /*reading*/,
                         const std::vector<GameEnd>& /*ends*/) {}
};

// Extracts the completed games of `log`. When `counted_before` is given,
// the part of the log counted before is not counted again: if the log
// starts with it, only the rest is read; if a log it was rotated to does
// (RotatedLogs), that one's rest is read, then every newer rotated log
// whole, oldest first, then the log, as one stream, so that a game cut by
// a rotation is captured whole; if the log is that part cut short,
// counting goes on after the last game counted it still holds; otherwise
// the whole log is counted. `listener`, when given, gets every completed
// game. With `all_logs` and nothing counted before, every rotated log
// beside the log is read whole, oldest first, then the log, as one stream
// (kAllLogs). A rotated log that cannot be read, or a compressed one that
// is damaged, stops the run.
Extraction ExtractCompletedGames(Folder& folder, const ServerLog& log, Progress& console,
                                 const std::optional<LogPosition>& counted_before = std::nullopt,
                                 CompletedGameListener* listener = nullptr, bool all_logs = false);

}  // namespace zelstat

#endif  // ZELSTAT_EXTRACT_EXTRACTION_H_
