#include "extract/capture.h"

#include <cstring>

#include "base/number_text.h"
#include "base/text_ops.h"

namespace zelstat {

std::string ToGameScratchForm(std::string_view lines) {
  std::string out;
  out.reserve(lines.size() + lines.size() / 32);
  size_t pos = 0;
  while (pos < lines.size()) {
    size_t lf = lines.find('\n', pos);
    if (lf == std::string_view::npos) lf = lines.size() - 1;
    // A line is: quote, text, quote, CR, LF.
    const std::string_view line = lines.substr(pos, lf + 1 - pos);
    const size_t text_length = line.size() >= 4 ? line.size() - 4 : 0;
    if (text_length < kCaptureLength && line.size() >= 4) {
      out.append(line.substr(0, line.size() - 3));
      out += "\r\"\r\n";
    } else {
      out.append(line);
    }
    pos = lf + 1;
  }
  return out;
}

Capture::Capture(Folder& folder, size_t spill_size)
    : folder_(folder),
      spill_size_(spill_size),
      completed_file_(CreateFile(folder, kCompletedGames)) {}

bool Capture::Step(std::string_view text) {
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

void Capture::Store(std::string_view line) {
  // The stored line form: a double quote, the text, a double quote, CR LF.
  const size_t at = game_.size();
  game_.resize(at + line.size() + 4);
  char* out = game_.data() + at;
  out[0] = '"';
  std::memcpy(out + 1, line.data(), line.size());
  std::memcpy(out + 1 + line.size(), "\"\r\n", 3);
  if (game_.size() >= spill_size_) Spill();
}

void Capture::Spill() {
  if (!scratch_) scratch_ = CreateFile(folder_, kGameScratch);
  scratch_->Write(ToGameScratchForm(game_));
  game_.clear();
}

void Capture::Abandon() {
  game_.clear();
  if (scratch_) {
    scratch_->Close();
    scratch_.reset();
  }
  folder_.RemoveIfExists(kGameScratch);
}

void Capture::Complete() {
  if (scratch_) {
    // The game's first part is in data.tmp: read it back, drop the CR inside
    // each line, then add the rest still in memory.
    scratch_->Close();
    scratch_.reset();
    StoredLineReader reader(folder_, kGameScratch);
    for (std::string_view text; reader.Next(text);) {
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
      completed_file_->WriteStoredLine(text);
    }
  }
  completed_file_->Write(game_);
  game_.clear();
  completed_ = AddSingle(completed_, 1);
  folder_.RemoveIfExists(kGameScratch);
}

void Capture::Finish() {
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
