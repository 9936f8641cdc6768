/*
 * Builds pieces of the log on several threads and recycles their memory. Build deals the pieces
 * out to the jobs in turn; a job fills a piece, then sets the promise that IsBuilt polls and
 * WaitBuilt waits on. PiecePool lends pieces through shared pointers whose deleter puts them back,
 * so the pool must outlive them.
 */
#include "extract/builder_pool.h"

#include <chrono>
#include <deque>
#include <exception>
#include <utility>
#include <vector>

namespace zelstat {

namespace {

// The pieces handed to one job and not yet built, at most: the capture
// reads only a few pieces ahead of the jobs, so Build never waits for room.
constexpr size_t kHandedPiecesCap = 4;

}  // namespace

Builders::Builders(unsigned count, LinesReader reader) : reader_(std::move(reader)) {
  for (unsigned i = 0; i < count; ++i) {
    queues_.push_back(std::make_unique<WorkQueue<Handed>>(kHandedPiecesCap));
    WorkQueue<Handed>& queue = *queues_.back();
    jobs_.push_back(std::async(std::launch::async, [this, &queue] {
      std::deque<Handed> taken;
      while (queue.TakeAll(taken)) {
        for (Handed& handed : taken) {
          Piece& piece = *handed.piece;
          try {
            piece.stored.Build(piece.raw.get(), piece.lines_size);
            // Pieces are reused, so an earlier block's reading must go even when there is no
            // reader.
            piece.reading.reset();
            if (reader_) {
              std::vector<std::uint32_t> shutdown_ends;
              for (const MarkedLine& line : piece.stored.marked())
                if (line.kinds & kShutdownLine) shutdown_ends.push_back(line.end);
              piece.reading =
                  reader_(std::string_view(piece.raw.get(), piece.lines_size), shutdown_ends);
            }
            handed.built.set_value();
          } catch (...) {
            // The error reaches the thread that waits for this piece; the job goes on with the
            // next.
            handed.built.set_exception(std::current_exception());
          }
        }
        queue.Release(taken.size());
        taken.clear();
      }
    }));
  }
}

Builders::~Builders() {
  // Without Close the jobs would wait in TakeAll for ever, and destroying their std::async futures
  // would block on them.
  for (const std::unique_ptr<WorkQueue<Handed>>& queue : queues_) queue->Close();
}

void Builders::Build(Piece& piece) {
  Handed handed{&piece, std::promise<void>()};
  piece.built = handed.built.get_future();
  // Each piece weighs 1, so the cap counts pieces, as Release(taken.size()) does.
  queues_[next_]->Push(std::move(handed), 1);
  next_ = (next_ + 1) % queues_.size();
}

bool IsBuilt(const Piece& piece) {
  return piece.built.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// get() uses the future up: call neither this nor IsBuilt again before the next Build.
void WaitBuilt(Piece& piece) { piece.built.get(); }

PiecePool::PiecePool(size_t count) {
  for (size_t i = 0; i < count; ++i) free_.push_back(std::make_unique<Piece>());
}

std::shared_ptr<Piece> PiecePool::Take() {
  std::unique_lock<std::mutex> lock(mutex_);
  returned_.wait(lock, [&] { return !free_.empty(); });
  Piece* piece = free_.back().release();
  free_.pop_back();
  return std::shared_ptr<Piece>(piece, [this](Piece* p) { Give(p); });
}

// The piece goes back with its old contents; it can serve one waiter, hence notify_one.
void PiecePool::Give(Piece* piece) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.emplace_back(piece);
  }
  returned_.notify_one();
}

}  // namespace zelstat
