#include "server/number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "base/error.h"
#include "error_code.h"

namespace zelstat {
namespace {

using zelstat_test::ErrorCodeOf;

// Number text of a single-precision value: every value of the documented
// table, then a few that pin the rules behind it (negative zero, the
// exponent form chosen by the power of the last digit, the float extremes).
TEST(NumberTextTest, SingleValueTextMatchesTable) {
  struct Case {
    const char* name;
    float value;
    const char* text;
  };
  const Case cases[] = {
      {"5", 5.0f, " 5"},
      {"-3", -3.0f, "-3"},
      {"0.5 has no leading zero", 0.5f, " .5"},
      {"-0.5", -0.5f, "-.5"},
      {"1.5", 1.5f, " 1.5"},
      {"0.05", 0.05f, " .05"},
      {"0.1 stored as 0.100000001", 0.1f, " .1"},
      {"1/3", 1.0f / 3.0f, " .3333333"},
      {"2/3 rounds up", 2.0f / 3.0f, " .6666667"},
      {"100 keeps its zeros", 100.0f, " 100"},
      {"1234567", 1234567.0f, " 1234567"},
      {"1234568.5 half rounds up", 1234568.5f, " 1234569"},
      {"12345678 needs the exponent form", 12345678.0f, " 1.234568E+07"},
      {"10000000", 10000000.0f, " 1E+07"},
      {"9999999.5 rounds to 1E+07", 9999999.5f, " 1E+07"},
      {"0.0000001 is still plain", 0.0000001f, " .0000001"},
      {"0.00000012", 0.00000012f, " 1.2E-07"},
      {"0.00000001", 0.00000001f, " 1E-08"},
      {"10000000000", 10000000000.0f, " 1E+10"},
      // Beyond the table, from the same rules.
      {"zero", 0.0f, " 0"},
      {"negative zero", -0.0f, " 0"},
      {"-1234567", -1234567.0f, "-1234567"},
      {"0.001", 0.001f, " .001"},
      {"123.456", 123.456f, " 123.456"},
      {"last digit below 1E-07 forces the exponent form", 0.01234567f, " 1.234567E-02"},
      {"-12345678", -12345678.0f, "-1.234568E+07"},
      {"largest float", FLT_MAX, " 3.402823E+38"},
      {"smallest float", std::numeric_limits<float>::denorm_min(), " 1.401298E-45"},
      {"1E+38", 1e38f, " 1E+38"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberText(c.value), c.text) << "case " << c.name;
  }
}

TEST(NumberTextTest, IntegerTextHasSignCharacter) {
  struct Case {
    std::int32_t value;
    const char* text;
  };
  const Case cases[] = {
      {0, " 0"},
      {42, " 42"},
      {-42, "-42"},
      {-2147483647 - 1, "-2147483648"},
      {2147483647, " 2147483647"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberText(c.value), c.text) << "case " << c.value;
  }
}

// Number reading of texts that give a value: the documented table first,
// then the bases, blanks inside, exponents, type marks and range edges.
TEST(NumberTextTest, ReadNumberGivesValue) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {" 12", 12},
      {" -3", -3},
      {"12abc", 12},
      {"1 2", 12},
      {"- 5", -5},
      {"5-3", 5},
      {".5", 0.5},
      {"1e3", 1000},
      {"2D2", 200},
      {"1,000", 1},
      {"", 0},
      {"abc", 0},
      {"7E", 7},
      // Leading white space of every kind, signs, points.
      {" \t\r\n12", 12},
      {"+5", 5},
      {"-", 0},
      {"--5", 0},
      {".", 0},
      {"1.2.3", 1.2},
      {"007", 7},
      {"-.25", -0.25},
      {"1 2 . 5", 12.5},
      {"1\t2\r\n3", 123},
      // Exponents.
      {"1E+2", 100},
      {"1e-2", 0.01},
      {"1d-2", 0.01},
      {"1 E 2", 100},
      {"5E-", 5},
      {"5E+", 5},
      {"1E0000000000000000000003", 1000},
      {"0E999", 0},
      {"0.00001E310", 1e305},
      {"1E-999", 0},
      {"1.7976931348623157E308", DBL_MAX},
      // Digits beyond the 18th still count for the position of the point.
      {"1234567890123456789012", 1.234567890123456789e21},
      {"0.1234567890123456789", 0.1234567890123456789},
      // Bases: no blanks inside, a 16-bit signed result.
      {"&HFFFF", -1},
      {"&hff", 255},
      {"&H7FFF", 32767},
      {"&H8000", -32768},
      {"&O17", 15},
      {"&o17", 15},
      {"&O177777", -1},
      {"&17", 15},
      {"&18", 1},
      {"&H1G", 1},
      {"&H 1", 0},
      {"  &H10", 16},
      {"&", 0},
      {"&X1", 0},
      // Type marks.
      {"12#", 12},
      {"1.5#", 1.5},
      {"1.5!", 1.5},
      {"1E2!", 100},
      {"12%", 12},
      {"-32768%", -32768},
      {"32767%", 32767},
      {"1.5 %", 1.5},  // a mark must follow the number directly
      {"12&", 12},
      {"-7&", -7},
  };
  for (const Case& c : cases) {
    try {
      EXPECT_DOUBLE_EQ(ReadNumber(c.text), c.value) << "case \"" << c.text << "\"";
    } catch (const RunError& error) {
      ADD_FAILURE() << "case \"" << c.text << "\" raised error " << error.code();
    }
  }
}

