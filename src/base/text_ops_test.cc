#include "base/text_ops.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/error.h"

namespace zelstat {
namespace {

// A text operation applied to its arguments, and the text it must give.
struct PartCase {
  const char* name;
  std::function<std::string_view()> operation;
  std::string expected;
};

TEST(TextOpsTest, PartsKeepTheirEdges) {
  using namespace std::string_literals;
  const std::string t = "abcdef";  // L = 6
  const std::string with_nul = "a\0b"s;
  const PartCase cases[] = {
      {"left 0", [&] { return LeftPart(t, 0); }, ""},
      {"left 2", [&] { return LeftPart(t, 2); }, "ab"},
      {"left L", [&] { return LeftPart(t, 6); }, t},
      {"left past L", [&] { return LeftPart(t, 100); }, t},
      {"left keeps NUL", [&] { return LeftPart(with_nul, 3); }, with_nul},
      {"right 0", [&] { return RightPart(t, 0); }, ""},
      {"right 2", [&] { return RightPart(t, 2); }, "ef"},
      {"right past L", [&] { return RightPart(t, 100); }, t},
      {"middle from 1", [&] { return MiddlePart(t, 1, 3); }, "abc"},
      {"middle inside", [&] { return MiddlePart(t, 3, 2); }, "cd"},
      {"middle cut at the end", [&] { return MiddlePart(t, 5, 100); }, "ef"},
      {"middle at L", [&] { return MiddlePart(t, 6, 1); }, "f"},
      {"middle at L + 1", [&] { return MiddlePart(t, 7, 1); }, ""},
      {"middle far past L", [&] { return MiddlePart(t, 1000, 5); }, ""},
      {"middle length 0", [&] { return MiddlePart(t, 2, 0); }, ""},
      {"middle of the empty text", [&] { return MiddlePart("", 1, 1); }, ""},
      {"columns inside", [&] { return Columns(t, 2, 4); }, "bcd"},
      {"columns of a short line", [&] { return Columns(t, 4, 20); }, "def"},
      {"columns past the line", [&] { return Columns(t, 7, 20); }, ""},
      {"columns of the empty line", [&] { return Columns("", 1, 5); }, ""},
      {"columns one wide", [&] { return Columns(t, 6, 6); }, "f"},
      {"columns reversed", [&] { return Columns(t, 4, 3); }, ""},
  };
  for (const PartCase& c : cases) {
    EXPECT_EQ(std::string(c.operation()), c.expected) << "case " << c.name;
  }
}

TEST(TextOpsTest, OutOfRangeArgumentsAreIllegalFunctionCall) {
  const std::string t = "abcdef";
  const std::string longest(kMaxTextLength, 'x');
  struct Case {
    const char* name;
    std::function<void()> operation;
  };
  const Case cases[] = {
      {"left -1", [&] { LeftPart(t, -1); }},
      {"right -1", [&] { RightPart(t, -1); }},
      {"middle start 0", [&] { MiddlePart(t, 0, 1); }},
      {"middle start -1", [&] { MiddlePart(t, -1, 1); }},
      {"middle length -1", [&] { MiddlePart(t, 1, -1); }},
      {"middle length -1 past L", [&] { MiddlePart(t, 10, -1); }},
      {"character of -1", [] { CharacterOf(-1); }},
      {"character of 256", [] { CharacterOf(256); }},
      {"code of the empty text", [] { CodeOfFirst(""); }},
      {"join one past the limit", [&] { Join(longest, "y"); }},
      {"join of two halves past the limit",
       [] { Join(std::string(16384, 'a'), std::string(16384, 'b')); }},
  };
  for (const Case& c : cases) {
    try {
      c.operation();
      ADD_FAILURE() << "case " << c.name << " raised nothing";
    } catch (const RunError& error) {
      EXPECT_EQ(error.code(), kIllegalFunctionCall) << "case " << c.name;
    }
  }
}

TEST(TextOpsTest, CharacterCodesCoverAllBytes) {
  for (long code : {0L, 9L, 65L, 127L, 128L, 233L, 255L}) {
    const std::string text = CharacterOf(code);
    ASSERT_EQ(text.size(), 1u) << "case " << code;
    EXPECT_EQ(CodeOfFirst(text), code) << "case " << code;  // never a negative char
  }
  EXPECT_EQ(CodeOfFirst("Zel"), 'Z');
}

TEST(TextOpsTest, JoinUpToTheLimit) {
  const std::string a(kMaxTextLength - 1, 'a');
  const std::string joined = Join(a, "b");
  EXPECT_EQ(joined.size(), kMaxTextLength);
  EXPECT_EQ(joined.back(), 'b');
  EXPECT_EQ(Join("", ""), "");
  EXPECT_EQ(Join("ZEL", ".TMP"), "ZEL.TMP");
}

}  // namespace
}  // namespace zelstat
