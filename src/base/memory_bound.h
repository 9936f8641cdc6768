// The memory a run may take, whatever the size of its log, of one game in
// it or of the database: the structures that would grow with them (an open
// game's stored lines, a completed game's marked lines, a game's score
// lines, the queues between the run's threads) are capped at a share of it,
// beyond which they go on in a file or make their producer wait. The memory
// test (tests/memory_test.cc) holds a run's peak resident memory to this
// bound.
#ifndef ZELSTAT_BASE_MEMORY_BOUND_H_
#define ZELSTAT_BASE_MEMORY_BOUND_H_

#include <cstddef>

namespace zelstat {

// The peak resident memory of a run.
inline constexpr size_t kPeakMemoryBound = size_t{64} << 20;

// What one capped structure holds at most (4 MB): the run holds a few of
// them at a time beside its read blocks, its threads and the database.
inline constexpr size_t kHeldBytesCap = kPeakMemoryBound / 16;

// The caps of the work queues between the run's threads (base/work_queue.h):
// the lines queued for the games writer (4 MB) and the completed games
// queued for the early analysis (8 MB), beyond which the capture waits.
inline constexpr size_t kGamesWriterQueueBytes = kPeakMemoryBound / 16;
inline constexpr size_t kEarlyAnalysisQueueBytes = kPeakMemoryBound / 8;

// With the game history on (stats/history.h), the run holds beside these
// the games queued for the history's thread (4 MB) and SQLite's page cache
// of the history's one transaction (16 MB), beyond which SQLite writes
// pages out early, and what the reading of the full lines makes of each
// piece of the log in flight (smaller than the pieces): the history adds
// at most these to the peak.
inline constexpr size_t kHistoryQueueBytes = kPeakMemoryBound / 16;
inline constexpr size_t kHistoryCacheBytes = kPeakMemoryBound / 4;

// With the history's pages (stats/history_pages.h), what their making holds
// beside these (8 MB): the history's games held compactly for a first
// run's pages, 4 bytes a score line and 40 a game (5 MB of it; a history
// too large for that has its games looked up one by one), the score lines
// of a group of players read in one pass over the table (2 MB), and the
// games and page of each player whose page is being made on one of a few
// threads.
inline constexpr size_t kHistoryPagesBytes = kPeakMemoryBound / 8;

}  // namespace zelstat

#endif  // ZELSTAT_BASE_MEMORY_BOUND_H_
