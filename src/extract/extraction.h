// The extraction phase: reads the server log ZEL.LOG in large blocks, builds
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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/folder.h"
#include "base/log_position.h"
#include "base/memory_bound.h"
#include "base/progress.h"
#include "base/server_files.h"
#include "extract/game_rule.h"

namespace zelstat {

// Where the counting of a run began.
enum class CountingStart {
  kWholeLog,  // nothing was counted before (or the whole log was asked for)
  kResumed,   // ZEL.LOG starts with the part counted before: only its rest was read
  kRotated,   // the part counted before starts the log ZEL.LOG was rotated from: its rest
              // was read first, then ZEL.LOG, as one stream
  kCutShort,  // ZEL.LOG lost its last bytes (but the games it still holds were counted):
              // counting went on after the last game counted that it still holds
  kNotFound,  // neither ZEL.LOG nor a log it was rotated from starts with the part counted
              // before: the whole of ZEL.LOG was counted
};

struct Extraction {
  float completed = 0;  // the completed-games count
  // The log up to the end of the last completed game, and the ends of the
  // games before it; where counting began when no game completed. In the
  // rotated log when no game completed in ZEL.LOG.
  LogPrefix counted;
  std::vector<LogPrefix> earlier;
  CountingStart start = CountingStart::kWholeLog;
  std::uintmax_t start_at = 0;  // the byte counting began at (in the rotated log: kRotated)
  std::string rotated_log;      // kRotated: the log read first, as shown
  UncountedGames uncounted;     // the games the part read held that were not counted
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
};

// Extracts the completed games. When `counted_before` is given, the part of
// the log counted before is not counted again: if ZEL.LOG starts with it,
// only the rest is read; if the log ZEL.LOG was rotated from does
// (`<name>.1` beside ZEL.LOG, or beside the file a ZEL.LOG link points to),
// its rest is read and then ZEL.LOG, as one stream, so that a game cut by
// the rotation is captured whole; if ZEL.LOG is that part cut short, counting
// goes on after the last game counted it still holds; otherwise the whole
// log is counted. `listener`, when given, gets every completed game.
Extraction ExtractCompletedGames(Folder& folder, Progress& console,
                                 const std::optional<LogPosition>& counted_before = std::nullopt,
                                 CompletedGameListener* listener = nullptr);

}  // namespace zelstat

#endif  // ZELSTAT_EXTRACT_EXTRACTION_H_
