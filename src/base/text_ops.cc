/*
 * Cuts, upper-cases and re-encodes text without shared state: Columns returns a view into the
 * caller's text, which must outlive it, while UpperCase and Cp1252ToUtf8 build new strings.
 */
#include "base/text_ops.h"

namespace zelstat {

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperCaseLetter(c);
  return upper;
}

std::string_view Columns(std::string_view text, size_t first, size_t last) {
  if (first < 1) first = 1;
  // Tested before the unsigned subtraction, which could wrap; substr clips a `last` past the end,
  // so columns 4 to 20 of "abcdef" give "def".
  if (first > text.size() || last < first) return {};
  return text.substr(first - 1, last - first + 1);
}

char32_t Cp1252Character(unsigned char byte) {
  // 0x80 to 0x9F; 0 where the code page defines nothing.
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  if (byte < 0x80 || byte >= 0xA0) return byte;
  const char16_t code = kHigh[byte - 0x80];
  return code == 0 ? byte : code;
}

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const char32_t code = Cp1252Character(static_cast<unsigned char>(c));
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      // Three bytes are enough, as the table's highest code is U+2122; byte 0x80 is U+20AC and
      // becomes E2 82 AC.
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

}  // namespace zelstat
