#include "base/text_ops.h"

#include "base/error.h"

namespace zelstat {

namespace {
[[noreturn]] void Illegal(const char* operation) {
  throw RunError(kIllegalFunctionCall, operation);
}
}  // namespace

std::string_view LeftPart(std::string_view text, long n) {
  if (n < 0) Illegal("left part");
  return text.substr(0, static_cast<size_t>(n));
}

std::string_view RightPart(std::string_view text, long n) {
  if (n < 0) Illegal("right part");
  const size_t count = std::min(text.size(), static_cast<size_t>(n));
  return text.substr(text.size() - count);
}

std::string_view MiddlePart(std::string_view text, long start, long n) {
  if (start < 1 || n < 0) Illegal("middle part");
  if (static_cast<size_t>(start) > text.size()) return {};
  return text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(n));
}

std::string_view Columns(std::string_view text, size_t first, size_t last) {
  if (first < 1) first = 1;
  if (first > text.size() || last < first) return {};
  return text.substr(first - 1, last - first + 1);
}

std::string CharacterOf(long code) {
  if (code < 0 || code > 255) Illegal("character of a code");
  return std::string(1, static_cast<char>(code));
}

int CodeOfFirst(std::string_view text) {
  if (text.empty()) Illegal("code of the first character");
  return static_cast<unsigned char>(text[0]);
}

std::string Join(std::string_view a, std::string_view b) {
  if (a.size() + b.size() > kMaxTextLength) Illegal("joining");
  std::string joined(a);
  joined += b;
  return joined;
}

}  // namespace zelstat
