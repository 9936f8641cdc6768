/*
 * Sorts a line into kind bits by a switch on its eighth character, so at most one marker is
 * compared in full.
 */
#include "extract/game_rule.h"

#include "base/text_ops.h"

namespace zelstat {

std::uint8_t KindsOf(const char* text, size_t length) {
  if (length < 10) return 0;  // the shortest marker, "red", ends at column 10
  const std::string_view line(text, length);
  switch (text[7]) {
    case 'I':
      return MarkerAt8(line, "InitGame") ? kStartLine : 0;
    case 'r':
      if (!MarkerAt8(line, "red")) return 0;
      // A line of exactly 10 characters ends with "red" and gives kRedMarker alone; the colon at
      // index 10 adds kResultLine.
      return length >= 11 && text[10] == ':' ? kRedMarker | kResultLine : kRedMarker;
    case 's':
      if (!MarkerAt8(line, "score")) return 0;
      return length >= 13 && text[12] == ':' ? kScoreMarker | kScoreLine : kScoreMarker;
    case 'S':
      return MarkerAt8(line, "Shutdown") ? kShutdownLine : 0;
    case 'C':
      return length > 30 && MarkerAt8(line, "ClientUserinfoChanged:") ? kUserinfoLine : 0;
    default:
      return 0;
  }
}

}  // namespace zelstat
