// The text operations with the edges the rest of the program relies on.
// Positions count from 1; a length or position outside what the operation
// accepts raises error 5 ("Illegal function call").
#ifndef ZELSTAT_BASE_TEXT_OPS_H_
#define ZELSTAT_BASE_TEXT_OPS_H_

#include <cstring>
#include <string>
#include <string_view>

namespace zelstat {

// The longest text the program handles.
inline constexpr size_t kMaxTextLength = 32767;

// The first n bytes (all of them when n is the length or more).
std::string_view LeftPart(std::string_view text, long n);
// The last n bytes.
std::string_view RightPart(std::string_view text, long n);
// Up to n bytes from position start; empty when start is past the end.
std::string_view MiddlePart(std::string_view text, long start, long n);
// The characters at columns first to last that exist (possibly none).
std::string_view Columns(std::string_view text, size_t first, size_t last);
// The one-byte text of code n (0 to 255).
std::string CharacterOf(long code);
// The code of the first byte; error 5 for the empty text.
int CodeOfFirst(std::string_view text);
// a followed by b; error 5 when longer than kMaxTextLength.
std::string Join(std::string_view a, std::string_view b);

// True when the (non-empty) `marker` stands at column 8 of the log line,
// letter case significant: where the server's lines name their event. Kept
// inline, as it runs for every line of the log.
inline bool MarkerAt8(std::string_view line, std::string_view marker) {
  return line.size() >= 7 + marker.size() && line[7] == marker[0] &&
         std::memcmp(line.data() + 8, marker.data() + 1, marker.size() - 1) == 0;
}

}  // namespace zelstat

#endif  // ZELSTAT_BASE_TEXT_OPS_H_
