// A score line taken apart by the analysis's own reading (ParseScoreLine in
// stats/game_analysis.h), as whole values the tests and the fuzz targets can
// compare: the slot, the name without its colour codes, the score.
#ifndef ZELSTAT_TESTS_SCORE_LINE_H_
#define ZELSTAT_TESTS_SCORE_LINE_H_

#include <optional>
#include <string>
#include <string_view>

#include "stats/game_analysis.h"

namespace zelstat_test {

struct ScoreLine {
  std::string slot;
  std::string name;  // colour codes removed
  float score = 0;
};

// Nothing when the line holds no "t: " at column 3 or later.
inline std::optional<ScoreLine> ParsedScoreLine(std::string_view line) {
  ScoreLine parsed;
  std::string_view slot;
  if (!zelstat::ParseScoreLine(line, slot, parsed.name, parsed.score)) return std::nullopt;
  parsed.slot = std::string(slot);
  return parsed;
}

// The name a score line ending in `raw` gives: `raw` without its colour
// codes.
inline std::string StrippedName(std::string_view raw) {
  return ParsedScoreLine("  0:50 score: 0  ping: 0  client: 1 " + std::string(raw))->name;
}

}  // namespace zelstat_test

#endif  // ZELSTAT_TESTS_SCORE_LINE_H_
