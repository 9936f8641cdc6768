// The position record ZELPOS.DAT: how far ZEL.LOG was counted, so that the
// next run counts only what the log gained since. A commit writes it with
// the database; it holds the byte position just after the last completed
// game counted (where line building and the capture are back at their start
// state; after a rotation with no game ended in the new log, another such
// point of the new log, see extraction.h), the digest of the log's bytes
// before that position and the digest of the GAME.DAT the commit wrote. A
// run resumes at the position only when GAME.DAT still has that digest and
// the log still starts with those bytes; otherwise it looks for the rotated
// log that does (extraction.h). The position is never 0: every file starts
// with no bytes.
//
// It also keeps where the last games counted before the position ended,
// with the digest of the log up to each, so that a log cut short (a crash of
// the machine lost its last bytes) is told from a new log: counting goes on
// after the last of those games the log still holds.
//
// The file is five lines, each ending in CR LF:
//
//   zelstat log position 2
//   counted <position, decimal>
//   log <digest of the log's first <position> bytes, 32 hex digits>
//   totals <digest of GAME.DAT, 32 hex digits>
//   earlier[ <position> <digest>]...   (at most kEarlierEnds, ascending)
//
// A record of version 1 is the first four lines with "position 1", and no
// earlier ends.
//
// Version 3 (what a commit writes) adds, after those five lines, the index
// of the player records that the commit left (stats/record_index.h), as a
// line and a block of bytes:
//
//   records <length of the block, decimal> <digest of the block, 32 hex digits>
//   <the block>
//
// The position stands on its own: an index cut short or damaged is no
// index (the records are read from their files), and the position is still
// taken. Versions 1 and 2 are read as before, without an index.
#ifndef ZELSTAT_SERVER_LOG_POSITION_H_
#define ZELSTAT_SERVER_LOG_POSITION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/hash.h"

namespace zelstat {

// A part of the log at its start: its length and the digest of its bytes.
struct LogPrefix {
  std::uintmax_t length = 0;
  Digest digest;
};

struct LogPosition {
  // The most ends of earlier games a record keeps.
  static constexpr size_t kEarlierEnds = 16;

  LogPrefix counted;  // the log's part that was counted
  Digest totals;      // GAME.DAT as the commit wrote it
  // Where games counted before `counted` ended, oldest first, each shorter
  // than `counted`.
  std::vector<LogPrefix> earlier;
};

// The lines of a version 3 record holding `position` and the index block
// `records`, before that block: the record is these bytes and then
// `records` (written one after the other, the block is not copied).
std::string LogPositionHead(const LogPosition& position, std::string_view records);

// The position a file holds; nothing when it is not one of ours.
std::optional<LogPosition> ParseLogPosition(std::string_view bytes);

// The index block a position record of version 3 holds (a view into
// `bytes`); nothing for an older version, or when the record is not one of
// ours or its index is cut short or damaged.
std::optional<std::string_view> RecordIndexOf(std::string_view bytes);

}  // namespace zelstat

#endif  // ZELSTAT_SERVER_LOG_POSITION_H_
