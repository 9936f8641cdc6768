#include "extract/stored_lines.h"

#include <cstring>

#include "extract/stored_line_form.h"

namespace zelstat {

namespace {

// The most a piece of the log can grow to when stored: the shortest line
// built, 6 characters and its LF, becomes a stored line of 10 bytes.
constexpr size_t kShortestBuilt = kMinLineLength + 1;
constexpr size_t kShortestStored = kMinLineLength + kStoredLineOverhead;
// Room past the last stored line: Emit copies a text as kMaxLineLength bytes.
constexpr size_t kStoredPadding = kMaxLineLength + kStoredLineOverhead;

}  // namespace

StoredLines::StoredLines(size_t piece_size)
    : stored_(new char[piece_size * kShortestStored / kShortestBuilt + kStoredPadding]) {}

void StoredLines::Emit(const char* text, size_t length, std::uint32_t end) {
  const size_t kept = length < kCaptureLength ? length : kCaptureLength;
  char* out = stored_.get() + size_;
  out[0] = kStoredLineOpening[0];
  // The text is copied as kMaxLineLength bytes (the source has them
  // readable); only `kept` of them stay.
  std::memcpy(out + kStoredLineOpening.size(), text, kMaxLineLength);
  std::memcpy(out + kStoredLineOpening.size() + kept, kStoredLineClosing.data(),
              kStoredLineClosing.size());
  const std::uint8_t kinds = KindsOf(text, kept);
  if (kinds != 0)
    marked_.push_back(
        {static_cast<std::uint32_t>(size_), end, static_cast<std::uint8_t>(kept), kinds});
  size_ += kept + kStoredLineOverhead;
}

void StoredLines::Build(const char* data, size_t size) {
  size_ = 0;
  marked_.clear();
  BuildLines(data, size, [this](const char* text, size_t length, std::uint32_t end) {
    Emit(text, length, end);
  });
}

}  // namespace zelstat
