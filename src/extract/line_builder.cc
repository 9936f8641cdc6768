#include "extract/line_builder.h"

namespace zelstat {

std::string LineSoFar(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    if (text.size() == kMaxLineLength) break;
    if (!IsDroppedByte(static_cast<unsigned char>(c))) text += c;
  }
  return text;
}

void LineBuilder::Carry(std::string_view bytes) {
  carried_.append(bytes);
  // No line end for a long way: only the line built so far matters.
  if (carried_.size() > kCarryLimit) carried_ = LineSoFar(carried_);
}

}  // namespace zelstat
