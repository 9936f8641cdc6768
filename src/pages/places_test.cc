#include "pages/places.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace zelstat {
namespace {

// The numbers the pages' script reads from a key cell: what JavaScript's
// parseFloat gives for the text with its white space removed (NaN read as
// 0), checked for each of these in a browser's JavaScript engine.
TEST(PlacesTest, ScriptNumberReadsACellAsThePagesScript) {
  const double kInfinity = std::numeric_limits<double>::infinity();
  const struct {
    std::string cell;
    double number;
  } cases[] = {
      {" 12", 12},
      {"-3", -3},
      {" .5", 0.5},
      {"0.1", 0.1},
      // Number text with seven digits: the page shows 12345678 and
      // 12345679 alike.
      {" 1.234568E+07", 12345680},
      {"10.000000001", 10.000000001},
      // White space left out wherever it stands, the no-break space too.
      {"1 0", 10},
      {"\t1\xA0"
       "0 ",
       10},
      {std::string("1\0"
                   "0",
                   3),
       10},
      // Only a decimal number: number reading's D exponent and &H base are
      // not the script's.
      {"1D2", 1},
      {"&H10", 0},
      {"0x10", 0},
      {"12abc", 12},
      {"1e", 1},
      {"1e+", 1},
      {"1.e2", 100},
      {"+.5e1", 5},
      {".e2", 0},
      {".", 0},
      {"-", 0},
      {"--1", 0},
      {"", 0},
      {"Infinity", kInfinity},
      {"-Infinity", -kInfinity},
      {"Inf", 0},
      {"1e400", kInfinity},
      {"1e-400", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ScriptNumber(c.cell), c.number) << "cell '" << c.cell << "'";
}

TEST(PlacesTest, EqualKeysShareAPlace) {
  const struct {
    const char* name;
    std::vector<double> keys;
    std::vector<long> shown;      // the keys as rows of a page, in this order
    std::vector<long> among_all;  // the same keys in any order
  } cases[] = {
      {"nobody", {}, {}, {}},
      {"no ties", {15, 12, 10}, {1, 2, 3}, {1, 2, 3}},
      {"three tied at the top, then one", {10, 10, 10, 9}, {1, 1, 1, 4}, {1, 1, 1, 4}},
      {"a tie after the first", {15, 12, 12, 10}, {1, 2, 2, 4}, {1, 2, 2, 4}},
      {"two ties", {12, 12, 10, 10}, {1, 1, 3, 3}, {1, 1, 3, 3}},
      // The page compares each row with the one above only.
      {"equal keys apart on a page", {10, 9, 10}, {1, 2, 3}, {1, 3, 1}},
      {"keys in no order", {0, 10, 3, 10, 12}, {1, 2, 3, 4, 5}, {5, 2, 4, 2, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShownPlaces(c.keys), c.shown) << c.name;
    EXPECT_EQ(PlacesAmongAll(c.keys), c.among_all) << c.name;
  }
}

}  // namespace
}  // namespace zelstat
