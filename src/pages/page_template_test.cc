/*
 * Checks the header's token replacement on single items, then whole pages framed by both
 * templates. Frame does the page work for the later tests: it puts the templates into a scratch
 * directory, writes header, one fixed row and footer, and gives back the page's bytes with the
 * code of any RunError. Fixed clocks and totals make the expected texts exact.
 */
#include "pages/page_template.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "base/error.h"
#include "base/file_io.h"
#include "base/folder.h"
#include "scratch_dir.h"

namespace zelstat {
namespace {

using zelstat_test::ScratchDir;

namespace fs = std::filesystem;

// The reading is captured by value, so the clock stays valid after the argument is gone.
Clock FixedClock(ClockReading reading) {
  return [reading] { return reading; };
}

// Year, month, day, hours, minutes, seconds and hundredths; the stamp is 2003-07-04 21:05:09.
const ClockReading kJuly4th = {2003, 7, 4, 21, 5, 9, 0};
const GameTotals kTotals = {12, 7, 15, 3};  // players, games, Allies, Axis

// A number that isn't negative has a blank where the minus sign would stand, and the token adds
// one after it. "Players: ZELPLA" therefore comes out with two blanks before the 12, and "-5 "
// with none before the minus.
TEST(PageTemplateTest, ExpandHeaderItem) {
  const GameTotals negative = {1, 2, -40, -5};
  // The games total of eight digits comes out rounded to seven in exponent form, while the ten
  // digits of the score totals are written in full. The lowest int is spelled as a subtraction
  // because 2147483648 alone does not fit an int.
  const GameTotals large = {1234567, 12345678, 2147483647, -2147483647 - 1};
  const struct {
    const char* item;
    GameTotals totals;
    const char* expanded;
  } cases[] = {
      {"", kTotals, ""},
      {"<p>no token here</p>", kTotals, "<p>no token here</p>"},
      {"ZELPLA", kTotals, " 12 "},
      {"ZELGAM", kTotals, " 7 "},
      {"ZELALS", kTotals, " 15 "},
      {"ZELAXS", kTotals, " 3 "},
      {"Players: ZELPLA", kTotals, "Players:  12 "},
      {"ZELAXS/ZELALS", kTotals, " 3 / 15 "},
      {"Games ZELGAM.", kTotals, "Games  7 ."},
      {"<b>ZELPLA</b> players, ZELGAM games", kTotals, "<b> 12 </b> players,  7  games"},
      {"xZELPLAx", kTotals, "x 12 x"},
      {"ZELZELPLA", kTotals, "ZEL 12 "},
      {"ZELPL", kTotals, "ZELPL"},
      {"zelpla ZelGam ZELgam zELAXS", kTotals, "zelpla ZelGam ZELgam zELAXS"},
      {"ZELAXS", negative, "-5 "},
      {"ZELALS|ZELAXS", negative, "-40 |-5 "},
      {"ZELPLA ZELGAM ZELALS ZELAXS", large, " 1234567   1.234568E+07   2147483647  -2147483648 "},
      {"ZELUPD", kTotals, "2003-07-04 21:05:09"},
      {"Updated ZELUPD.", kTotals, "Updated 2003-07-04 21:05:09."},
      {"ZELUPDZELPLA", kTotals, "2003-07-04 21:05:09 12 "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExpandHeaderItem(c.item, c.totals, FixedClock(kJuly4th)), c.expanded)
        << "case '" << c.item << "'";
  }
}

TEST(PageTemplateTest, UpdateStampReadsTheClockForEachToken) {
  int calls = 0;
  // Counts its own calls: the first reading has second 9 and the next has 10. An expansion that
  // read the clock once and used the stamp twice would fail the comparison.
  const Clock ticking = [&calls] {
    ClockReading reading = kJuly4th;
    reading.seconds += calls++;
    return reading;
  };
  EXPECT_EQ(ExpandHeaderItem("ZELUPD|ZELUPD", kTotals, ticking),
            "2003-07-04 21:05:09|2003-07-04 21:05:10");
  // Hundredths of 50 or more round the seconds up, carrying to 00:00:00
  // without changing the date.
  const ClockReading midnight = {2003, 12, 31, 23, 59, 59, 60};
  EXPECT_EQ(ExpandHeaderItem("ZELUPD", kTotals, FixedClock(midnight)), "2003-12-31 00:00:00");
}

// A page framed by the two templates, as the bytes it ends up with.
struct Framed {
  std::string page;
  // Stays 0 when both templates went through, which the tests of good pages rely on.
  int code = 0;  // the error raised on the way, or 0
};

// std::nullopt leaves a template out of the directory, whereas an empty string creates an empty
// file. The two differ: a missing template raises an error, an empty one adds no lines.
Framed Frame(const std::optional<std::string>& header, const std::optional<std::string>& footer) {
  ScratchDir dir;
  if (header) dir.Put("ZELHEAD.DAT", *header);
  if (footer) dir.Put("ZELFOOT.DAT", *footer);
  Framed framed;
  {
    Folder folder(dir.path());
    // The page is opened before a template is read, so a missing header still leaves an empty page
    // and not "(none)".
    FileWriter page(dir.path() / "page.htm", "page.htm");
    // The error is caught here so that the page can still be closed and its bytes compared up to
    // the point of failure.
    try {
      WriteHeader(folder, page, kTotals, FixedClock(kJuly4th));
      // Marks the place between the templates: a page without this row shows that the header
      // failed, one that has it that the footer did.
      page.WriteLine("<tr>row</tr>");
      WriteFooter(folder, page);
    } catch (const RunError& error) {
      framed.code = error.code();
    }
    page.Close();
  }
  // Read after the block above has closed the page, so that everything written is in the file.
  framed.page = dir.Get("page.htm").value_or("(none)");
  return framed;
}

TEST(PageTemplateTest, TemplatesFrameThePage) {
  // WriteLine ends its lines with CR LF, whatever line ends the templates have.
  const std::string row = "<tr>row</tr>\r\n";
  const struct {
    const char* name;
    std::string header, footer, page;
  } cases[] = {
      {"empty templates", "", "", row},
      {"plain lines", "<html>\r\n<table>\r\n", "</table>\r\n</html>\r\n",
       "<html>\r\n<table>\r\n" + row + "</table>\r\n</html>\r\n"},
      {"leading blanks and TABs and trailing blanks dropped",
       "   <html>   \r\n\t\t<table>\r\n \t<tr>\r\n", "  </table>  \r\n",
       "<html>\r\n<table>\r\n<tr>\r\n" + row + "</table>\r\n"},
      {"TABs at the end stay", "<p>\t\r\n", "", "<p>\t\r\n" + row},
      {"a line with two commas gives three lines", "a, ZELPLA ,b\r\n", "x,y\r\n",
       "a\r\n 12 \r\nb\r\n" + row + "x\r\ny\r\n"},
      {"a line ending in a comma gives an empty line", "a,\r\n", "", "a\r\n\r\n" + row},
      {"an empty line stays", "a\r\n\r\nb\r\n", "", "a\r\n\r\nb\r\n" + row},
      {"double quotes inside a line pass", "<font face=\"Arial\">ZELGAM</font>\r\n", "",
       "<font face=\"Arial\"> 7 </font>\r\n" + row},
      {"a quoted item keeps its commas and line ends", "\"a, b\r\nc\" d\r\n", "",
       "a, b\r\nc\r\nd\r\n" + row},
      {"footer tokens untouched", "ZELPLA\r\n", "ZELPLA ZELUPD\r\n",
       " 12 \r\n" + row + "ZELPLA ZELUPD\r\n"},
      {"Ctrl-Z ends a template", "one\r\ntwo\x1athree\r\n",
       "end\r\n\x1a"
       "after\r\n",
       "one\r\ntwo\r\n" + row + "end\r\n"},
      {"LF-only line ends join the lines", "<html>\n<body>\n<table>\n", "</table>\n</html>\n",
       "<html><body><table>\r\n" + row + "</table></html>\r\n"},
      {"a last line without line end", "<html>", "</html>", "<html>\r\n" + row + "</html>\r\n"},
  };
  for (const auto& c : cases) {
    const Framed got = Frame(c.header, c.footer);
    EXPECT_EQ(got.code, 0) << "case " << c.name;
    EXPECT_EQ(got.page, c.page) << "case " << c.name;
  }
}

// Texts have no length limit here: a header line that its tokens make
// longer than 32767 bytes, or that is longer already, is written whole
// (no error 5).
TEST(PageTemplateTest, HeaderLineOfAnyLengthIsWrittenWhole) {
  // The x's stay 7 bytes under 32767. The stamp of 19 bytes, a blank and " 12 " add 24, which
  // makes 32784.
  const std::string near_limit(32760, 'x');
  const std::string beyond_limit(40000, 'y');
  const struct {
    const char* name;
    std::string header, page;
  } cases[] = {
      {"tokens take a line past 32767 bytes", near_limit + "ZELUPD ZELPLA\r\n",
       near_limit + "2003-07-04 21:05:09  12 \r\n"},
      {"a line longer than 32767 bytes as read", beyond_limit + "ZELGAM\r\n",
       beyond_limit + " 7 \r\n"},
  };
  for (const auto& c : cases) {
    const Framed got = Frame(c.header, "");
    EXPECT_EQ(got.code, 0) << "case " << c.name;
    // Compared inside EXPECT_TRUE so that a failure reports the page's size and doesn't print some
    // 40000 bytes.
    EXPECT_TRUE(got.page == c.page + "<tr>row</tr>\r\n")
        << "case " << c.name << ": a page of " << got.page.size() << " bytes";
  }
}

// Items are written as they are read, so those before the fault are on the page: for "one,   " the
// line "one" is there, and the error comes when the next item is asked for.
TEST(PageTemplateTest, TemplateErrors) {
  const struct {
    const char* name;
    // Optional, so that a case can leave a template missing and not just empty.
    std::optional<std::string> header, footer;
    const char* page;  // what was written before the error
    int code;
  } cases[] = {
      {"header ending in blanks after its last line end", "one\r\ntwo\r\n   ", "end\r\n",
       "one\r\ntwo\r\n", kInputPastEnd},
      {"header ending in blanks after its last comma", "one,   ", "end\r\n", "one\r\n",
       kInputPastEnd},
      {"footer ending in blanks after its last line end", "one\r\n", "end\r\n  ",
       "one\r\n<tr>row</tr>\r\nend\r\n", kInputPastEnd},
      {"header missing", std::nullopt, "end\r\n", "", kFileNotFound},
      {"footer missing", "one\r\n", std::nullopt, "one\r\n<tr>row</tr>\r\n", kFileNotFound},
  };
  for (const auto& c : cases) {
    const Framed got = Frame(c.header, c.footer);
    EXPECT_EQ(got.code, c.code) << "case " << c.name;
    EXPECT_EQ(got.page, c.page) << "case " << c.name;
  }
}

}  // namespace
}  // namespace zelstat
