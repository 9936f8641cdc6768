#include "extract/stored_lines.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/text_ops.h"
#include "extract/game_rule.h"
#include "extract/line_builder.h"

namespace zelstat {

namespace {

constexpr size_t kCut = kCaptureLength;               // 75
constexpr size_t kMaxLine = LineBuilder::kMaxLength;  // 80
constexpr size_t kMinLine = LineBuilder::kMinLength;  // 6

bool Dropped(unsigned char byte) { return byte <= 13 || byte == 26; }

// The first byte at or after `p` that line building drops (0 to 13, among
// them CR and LF, or 26). The piece ends with an LF, so there is one; the
// padding after it may be read.
const char* NextDropped(const char* p) {
#if defined(__SSE2__)
  const __m128i k13 = _mm_set1_epi8(13);
  const __m128i k26 = _mm_set1_epi8(26);
  for (;; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, k13), v);
    const int mask = _mm_movemask_epi8(_mm_or_si128(low, _mm_cmpeq_epi8(v, k26)));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
  }
#else
  while (!Dropped(static_cast<unsigned char>(*p))) ++p;
  return p;
#endif
}

}  // namespace

StoredLines::StoredLines(size_t piece_size)
    // The most a byte of the log can grow to: a line of 6 characters and
    // its LF (7 bytes) becomes 10.
    : stored_(new char[piece_size * 10 / 7 + kPiecePadding + 16]),
      capacity_(piece_size * 10 / 7 + kPiecePadding + 16) {}

void StoredLines::Emit(const char* text, size_t length, std::uint32_t end) {
  const size_t kept = length < kCut ? length : kCut;
  char* out = stored_.get() + size_;
  out[0] = '"';
  // The text is copied as 80 bytes (the source has them readable); only
  // `kept` of them stay.
  std::memcpy(out + 1, text, kMaxLine);
  std::memcpy(out + 1 + kept, "\"\r\n", 3);
  const std::uint8_t kinds = KindsOf(text, kept);
  if (kinds != 0)
    marked_.push_back(
        {static_cast<std::uint32_t>(size_), end, static_cast<std::uint8_t>(kept), kinds});
  size_ += kept + 4;
}

void StoredLines::Build(const char* data, size_t size) {
  size_ = 0;
  marked_.clear();
  const char* const begin = data;
  const char* const end = data + size;
  char line[kMaxLine + kPiecePadding];
  for (const char* p = data; p < end;) {
    const char* stop = NextDropped(p);
    if (*stop == '\n' || (*stop == '\r' && stop[1] == '\n')) {
      // The usual line: no byte dropped but its line end.
      const size_t length = static_cast<size_t>(stop - p);
      const char* next = stop + (*stop == '\n' ? 1 : 2);
      if (length >= kMinLine) Emit(p, length, static_cast<std::uint32_t>(next - begin));
      p = next;
      continue;
    }
    // A line holding bytes that are dropped: built byte by byte.
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    size_t length = 0;
    for (; p < lf && length < kMaxLine; ++p) {
      line[length] = *p;
      length += !Dropped(static_cast<unsigned char>(*p));
    }
    p = lf + 1;
    if (length >= kMinLine) Emit(line, length, static_cast<std::uint32_t>(p - begin));
  }
}

}  // namespace zelstat
