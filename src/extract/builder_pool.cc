#include "extract/builder_pool.h"

#include <chrono>

namespace zelstat {

void StartBuilding(Piece& piece) {
  // A building left unwaited (a reading stopped by an error) ends first.
  if (piece.built.valid()) piece.built.wait();
  Piece* const built = &piece;
  piece.built = std::async(std::launch::async,
                           [built] { built->stored.Build(built->raw.get(), built->lines_size); });
}

bool IsBuilt(const Piece& piece) {
  return piece.built.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void WaitBuilt(Piece& piece) { piece.built.get(); }

PiecePool::PiecePool(size_t count) : slots_(count) {
  for (Slot& slot : slots_) slot.piece = std::make_unique<Piece>();
}

PiecePool::~PiecePool() {
  for (Slot& slot : slots_)
    if (slot.returned.valid()) slot.returned.wait();
}

std::shared_ptr<Piece> PiecePool::Take() {
  Slot& slot = slots_[next_];
  next_ = (next_ + 1) % slots_.size();
  if (slot.returned.valid()) slot.returned.wait();
  const auto back = std::make_shared<std::promise<void>>();
  slot.returned = back->get_future();
  return std::shared_ptr<Piece>(slot.piece.get(), [back](Piece*) { back->set_value(); });
}

}  // namespace zelstat
