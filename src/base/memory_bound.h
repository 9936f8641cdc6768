// The memory a run may take, in two parts.
//
// What is capped, whatever the size of the log or of one game in it: the
// structures that would grow with them (the log's pieces being built, an
// open game's stored lines, a completed game's marked lines, a game's score
// lines, the queues between the run's threads) are each capped at a share
// of kPeakMemoryBound, beyond which they go on in a file or make their
// producer wait. Beside them the run's threads' stacks and the allocator's
// arenas take a share that varies from run to run with how far each thread
// ran ahead of the others and which blocks it freed last; the same run on
// the same files varies by about 15 MB (bench/results.md, "Peak memory and
// the records").
//
// What grows with the database, and is not capped: kMemoryPerRecord for
// each player record, taken by the records held (their values and names,
// and the index of their names), the record index read from ZELPOS.DAT and
// the one staged for the next run, and, for a record the run changes, its
// new bytes and their copy in the commit's journal.
//
// The memory test (tests/memory_test.cc) holds a run's peak resident memory
// to PeakMemoryBound of its database, at a few records and at many.
#ifndef ZELSTAT_BASE_MEMORY_BOUND_H_
#define ZELSTAT_BASE_MEMORY_BOUND_H_

#include <cstddef>

namespace zelstat {

// The peak resident memory of a run but for what its records take.
inline constexpr size_t kPeakMemoryBound = size_t{64} << 20;

// What each player record of the database adds to the peak at most.
inline constexpr size_t kMemoryPerRecord = 256;

// The peak resident memory of a run on a database of `records` players.
constexpr size_t PeakMemoryBound(size_t records) {
  return kPeakMemoryBound + kMemoryPerRecord * records;
}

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
