// The line building rule (extract/line_builder.h), byte by byte, as plainly
// as it can be said: the reference the program's one line builder is
// compared with.
#ifndef ZELSTAT_TESTS_REFERENCE_LINES_H_
#define ZELSTAT_TESTS_REFERENCE_LINES_H_

#include <cstddef>
#include <string>
#include <vector>

namespace zelstat_test {

struct ReferenceLine {
  std::string text;
  size_t end;  // just past its LF in the log

  bool operator==(const std::string& other) const { return text == other; }
};

inline std::vector<ReferenceLine> ReferenceLines(const std::string& log) {
  std::vector<ReferenceLine> lines;
  std::string pending;
  for (size_t i = 0; i < log.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(log[i]);
    if (pending.size() < 80 && byte > 13 && byte != 26) pending += log[i];
    if (byte == 10) {
      if (pending.size() > 5) lines.push_back({pending, i + 1});
      pending.clear();
    }
  }
  return lines;
}

// The texts of ReferenceLines.
inline std::vector<std::string> ReferenceTexts(const std::string& log) {
  std::vector<std::string> texts;
  for (const ReferenceLine& line : ReferenceLines(log)) texts.push_back(line.text);
  return texts;
}

}  // namespace zelstat_test

#endif  // ZELSTAT_TESTS_REFERENCE_LINES_H_
