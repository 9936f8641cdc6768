// The extraction phase: reads the server log ZEL.LOG in large blocks, builds
// its lines and captures the completed games into zel.tmp, keeping the games
// row of the screen current. It also takes the digest of the log's bytes up
// to the end of the last completed game, for the position record.
//
// The blocks are built into stored lines on several threads, the capture
// follows the marked lines of each block in log order, and one thread
// writes zel.tmp and data.tmp: every file operation in the order, and with
// the buffering, of a capture of one line after another, so that a failure
// leaves the files and the screen as that would.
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

namespace zelstat {

struct Extraction {
  float completed = 0;  // the completed-games count
  // The log up to the end of the last completed game; where counting began
  // when no game completed.
  LogPrefix counted;
  bool resumed = false;  // counting began after a part counted before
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

// Extracts the completed games. When `counted_before` is given and the log
// still starts with those bytes, only the rest of the log is read and
// counted; otherwise the whole log. `listener`, when given, gets every
// completed game.
Extraction ExtractCompletedGames(Folder& folder, Progress& console,
                                 const std::optional<LogPrefix>& counted_before = std::nullopt,
                                 CompletedGameListener* listener = nullptr);

}  // namespace zelstat

#endif  // ZELSTAT_EXTRACT_EXTRACTION_H_
