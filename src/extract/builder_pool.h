// The pieces of the log and the threads that build their stored lines. A
// piece is one block of the log with the unfinished line carried before it;
// a fixed number of pieces go round (PiecePool), so the memory the reading
// takes does not grow with the log. The builders build the pieces handed to
// them in any order; the capture waits for the piece it follows next.
//
// Who owns what: the main thread fills a piece and hands it to Build; a
// builder then writes only that piece's `stored` and `built` (under the
// builders' lock) and never touches it again. Once built, the piece is read by
// the capture on the main thread and by the games writer, and comes back to
// the pool when the last of them lets it go.
#ifndef ZELSTAT_EXTRACT_BUILDER_POOL_H_
#define ZELSTAT_EXTRACT_BUILDER_POOL_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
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

// Threads that build the stored lines of pieces, in any order.
class Builders {
 public:
  explicit Builders(unsigned count);
  ~Builders();

  void Build(std::shared_ptr<Piece> piece);
  bool IsBuilt(const Piece& piece);
  void WaitBuilt(const Piece& piece);

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable wanted_, built_;
  std::deque<std::shared_ptr<Piece>> queue_;  // at most the pool's pieces
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace zelstat

#endif  // ZELSTAT_EXTRACT_BUILDER_POOL_H_
