/*
 * Runs ItemReader over small byte strings and compares the items it gives, the end test and the
 * place of each item with expected values. One table of cases serves two tests: the first reads
 * with Read() and expects error 62 after the last item, the second reads with TryRead() and
 * expects it to stop at the same point. A row added to the table is therefore checked both ways.
 * The reader keeps only a view of the bytes, so the case that holds them has to outlive it.
 */
#include "server/item_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zelstat {
namespace {

using Items = std::vector<std::string>;

// A file's bytes, the items reading gives, and whether the end test is true
// after the last of them. After the last item a further Read() raises 62.
struct Case {
  // Shown in each failure message, as one test body runs through the whole table.
  const char* name;
  // A std::string, not a char pointer, so that a NUL can be part of the input. Rows with a NUL
  // need the s suffix, since a plain literal would be cut at the first NUL.
  std::string bytes;
  Items items;
  bool at_end_after;
};

std::vector<Case> Cases() {
  using namespace std::string_literals;
  // Two rows worth tracing: in " \t y" the first blank is skipped and the TAB dropped, but the
  // blank after the TAB belongs to the item, giving " y". In "\"say \"hi\"\"" the second quote
  // ends the first item, and the rest begins with h, so its quotes are ordinary bytes and the item
  // is hi"".
  return {
      {"three lines: a comma pair, a quoted item, an empty line",
       "a, b\r\n\"x,y\"\r\n\r\n",
       {"a", "b", "x,y", ""},
       true},
      {"number line written for 7", " 7\r\n", {"7"}, true},
      {"blanks around an item", "  x  \r\n", {"x"}, true},
      {"empty file", "", {}, true},
      {"last line without line end", "abc", {"abc"}, true},
      {"LF-only lines are one long item up to the comma",
       "one\ntwo\nthree,four\n",
       {"onetwothree", "four"},
       true},
      {"Ctrl-Z ends the file even if bytes follow",
       "a\r\n\x1a"
       "b\r\n",
       {"a"},
       true},
      {"Ctrl-Z inside an item ends it", "ab\x1a,cd\r\n", {"ab"}, true},
      {"quoted item keeps commas and CR, drops NUL", "\"p,q\rr\0s\"\r\n"s, {"p,q\rrs"}, true},
      {"quoted item keeps LF", "\"a\nb\"\r\n", {"a\nb"}, true},
      {"quoted item keeps blanks inside", "\" a b \"\r\n", {" a b "}, true},
      {"quoted item without closing quote runs to the end", "\"abc", {"abc"}, true},
      {"blanks then comma after the closing quote", "\"a\"  ,b\r\n", {"a", "b"}, true},
      {"other byte after the closing quote starts the next item", "\"a\"b\r\n", {"a", "b"}, true},
      {"double quote inside a stored line splits it",
       "\"say \"hi\"\"\r\n",
       {"say ", "hi\"\""},
       true},
      {"leading TABs dropped, trailing TABs kept, trailing blanks dropped",
       "\t\tx\t  \r\n",
       {"x\t"},
       true},
      {"blanks before a TAB are skipped, blanks after it stay", " \t y\r\n", {" y"}, true},
      {"file ending in blanks after its last line end", "a\r\n   ", {"a"}, false},
      {"LF then CR inside an unquoted item are both dropped", "ab\n\rcd\r\n", {"abcd"}, true},
      {"several LFs then CR are dropped", "a\n\n\rb\r\n", {"ab"}, true},
      {"CR after a blank after an LF ends the item", "a\n \rb\r\n", {"a", "b"}, true},
      {"NUL dropped from an unquoted item", "a\0b\r\n"s, {"ab"}, true},
      {"CR alone ends an item", "a\rb\r", {"a", "b"}, true},
      {"leading comma gives an empty item", ",x\r\n", {"", "x"}, true},
      {"empty line then an item", "\r\nx\r\n", {"", "x"}, true},
      {"item followed by one more empty line", "x\r\n\r\n", {"x", ""}, true},
      {"bytes 128 to 255 pass through", "\xe9t\xe9\xff\r\n", {"\xe9t\xe9\xff"}, true},
  };
}

TEST(ItemReaderTest, ReadsItemsThenRaisesPastEnd) {
  for (const Case& c : Cases()) {
    ItemReader reader(c.bytes, "TEST.DAT");
    Items items;
    // An error before the last expected item is reported against its case, with the number of
    // items read so far, and the loop goes on to the next case.
    try {
      for (size_t i = 0; i < c.items.size(); ++i) {
        EXPECT_FALSE(reader.AtEnd()) << "case " << c.name << ", before item " << i;
        items.push_back(reader.Read());
      }
    } catch (const RunError& error) {
      ADD_FAILURE() << "case " << c.name << ": error " << error.code() << " after " << items.size()
                    << " items";
      continue;
    }
    EXPECT_EQ(items, c.items) << "case " << c.name;
    // Being out of items is not the same as AtEnd(): after "a\r\n   " three blanks are left, so
    // AtEnd() is false although the next Read() raises.
    EXPECT_EQ(reader.AtEnd(), c.at_end_after) << "case " << c.name;
    try {
      // This read must raise whatever AtEnd() said, so reaching the line after it is a failure.
      const std::string extra = reader.Read();
      ADD_FAILURE() << "case " << c.name << ": read past the end gave \"" << extra << "\"";
    } catch (const RunError& error) {
      EXPECT_EQ(error.code(), kInputPastEnd) << "case " << c.name;
      EXPECT_EQ(error.where(), "TEST.DAT") << "case " << c.name;
    }
  }
}

TEST(ItemReaderTest, TryReadStopsWhereReadRaises) {
  for (const Case& c : Cases()) {
    ItemReader reader(c.bytes, "TEST.DAT");
    Items items;
    // Starts with text so that a read which gives an empty item without clearing the string shows
    // up in the comparison.
    std::string item = "left over";
    while (items.size() <= c.items.size() && reader.TryRead(item)) items.push_back(item);
    // The loop accepts one item more than expected. A surplus item thus makes the lists differ,
    // and a TryRead() that never gave false could not loop for ever.
    EXPECT_EQ(items, c.items) << "case " << c.name;
  }
}

// Where each item stood: its first byte after the blanks, whether it began
// with a double quote, and the comma that ended it.
TEST(ItemReaderTest, LastPlaceSaysWhereTheItemStood) {
  constexpr size_t kNone = std::string_view::npos;
  // In "  ab, c\r\nd" the bytes 0 and 1 are blanks, ab starts at 2, its comma is at 4, c is at 6
  // after one more blank, and d is at 9 after CR LF. A TAB is not skipped like a blank: the item
  // "\t\"x\"" starts at 0, on the TAB, and so is not quoted.
  const struct {
    const char* name;
    const char* bytes;
    std::vector<ItemReader::ItemPlace> places;
  } cases[] = {
      {"plain items", "  ab, c\r\nd", {{2, false, 4}, {6, false, kNone}, {9, false, kNone}}},
      {"a quoted item with a comma inside and one after",
       "\"a,b\"  , c",
       {{0, true, 7}, {9, false, kNone}}},
      {"an empty item before a comma", ",x", {{0, false, 0}, {1, false, kNone}}},
      {"a quote after a tab is no quoted item", "\t\"x\"\r\n", {{0, false, kNone}}},
      {"an unquoted item across an LF", "a\nb,c", {{0, false, 3}, {4, false, kNone}}},
  };
  for (const auto& c : cases) {
    ItemReader reader(c.bytes, "TEST.DAT");
    std::vector<ItemReader::ItemPlace> places;
    // The place is copied right after each read, because the next read replaces it.
    for (std::string item; !reader.AtEnd() && reader.TryRead(item);)
      places.push_back(reader.last_place());
    // The loop below indexes both lists by the same number, so a difference in length has to stop
    // the test here.
    ASSERT_EQ(places.size(), c.places.size()) << "case " << c.name;
    for (size_t i = 0; i < places.size(); ++i) {
      EXPECT_EQ(places[i].start, c.places[i].start) << "case " << c.name << ", item " << i;
      EXPECT_EQ(places[i].quoted, c.places[i].quoted) << "case " << c.name << ", item " << i;
      EXPECT_EQ(places[i].comma, c.places[i].comma) << "case " << c.name << ", item " << i;
    }
  }
}

// Once the end has been met, every later read raises 62 again.
TEST(ItemReaderTest, ReadAfterEndKeepsRaising) {
  // The literal is split after \x1a because b is a hex digit and would otherwise be taken into the
  // escape.
  ItemReader reader(
      "a\x1a"
      "b",
      "GAME.DAT");
  EXPECT_EQ(reader.Read(), "a");
  // Several attempts, so that a failed read which moved the position past the Ctrl-Z would be
  // caught by a later one giving b.
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_TRUE(reader.AtEnd()) << "attempt " << attempt;
    try {
      reader.Read();
      ADD_FAILURE() << "attempt " << attempt << " read past the Ctrl-Z";
    } catch (const RunError& error) {
      EXPECT_EQ(error.code(), kInputPastEnd) << "attempt " << attempt;
    }
  }
}

}  // namespace
}  // namespace zelstat
