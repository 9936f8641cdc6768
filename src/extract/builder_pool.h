// The pieces of the log and the building of their stored lines. A piece is
// one block of the log with the unfinished line carried before it; a fixed
// number of pieces go round (PiecePool), so the memory the reading takes
// does not grow with the log. The builders (a few std::async jobs) build the
// pieces handed to them, several at once; the capture waits for the piece it
// follows next (WaitBuilt).
//
// Who owns what: the main thread fills a piece and hands it to
// Builders::Build; a builder's job then writes only that piece's `stored`
// and `reading`, and the piece's future `built` tells its end (WaitBuilt gives the main
// thread the stored lines, or the building's error). Once built, the piece
// is read by the capture on the main thread and by the games writer, and
// comes back to the pool when the last of them lets it go (under the pool's
// lock). The builders end before the pool goes.
#ifndef ZELSTAT_EXTRACT_BUILDER_POOL_H_
#define ZELSTAT_EXTRACT_BUILDER_POOL_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/work_queue.h"
#include "extract/line_builder.h"
#include "extract/stored_lines.h"

namespace zelstat {

// The log is read in blocks of this size; the games row is shown after
// each, as a reading of one block after another does.
inline constexpr size_t kLogBlockSize = size_t{1} << 20;
// The most building jobs (one for each processor, up to this many); the
// capture reads a few pieces more ahead (extraction.cc).
inline constexpr unsigned kBuildThreadsMax = 8;
// The pieces beyond one for each builder: those the capture follows and the
// games writer still writes from.
inline constexpr size_t kSparePieces = 4;

// What a reader of the full lines (the game history) makes of one piece's
// whole lines, on the builder's thread, beside its stored lines.
class LinesReading {
 public:
  virtual ~LinesReading() = default;
};

// Reads a piece's whole lines (each ended by its LF), given where each of
// its shutdown lines ends in them (just after the LF, in order); runs on
// the builders' threads, for several pieces at once. Empty: no reading.
using LinesReader = std::function<std::unique_ptr<LinesReading>(
    std::string_view lines, const std::vector<std::uint32_t>& shutdown_ends)>;

// One block of the log with the unfinished line carried before it, and its
// stored lines.
struct Piece {
  Piece()
      : raw(new char[kCarryLimit + kLogBlockSize + kLinePadding]),
        stored(kCarryLimit + kLogBlockSize) {}

  std::unique_ptr<char[]> raw;
  size_t carried = 0;      // raw[0, carried): the line carried from before
  size_t size = 0;         // raw[carried, size): the block
  size_t lines_size = 0;   // raw[0, lines_size): up to the last LF, built into `stored`
  std::uint32_t file = 0;  // the file of the counted stream the block is from (extraction.cc)
  StoredLines stored;
  std::unique_ptr<LinesReading> reading;  // the reader's, when there is one
  // The end of the building of `stored` and `reading` (Builders::Build).
  std::future<void> built;
};

// Jobs of their own (std::async) that build the stored lines of the pieces
// handed to them, each job taking its pieces in turn through a work queue of
// its own (work_queue.h), so that as many pieces are built at once as there
// are jobs, and read their lines with `reader` when it is given. Each
// piece's future `built` tells its building's end.
class Builders {
 public:
  Builders(unsigned count, LinesReader reader);
  // Ends the jobs after the pieces handed over; their futures wait for them.
  ~Builders();
  Builders(const Builders&) = delete;
  Builders& operator=(const Builders&) = delete;

  // Hands `piece` (which stays in its pool until it is waited for) to the
  // next job in turn, to build raw[0, lines_size).
  void Build(Piece& piece);

 private:
  struct Handed {
    Piece* piece;
    std::promise<void> built;
  };
  const LinesReader reader_;
  std::vector<std::unique_ptr<WorkQueue<Handed>>> queues_;
  std::vector<std::future<void>> jobs_;
  size_t next_ = 0;  // the job next in turn
};

// Whether the building of `piece` has ended.
bool IsBuilt(const Piece& piece);

// Waits for the building of `piece` to end; raises its error.
void WaitBuilt(Piece& piece);

// The pieces in use, a fixed number of them: a piece comes back when the
// capture and the writing of zel.tmp are done with it, and the piece that
// came back last goes out first, so that a reading that needs few pieces at
// a time touches only those. (A ring of futures, handing them out in turn,
// touched every piece: the memory test's peak grew by 13 MB.)
class PiecePool {
 public:
  explicit PiecePool(size_t count);

  // A free piece, waiting for one to come back when none is.
  std::shared_ptr<Piece> Take();

 private:
  void Give(Piece* piece);

  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<Piece>> free_;
};

}  // namespace zelstat

#endif  // ZELSTAT_EXTRACT_BUILDER_POOL_H_
