/*
 * Feeds small templates to the warnings and compares the complete text, so a missing, extra or
 * reordered warning fails the case. The cases cover line numbering, the shortened list of lines,
 * and which commas and quotes the item reader really acts on.
 */
#include "run/template_warnings.h"

#include <gtest/gtest.h>

#include <string>

#include "server_fixture.h"

namespace zelstat {
namespace {

TEST(TemplateWarningsTest, WarningsFollowTheItemReading) {
  // Both tails begin after the verb, so that a case can supply "holds" or "hold", "begins" or
  // "begin" to suit its number of lines.
  const std::string comma =
      " a comma, which splits the line on the page and is lost: write &#44; instead, or move "
      "CSS and scripts into files of their own\n";
  const std::string quote =
      " with a double quote, which is lost with the next one, and the text between them "
      "becomes one page line: start the line with something else\n";
  struct Case {
    const char* name;
    std::string bytes;
    std::string warnings;
  };
  // The Ctrl-Z case has a comma behind the Ctrl-Z and expects no comma warning, since reading has
  // stopped by then.
  const Case cases[] = {
      {"clean", "<p class=\"a\">x&#44; y</p>\r\n  <b>z</b>\r\n", ""},
      {"one comma", "<p>a</p>\r\n<p>b, c</p>\r\n", "ZELHEAD.DAT line 2 holds" + comma},
      {"commas on many lines", "a,b\r\nc\r\nd,e,f\r\ng,\r\nh,i\r\nj,k\r\n",
       "ZELHEAD.DAT lines 1, 3, 4 and 2 more hold" + comma},
      {"a leading quote after blanks", "<p>\r\n   \"quoted\" text\r\n",
       "ZELHEAD.DAT line 2 begins" + quote},
      {"a quoted item runs over lines and keeps its commas", "\"a\r\nb, c\"\r\nd\r\n",
       "ZELHEAD.DAT line 1 begins" + quote},
      {"a comma after a quoted item", "\"a\", b\r\n",
       "ZELHEAD.DAT line 1 holds" + comma + "ZELHEAD.DAT line 1 begins" + quote},
      {"a quote after a tab is plain text", "\t\"x\"\r\n", ""},
      {"LF line ends", "<p>a</p>\n<p>b</p>\n",
       "ZELHEAD.DAT has LF line ends without CR, so its lines reach the page joined into one: "
       "save it with CR LF line ends\n"},
      {"a Ctrl-Z", "a\r\nb\x1a, c\r\n",
       "ZELHEAD.DAT holds a Ctrl-Z (byte 26) on line 2, where zelstat stops reading it\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zelstat_test::JoinedLines(TemplateWarnings("ZELHEAD.DAT", c.bytes)), c.warnings)
        << "case " << c.name;
}

}  // namespace
}  // namespace zelstat
