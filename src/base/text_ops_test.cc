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

}  // namespace
}  // namespace zelstat
