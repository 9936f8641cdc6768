// The text operations on log lines: the characters at fixed columns, and the
// marker at column 8 where the server's lines name their event (columns
// count from 1); and the ASCII upper case the file-name rule matches names
// by (folder.h).
#ifndef ZELSTAT_BASE_TEXT_OPS_H_
#define ZELSTAT_BASE_TEXT_OPS_H_

#include <cstring>
#include <string>
#include <string_view>

namespace zelstat {

// ASCII upper case: only a to z change.
std::string UpperCase(std::string_view text);

// The upper-case form of one character as UpperCase makes it: only a to z
// change.
inline char UpperCaseLetter(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The characters at columns first to last that exist (possibly none).
std::string_view Columns(std::string_view text, size_t first, size_t last);

// True when the (non-empty) `marker` stands at column 8 of the log line,
// letter case significant: where the server's lines name their event. Kept
// inline, as it runs for every line of the log.
inline bool MarkerAt8(std::string_view line, std::string_view marker) {
  return line.size() >= 7 + marker.size() && line[7] == marker[0] &&
         std::memcmp(line.data() + 8, marker.data() + 1, marker.size() - 1) == 0;
}

// The bytes `text` read as the Windows code page 1252 (the one the example
// templates declare, windows-1252), as UTF-8: bytes below 0x80 and from
// 0xA0 on as the Unicode characters of their codes, 0x80 to 0x9F as the
// code page gives them (0x80 is the euro sign U+20AC, 0x99 the trade mark
// sign U+2122). The five bytes the code page leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) become the control characters of their codes (U+0081
// ...), as Windows itself converts them, so that no byte is lost.
std::string Cp1252ToUtf8(std::string_view text);

// The Unicode character of one byte of code page 1252, as above.
char32_t Cp1252Character(unsigned char byte);

}  // namespace zelstat

#endif  // ZELSTAT_BASE_TEXT_OPS_H_
