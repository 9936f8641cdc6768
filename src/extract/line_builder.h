// Log line building, the one builder of the program: turns the raw bytes of
// the server log into lines. Bytes 0 to 13 (TAB, CR and LF among them) and
// 26 are dropped, bytes 128 to 255 are kept as they are, a line holds at
// most 80 characters (the rest of a longer line is lost up to its LF), an
// LF ends a line, and a line of 5 characters or fewer is dropped. Text after
// the last LF is never handed on.
//
// BuildLines builds whole lines in place, fast (the extraction's blocks,
// through StoredLines); LineBuilder takes the log in blocks that may end
// anywhere and hands their lines to BuildLines (the log survey, the tests).
#ifndef ZELSTAT_EXTRACT_LINE_BUILDER_H_
#define ZELSTAT_EXTRACT_LINE_BUILDER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelstat {

inline constexpr size_t kMaxLineLength = 80;
inline constexpr size_t kMinLineLength = 6;
// The bytes BuildLines may read past the end of what it is given.
inline constexpr size_t kLinePadding = 128;
// The unfinished line carried from one block to the next; one longer than
// this (a log without line ends) is carried as the line built so far.
inline constexpr size_t kCarryLimit = 4096;

// Whether line building drops `byte`.
inline bool IsDroppedByte(unsigned char byte) { return byte <= 13 || byte == 26; }

// The first byte at or after `p` that line building drops; there must be
// one, and the 15 bytes after it must be readable.
inline const char* NextDroppedByte(const char* p) {
#if defined(__SSE2__)
  constexpr size_t kVectorBytes = 16;
  const __m128i k13 = _mm_set1_epi8(13);
  const __m128i k26 = _mm_set1_epi8(26);
  for (;; p += kVectorBytes) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, k13), v);
    const int mask = _mm_movemask_epi8(_mm_or_si128(low, _mm_cmpeq_epi8(v, k26)));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
  }
#else
  while (!IsDroppedByte(static_cast<unsigned char>(*p))) ++p;
  return p;
#endif
}

// Builds the lines of `data[0, size)`, which is empty or ends with an LF and
// has kLinePadding readable bytes after it. Calls on_line(text, length, end)
// for every line of 6 or more characters: `text` has kMaxLineLength readable
// bytes, of which `length` (at most 80) are the line's; `end` is the offset
// just past its LF in `data`.
template <class OnLine>
inline void BuildLines(const char* data, size_t size, OnLine&& on_line) {
  const char* const end = data + size;
  char line[kMaxLineLength + kLinePadding];
  for (const char* p = data; p < end;) {
    const char* stop = NextDroppedByte(p);
    if (*stop == '\n' || (*stop == '\r' && stop[1] == '\n')) {
      // The usual line: no byte dropped but its line end.
      const size_t length = static_cast<size_t>(stop - p);
      const char* next = stop + (*stop == '\n' ? 1 : 2);
      if (length >= kMinLineLength)
        on_line(p, length < kMaxLineLength ? length : kMaxLineLength,
                static_cast<std::uint32_t>(next - data));
      p = next;
      continue;
    }
    // A line holding bytes that are dropped: built byte by byte.
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    size_t length = 0;
    for (; p < lf && length < kMaxLineLength; ++p) {
      line[length] = *p;
      length += !IsDroppedByte(static_cast<unsigned char>(*p));
    }
    p = lf + 1;
    if (length >= kMinLineLength) on_line(line, length, static_cast<std::uint32_t>(p - data));
  }
}

// The text of an unfinished line (bytes without an LF) as built so far.
std::string LineSoFar(std::string_view bytes);

// Builds the lines of a log handed over in blocks that may end anywhere.
class LineBuilder {
 public:
  // Feeds the next `size` bytes of the log; calls on_line(text) for every
  // line that ends in them.
  template <class OnLine>
  void Feed(const char* data, size_t size, OnLine&& on_line) {
    const std::string_view bytes(data, size);
    const size_t lf = bytes.rfind('\n');
    if (lf == std::string_view::npos) {
      Carry(bytes);
      return;
    }
    lines_.assign(carried_);
    lines_.append(bytes.substr(0, lf + 1));
    const size_t built = lines_.size();
    lines_.resize(built + kLinePadding, '\0');
    BuildLines(lines_.data(), built, [&](const char* text, size_t length, std::uint32_t) {
      on_line(std::string_view(text, length));
    });
    carried_.clear();
    Carry(bytes.substr(lf + 1));
  }

  // The text of the line being assembled.
  std::string pending() const { return LineSoFar(carried_); }

 private:
  void Carry(std::string_view bytes);

  std::string carried_;  // the bytes after the last LF
  std::string lines_;    // the lines being built, and the padding
};

}  // namespace zelstat

#endif  // ZELSTAT_EXTRACT_LINE_BUILDER_H_
