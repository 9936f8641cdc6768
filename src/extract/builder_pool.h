// The pieces of the log and the building of their stored lines. A piece is
// one block of the log with the unfinished line carried before it; a fixed
// number of pieces go round (PiecePool), so the memory the reading takes
// does not grow with the log. Each piece handed to StartBuilding is built on
// a thread of its own (std::async), in any order; the capture waits for the
// piece it follows next (WaitBuilt).
//
// Who owns what: the main thread fills a piece and hands it to
// StartBuilding; the building thread then writes only that piece's
// `stored`, and the piece's future `built` tells its end (WaitBuilt gives
// the main thread the stored lines, or the building's error). Once built,
// the piece is read by the capture on the main thread and by the games
// writer, and comes back to the pool when the last of them lets it go.
#ifndef ZELSTAT_EXTRACT_BUILDER_POOL_H_
#define ZELSTAT_EXTRACT_BUILDER_POOL_H_

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <vector>

#include "extract/line_builder.h"
#include "extract/stored_lines.h"

namespace zelstat {

// The log is read in blocks of this size; the games row is shown after
// each, as a reading of one block after another does.
inline constexpr size_t kLogBlockSize = size_t{1} << 20;
// The most pieces built at once (one for each processor, up to this many),
// each on a thread of its own; the capture reads a few more ahead
// (extraction.cc).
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
  StoredLines stored;
  // The building of `stored` (StartBuilding). Last, so that a piece goes
  // (or is built again) only once its building has ended: the future of
  // std::async waits for its thread when it goes.
  std::future<void> built;
};

// Builds the stored lines of raw[0, lines_size) on a thread of its own. The
// piece must stay in its pool until the building is waited for.
void StartBuilding(Piece& piece);

// Whether the building StartBuilding began has ended.
bool IsBuilt(const Piece& piece);

// Waits for the building to end; raises its error.
void WaitBuilt(Piece& piece);

// The pieces in use, a fixed number of them, handed out in turn: a piece
// comes back when the capture and the writing of zel.tmp are done with it,
// and Take waits for the piece next in turn to come back. A taker must
// therefore hold fewer than the pool's count of the pieces it took last
// when it takes another.
class PiecePool {
 public:
  explicit PiecePool(size_t count);
  // Waits until every piece has come back.
  ~PiecePool();
  PiecePool(const PiecePool&) = delete;
  PiecePool& operator=(const PiecePool&) = delete;

  // The piece next in turn, once it has come back.
  std::shared_ptr<Piece> Take();

 private:
  struct Slot {
    std::unique_ptr<Piece> piece;
    std::future<void> returned;  // ready once the piece handed out last has come back
  };
  std::vector<Slot> slots_;
  size_t next_ = 0;  // the slot next in turn
};

}  // namespace zelstat

#endif  // ZELSTAT_EXTRACT_BUILDER_POOL_H_
