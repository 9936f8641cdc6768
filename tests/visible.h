// Bytes made readable in a test's message: CR and LF as \r and \n, other
// control bytes, backslashes and bytes above 126 as \xNN.
#ifndef ZELSTAT_TESTS_VISIBLE_H_
#define ZELSTAT_TESTS_VISIBLE_H_

#include <string>
#include <string_view>

namespace zelstat_test {

inline std::string Visible(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (u < 32 || u >= 127 || c == '\\') {
      out += std::string("\\x") + kHex[u >> 4] + kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace zelstat_test

#endif  // ZELSTAT_TESTS_VISIBLE_H_
