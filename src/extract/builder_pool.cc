#include "extract/builder_pool.h"

#include <utility>

namespace zelstat {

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

void PiecePool::Give(Piece* piece) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.emplace_back(piece);
  }
  returned_.notify_one();
}

Builders::Builders(unsigned count, LinesReader reader) : reader_(std::move(reader)) {
  for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { Work(); });
}

Builders::~Builders() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wanted_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void Builders::Build(std::shared_ptr<Piece> piece) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(piece));
  }
  wanted_.notify_one();
}

bool Builders::IsBuilt(const Piece& piece) {
  std::lock_guard<std::mutex> lock(mutex_);
  return piece.built;
}

void Builders::WaitBuilt(const Piece& piece) {
  std::unique_lock<std::mutex> lock(mutex_);
  built_.wait(lock, [&] { return piece.built; });
}

void Builders::Work() {
  for (;;) {
    std::shared_ptr<Piece> piece;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wanted_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      piece = std::move(queue_.front());
      queue_.pop_front();
    }
    piece->stored.Build(piece->raw.get(), piece->lines_size);
    piece->reading.reset();
    piece->reading_failed = nullptr;
    if (reader_) {
      try {
        std::vector<std::uint32_t> shutdown_ends;
        for (const MarkedLine& line : piece->stored.marked())
          if (line.kinds & kShutdownLine) shutdown_ends.push_back(line.end);
        piece->reading =
            reader_(std::string_view(piece->raw.get(), piece->lines_size), shutdown_ends);
      } catch (...) {
        piece->reading_failed = std::current_exception();
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      piece->built = true;
    }
    built_.notify_all();
  }
}

}  // namespace zelstat
