#include "reference_capture.h"

#include "base/text_ops.h"
#include "server/number_text.h"

namespace zelstat {

LineByLineCapture::LineByLineCapture(Folder& folder, size_t spill_size)
    : folder_(folder),
      spill_size_(spill_size),
      completed_file_(CreateFile(folder, kCompletedGames)) {}

bool LineByLineCapture::Step(std::string_view text) {
  // The capture line: the first 75 characters; the CR that ends an
  // assembled line stays only when the text has 74 characters or fewer.
  // (The CR is put back when data.tmp is written.)
  std::string_view line = text.substr(0, kCaptureLength);
  const GameStep step = Advance(state_, KindsOf(line));
  if (step.broken_off) {
    // A new start inside an open game: the open game is discarded; the
    // start line opens its own.
    uncounted_.Dropped(step.dropped);
    Abandon();
  }
  if (!state_.open() && !step.completed) return false;
  scratch_touched_ = true;
  Store(line);
  if (!step.completed) return false;
  Complete();
  return true;
}

void LineByLineCapture::Store(std::string_view line) {
  game_.append(kStoredLineOpening);
  game_.append(line);
  game_.append(kStoredLineClosing);
  if (game_.size() >= spill_size_) Spill();
}

void LineByLineCapture::Spill() {
  if (!scratch_) scratch_ = CreateFile(folder_, kGameScratch);
  scratch_->Write(ToGameScratchForm(game_));
  game_.clear();
}

void LineByLineCapture::Abandon() {
  game_.clear();
  if (scratch_) {
    scratch_->Close();
    scratch_.reset();
  }
  folder_.RemoveIfExists(kGameScratch);
}

void LineByLineCapture::Complete() {
  if (scratch_) {
    // The game's first part is in data.tmp: read it back, drop the CR inside
    // each line, then add the rest still in memory.
    scratch_->Close();
    scratch_.reset();
    StoredLineReader reader(folder_, kGameScratch);
    CopyGameScratch(reader, *completed_file_);
  }
  completed_file_->Write(game_);
  game_.clear();
  completed_ = AddSingle(completed_, 1);
  folder_.RemoveIfExists(kGameScratch);
}

void LineByLineCapture::Finish() {
  if (state_.open()) {
    ++uncounted_.open_at_end;
    // The log ended inside a game: data.tmp keeps it.
    if (!scratch_) scratch_ = CreateFile(folder_, kGameScratch);
    scratch_->Write(ToGameScratchForm(game_));
    game_.clear();
    scratch_->Close();
    scratch_.reset();
  } else if (scratch_touched_) {
    folder_.RemoveIfExists(kGameScratch);
  }
  completed_file_->Close();
}

}  // namespace zelstat
