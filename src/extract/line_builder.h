// Log line building: turns the raw bytes of the server log into lines. Bytes
// 0 to 13 (TAB, CR and LF among them) and 26 are dropped, bytes 128 to 255
// are kept as they are, a line holds at most 80 characters (the rest of a
// longer line is lost up to its LF), an LF ends a line, and a line of 5
// characters or fewer is dropped. Text after the last LF is never handed on.
#ifndef ZELSTAT_EXTRACT_LINE_BUILDER_H_
#define ZELSTAT_EXTRACT_LINE_BUILDER_H_

#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace zelstat {

class LineBuilder {
 public:
  static constexpr size_t kMaxLength = 80;
  static constexpr size_t kMinLength = 6;

  // Feeds the next `size` bytes of the log; calls on_line(text) for every
  // line that ends in them, with the line's text (6 to 80 characters,
  // without the CR that ends an assembled line), or on_line(text, end) with
  // `end` pointing just past the line's LF in `data`.
  template <class OnLine>
  void Feed(const char* data, size_t size, OnLine&& on_line) {
    const char* end = data + size;
    // Locals, so that the byte stores below need not reload the members.
    char* pending = pending_;
    size_t length = length_;
    while (data < end) {
      const char* lf =
          static_cast<const char*>(std::memchr(data, '\n', static_cast<size_t>(end - data)));
      const char* stop = lf != nullptr ? lf : end;
      // Append the kept bytes of this piece of the line while there is room;
      // the rest of a full line is dropped up to its LF.
      // The CR of a CR LF line end is dropped like every control byte.
      if (lf != nullptr && stop > data && stop[-1] == '\r') --stop;
      while (data < stop && length < kMaxLength) {
        const size_t room = kMaxLength - length;
        const size_t count = static_cast<size_t>(stop - data);
        const size_t n = count < room ? count : room;
        if (CopyIfAllKept(pending + length, data, n, static_cast<size_t>(end - data))) {
          length += n;
          data += n;
          continue;
        }
        for (const char* last = data + n; data < last; ++data) {
          const unsigned char byte = static_cast<unsigned char>(*data);
          pending[length] = static_cast<char>(byte);
          length += byte > 13 && byte != 26;
        }
      }
      if (lf == nullptr) break;  // the line goes on in the next block
      if (length >= kMinLength) {
        if constexpr (std::is_invocable_v<OnLine, std::string_view, const char*>)
          on_line(std::string_view(pending, length), lf + 1);
        else
          on_line(std::string_view(pending, length));
      }
      length = 0;
      data = lf + 1;
    }
    length_ = length;
  }

  // Copies the n bytes at `from` to `to` when none of them is dropped, and
  // tells whether it did (a false leaves `to` with some of them). Works in
  // words of eight bytes; the last word is copied whole when `readable`
  // bytes at `from` allow it, so that `to` needs 7 bytes of room beyond n.
  static bool CopyIfAllKept(char* to, const char* from, size_t n, size_t readable) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      const std::uint64_t word = Load(from + i);
      if (!WordKept(word)) return false;
      std::memcpy(to + i, &word, 8);
    }
    if (!TailKept(from + i, n - i)) return false;
    if (i + 8 <= readable)
      std::memcpy(to + i, from + i, 8);
    else
      std::memcpy(to + i, from + i, n - i);
    return true;
  }

  // The text of the line being assembled.
  std::string_view pending() const { return std::string_view(pending_, length_); }

 private:
  static std::uint64_t Load(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
  }

  // True when no byte of the word is 0 to 13 or 26.
  static bool WordKept(std::uint64_t x) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    const std::uint64_t below14 = (x - kOnes * 14) & ~x & kHigh;
    const std::uint64_t z = x ^ (kOnes * 26);
    const std::uint64_t is26 = (z - kOnes) & ~z & kHigh;
    return (below14 | is26) == 0;
  }

  static bool TailKept(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const unsigned char byte = static_cast<unsigned char>(p[i]);
      if (byte <= 13 || byte == 26) return false;
    }
    return true;
  }

  // Room for the longest line and the last word a copy may write whole.
  char pending_[kMaxLength + 8];
  size_t length_ = 0;
};

}  // namespace zelstat

#endif  // ZELSTAT_EXTRACT_LINE_BUILDER_H_
