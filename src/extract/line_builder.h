// Log line building: turns the raw bytes of the server log into lines. Bytes
// 0 to 13 (TAB, CR and LF among them) and 26 are dropped, bytes 128 to 255
// are kept as they are, a line holds at most 80 characters (the rest of a
// longer line is lost up to its LF), an LF ends a line, and a line of 5
// characters or fewer is dropped. Text after the last LF is never handed on.
#ifndef ZELSTAT_EXTRACT_LINE_BUILDER_H_
#define ZELSTAT_EXTRACT_LINE_BUILDER_H_

#include <cstring>
#include <string_view>

namespace zelstat {

class LineBuilder {
 public:
  static constexpr size_t kMaxLength = 80;
  static constexpr size_t kMinLength = 6;

  // Feeds the next `size` bytes of the log; calls on_line(text) for every
  // line that ends in them, with the line's text (6 to 80 characters,
  // without the CR that ends an assembled line).
  template <class OnLine>
  void Feed(const char* data, size_t size, OnLine&& on_line) {
    const char* end = data + size;
    while (data < end) {
      const char* lf =
          static_cast<const char*>(std::memchr(data, '\n', static_cast<size_t>(end - data)));
      const char* stop = lf != nullptr ? lf : end;
      // Append the kept bytes of this piece of the line while there is room;
      // the rest of a full line is dropped up to its LF.
      for (; data < stop && length_ < kMaxLength; ++data) {
        const unsigned char byte = static_cast<unsigned char>(*data);
        pending_[length_] = static_cast<char>(byte);
        length_ += byte > 13 && byte != 26;
      }
      if (lf == nullptr) return;
      if (length_ >= kMinLength) on_line(std::string_view(pending_, length_));
      length_ = 0;
      data = lf + 1;
    }
  }

  // The text of the line being assembled.
  std::string_view pending() const { return std::string_view(pending_, length_); }

 private:
  char pending_[kMaxLength + 1];
  size_t length_ = 0;
};

}  // namespace zelstat

#endif  // ZELSTAT_EXTRACT_LINE_BUILDER_H_