// Only 18 significant digits are used: 2^53 + 1 lies exactly half way
// between two doubles, so the digit that would tip it over the half is
// seen as the 18th digit and ignored as the 19th.
// A text holds a number when number reading, past its blanks, meets what
// begins one; any other text reads as 0 without standing for it.
TEST(NumberTextTest, HoldsNumberTellsANumberFromTextThatReadsAsZero) {
  for (const char* text :
       {"0", " 0", "\t \r\n7", "+2", "- 1", "-.5", " .5", "&H1F", "&HFF", " &O7", "&7", "3x"})
    EXPECT_TRUE(HoldsNumber(text)) << "\"" << text << "\"";
  for (const char* text : {"", "   ", "\xEF\xBB\xBF 2", "players: 2", "E5", "x1", "\"2\"", "+", "-",
                           ".", "&", "&H", " - ", "-x1", "&O9"}) {
    EXPECT_FALSE(HoldsNumber(text)) << "\"" << text << "\"";
    EXPECT_EQ(ReadNumber(text), 0) << "\"" << text << "\"";
  }
}

TEST(NumberTextTest, ReadNumberUsesEighteenSignificantDigits) {
  EXPECT_EQ(ReadNumber("9007199254740993.01"), 9007199254740994.0);
  EXPECT_EQ(ReadNumber("9007199254740993.001"), 9007199254740992.0);
  EXPECT_EQ(ReadNumber("9007199254740993.0000001"), 9007199254740992.0);
  EXPECT_EQ(ReadNumber("9007199254740993"), 9007199254740992.0);
}

TEST(NumberTextTest, ReadNumberRejectsOverflowAndTypeMismatch) {
  struct Case {
    const char* text;
    int code;
  };
  const Case cases[] = {
      {"1E999", kOverflow},
      {"-1E999", kOverflow},
      {"1.8E308", kOverflow},
      {"1D309", kOverflow},
      {"1E99999999999", kOverflow},
      {"1000000000000000000000E300", kOverflow},
      {"1.5%", kTypeMismatch},
      {"40000%", kTypeMismatch},
      {"32768%", kTypeMismatch},
      {"-32769%", kTypeMismatch},
      {"1E2%", kTypeMismatch},
      {"12.%", kTypeMismatch},
      {"1.5&", kTypeMismatch},
      {"1E2&", kTypeMismatch},
      {"7E&", kTypeMismatch},
      // A based number above FFFF does not fit the 16 bits it is read into.
      {"&H10000", kOverflow},
      {"&HFFFFF", kOverflow},
      {"&O200000", kOverflow},
      {"&200000", kOverflow},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorCodeOf([&] { ReadNumber(c.text); }), c.code) << "case \"" << c.text << "\"";
  }
}

