// The text operations on log lines: the characters at fixed columns, and the
// marker at column 8 where the server's lines name their event. Columns
// count from 1.
#ifndef ZELSTAT_BASE_TEXT_OPS_H_
#define ZELSTAT_BASE_TEXT_OPS_H_

#include <cstring>
#include <string_view>

namespace zelstat {

// The characters at columns first to last that exist (possibly none).
std::string_view Columns(std::string_view text, size_t first, size_t last);

// True when the (non-empty) `marker` stands at column 8 of the log line,
// letter case significant: where the server's lines name their event. Kept
// inline, as it runs for every line of the log.
inline bool MarkerAt8(std::string_view line, std::string_view marker) {
  return line.size() >= 7 + marker.size() && line[7] == marker[0] &&
         std::memcmp(line.data() + 8, marker.data() + 1, marker.size() - 1) == 0;
}

}  // namespace zelstat

#endif  // ZELSTAT_BASE_TEXT_OPS_H_
