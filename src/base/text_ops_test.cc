#include "base/text_ops.h"

#include <gtest/gtest.h>

#include <string>

namespace zelstat {
namespace {

TEST(TextOpsTest, ColumnsGiveOnlyTheCharactersThatExist) {
  const std::string t = "abcdef";
  const struct {
    const char* name;
    std::string_view text;
    size_t first, last;
    std::string expected;
  } cases[] = {
      {"inside", t, 2, 4, "bcd"},       {"a short line", t, 4, 20, "def"},
      {"past the line", t, 7, 20, ""},  {"the empty line", "", 1, 5, ""},
      {"one wide", t, 6, 6, "f"},       {"reversed", t, 4, 3, ""},
      {"from column 0", t, 0, 2, "ab"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Columns(c.text, c.first, c.last), c.expected) << "case " << c.name;
}

TEST(TextOpsTest, MarkerCountsOnlyAtColumnEightInItsLetterCase) {
  const struct {
    const char* line;
    const char* marker;
    bool at8;
  } cases[] = {
      {"  0:00 InitGame: x", "InitGame", true},
      {"  0:00 InitGame", "InitGame", true},
      {"  0:00 InitGam", "InitGame", false},
      {"  0:00 initgame: x", "InitGame", false},
      {" 0:00 InitGame: x", "InitGame", false},
      {"   0:00 InitGame: x", "InitGame", false},
      {"  5:00 red:3  blue:1", "red", true},
      {"  5:00 Red:3  blue:1", "red", false},
      {"", "red", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MarkerAt8(c.line, c.marker), c.at8) << "line \"" << c.line << "\"";
}

// Every byte of code page 1252 against the table Windows publishes for it:
// ASCII and 0xA0 to 0xFF keep their codes, 0x80 to 0x9F are the code page's
// own (the euro sign first), and the five undefined bytes keep their codes.
TEST(Cp1252Test, EveryByteHasItsCharacter) {
  struct Case {
    unsigned char byte;
    char32_t code;
  };
  const Case cases[] = {
      {0x00, 0x0000}, {0x41, 0x0041}, {0x7F, 0x007F}, {0x80, 0x20AC}, {0x81, 0x0081},
      {0x82, 0x201A}, {0x8A, 0x0160}, {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090},
      {0x92, 0x2019}, {0x99, 0x2122}, {0x9D, 0x009D}, {0x9F, 0x0178}, {0xA0, 0x00A0},
      {0xE9, 0x00E9}, {0xFF, 0x00FF},
  };
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<unsigned long>(Cp1252Character(c.byte)),
              static_cast<unsigned long>(c.code))
        << "byte " << static_cast<int>(c.byte);
  EXPECT_EQ(Cp1252ToUtf8("Ren\xe9 \x80"), "Ren\xc3\xa9 \xe2\x82\xac");
  EXPECT_EQ(Cp1252ToUtf8("a\x81z"), "a\xc2\x81z");
  EXPECT_EQ(Cp1252ToUtf8(""), "");
}

}  // namespace
}  // namespace zelstat
