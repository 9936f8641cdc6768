// The extraction phase: reads the server log ZEL.LOG in large blocks, builds
// its lines and captures the completed games into zel.tmp, keeping the games
// row of the screen current. It also takes the digest of the log's bytes up
// to the end of the last completed game, for the position record.
#ifndef ZELSTAT_EXTRACT_EXTRACTION_H_
#define ZELSTAT_EXTRACT_EXTRACTION_H_

#include <optional>

#include "base/folder.h"
#include "base/log_position.h"
#include "base/server_files.h"
#include "base/progress.h"

namespace zelstat {

struct Extraction {
  float completed = 0;  // the completed-games count
  // The log up to the end of the last completed game; where counting began
  // when no game completed.
  LogPrefix counted;
  bool resumed = false;  // counting began after a part counted before
};

// Extracts the completed games. When `counted_before` is given and the log
// still starts with those bytes, only the rest of the log is read and
// counted; otherwise the whole log.
Extraction ExtractCompletedGames(Folder& folder, Progress& console,
                                 const std::optional<LogPrefix>& counted_before = std::nullopt);

}  // namespace zelstat

#endif  // ZELSTAT_EXTRACT_EXTRACTION_H_