// What the program writes it must read back: the number text of a value
// reads as the same single-precision value.
TEST(NumberTextTest, NumberTextReadsBackAsSameSingle) {
  const float values[] = {0.0f,   7.0f,  -42.5f,      1.0f / 3.0f,  0.1f,       12345678.0f,
                          1e-20f, 3e30f, 16777216.0f, -0.00000012f, 1234568.5f, 9999999.5f};
  for (float value : values) {
    const std::string text = NumberText(value);
    const float back = ToSingle(ReadNumber(text));
    // Seven digits do not always pin a float down exactly; they must come
    // within half a unit of the seventh digit.
    EXPECT_NEAR(back, value, std::fabs(value) * 5e-7f) << "case " << text;
  }
}

TEST(NumberTextTest, Int32RoundsHalfToEven) {
  struct Case {
    Wide value;
    std::int32_t stored;
  };
  const Case cases[] = {
      {2.5L, 2},
      {3.5L, 4},
      {-2.5L, -2},
      {-0.5L, 0},
      {1.4L, 1},
      {2147483647.0L, 2147483647},
      {2147483646.5L, 2147483646},
      {-2147483648.0L, -2147483647 - 1},
      {-2147483648.5L, -2147483647 - 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToInt32(c.value), c.stored) << "case " << static_cast<double>(c.value);
  }
}

TEST(NumberTextTest, Int32BeyondRangeIsOverflow) {
  const Wide values[] = {2147483647.5L,  2147483648.0L, -2147483648.6L,
                         -2147483649.0L, 1e20L,         std::numeric_limits<Wide>::quiet_NaN()};
  for (Wide value : values) {
    EXPECT_EQ(ErrorCodeOf([&] { ToInt32(value); }), kOverflow)
        << "case " << static_cast<double>(value);
  }
}

TEST(NumberTextTest, SingleRoundsHalfToEven) {
  struct Case {
    Wide value;
    float stored;
  };
  const Case cases[] = {
      {16777217.0L, 16777216.0f},  // half way, even mantissa below
      {16777219.0L, 16777220.0f},  // half way, even mantissa above
      {16777217.5L, 16777218.0f},  // above half way
      {-16777217.0L, -16777216.0f},
      {0.1L, 0.1f},
      {static_cast<Wide>(FLT_MAX), FLT_MAX},
      {-static_cast<Wide>(FLT_MAX), -FLT_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToSingle(c.value), c.stored) << "case " << static_cast<double>(c.value);
  }
}

TEST(NumberTextTest, SingleBeyondRangeIsOverflow) {
  const Wide values[] = {1e39L, -1e39L, static_cast<Wide>(DBL_MAX),
                         std::numeric_limits<Wide>::infinity(),
                         std::numeric_limits<Wide>::quiet_NaN()};
  for (Wide value : values) {
    EXPECT_EQ(ErrorCodeOf([&] { ToSingle(value); }), kOverflow)
        << "case " << static_cast<double>(value);
  }
}

// Counts stay exact up to 16777216; one more is lost on the store, as a
// single-precision counter loses it.
TEST(NumberTextTest, AddSingleRoundsOnStore) {
  struct Case {
    const char* name;
    Wide a, b;
    float sum;
  };
  const Case cases[] = {
      {"16777215 + 1 is exact", 16777215.0L, 1.0L, 16777216.0f},
      {"16777216 + 1 stays", 16777216.0L, 1.0L, 16777216.0f},
      {"16777216 + 2", 16777216.0L, 2.0L, 16777218.0f},
      {"16777216 + 3 ties up to even", 16777216.0L, 3.0L, 16777220.0f},
      {"score added to a negative total", -5.0L, 12.0L, 7.0f},
      {"fractions", 0.25L, 0.5L, 0.75f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddSingle(c.a, c.b), c.sum) << "case " << c.name;
  }
  EXPECT_EQ(ErrorCodeOf([] { AddSingle(FLT_MAX, FLT_MAX); }), kOverflow);
}

}  // namespace
}  // namespace zelstat
