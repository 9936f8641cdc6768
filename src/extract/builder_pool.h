// The pieces of the log and the threads that build their stored lines. A
// piece is one block of the log with the unfinished line carried before it;
// a fixed number of pieces go round (PiecePool), so the memory the reading
// takes does not grow with the log. The builders build the pieces handed to
// them in any order; the capture waits for the piece it follows next.
//
// Who owns what: the main thread fills a piece and hands it to Build; a
// builder then writes only that piece's `stored`, `reading` and `built`
// (under the builders' lock) and never touches it again. Once built, the piece is read by
// the capture on the main thread and by the games writer, and comes back to
// the pool when the last of them lets it go.
#ifndef ZELSTAT_EXTRACT_BUILDER_POOL_H_
#define ZELSTAT_EXTRACT_BUILDER_POOL_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "extract/stored_lines.h"

namespace zelstat {

// The log is read in blocks of this size; the games row is shown after
// each, as a reading of one block after another does.
inline constexpr size_t kLogBlockSize = size_t{1} << 20;
// The most building threads.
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
  bool built = false;
  StoredLines stored;
  std::unique_ptr<LinesReading> reading;  // the reader's, when there is one
  std::exception_ptr reading_failed;      // what the reader raised instead
};

// The pieces in use, a fixed number of them: a piece comes back when the
// capture and the writing of zel.tmp are done with it.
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

// Threads that build the stored lines of pieces, in any order, and read
// their lines with `reader` when it is given.
class Builders {
 public:
  Builders(unsigned count, LinesReader reader);
  ~Builders();

  void Build(std::shared_ptr<Piece> piece);
  bool IsBuilt(const Piece& piece);
  void WaitBuilt(const Piece& piece);

 private:
  void Work();

  const LinesReader reader_;
  std::mutex mutex_;
  std::condition_variable wanted_, built_;
  std::deque<std::shared_ptr<Piece>> queue_;  // at most the pool's pieces
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace zelstat

#endif  // ZELSTAT_EXTRACT_BUILDER_POOL_H_
