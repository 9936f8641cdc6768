#include "extract/stored_line_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/folder.h"
#include "scratch_dir.h"
#include "server/item_reader.h"

namespace zelstat {
namespace {

using zelstat_test::ScratchDir;

using namespace std::string_literals;

// The size of the blocks in which stored lines are read back.
constexpr size_t kBlock = 1 << 20;

class StoredLineFormTest : public ::testing::Test {
 protected:
  void Put(const std::string& name, const std::string& bytes) { scratch_.Put(name, bytes); }
  // Every line the reader gives, in order.
  static std::vector<std::string> ReadBack(StoredLineReader& reader) {
    std::vector<std::string> lines;
    for (std::string_view line; reader.Next(line);) lines.emplace_back(line);
    EXPECT_EQ(reader.consumed(), reader.size());
    return lines;
  }
  std::vector<std::string> StoredLines(const Folder& folder, const std::string& name) {
    StoredLineReader reader(folder, name);
    return ReadBack(reader);
  }

  ScratchDir scratch_;
};

// A stored line is a double quote, the text, a double quote, CR LF, whatever
// the text holds.
TEST_F(StoredLineFormTest, WritesTheTextBetweenQuotes) {
  Folder folder(scratch_.path());
  auto out = CreateFile(folder, "zel.tmp");
  WriteStoredLine(*out, "say: \"hi\", 1");
  WriteStoredLine(*out, "");
  out->Close();
  EXPECT_EQ(scratch_.Get("zel.tmp").value_or(""), "\"say: \"hi\", 1\"\r\n\"\"\r\n");
}

// data.tmp holds a CR inside the closing quote of a text of 74 characters or
// fewer, and none in a text of 75; read back and copied to zel.tmp, the
// lines are those of zel.tmp again.
TEST_F(StoredLineFormTest, GameScratchFormRoundTrips) {
  const std::string short_text(74, 's'), full_text(75, 'f');
  const std::string completed = "\"" + short_text + "\"\r\n\"" + full_text + "\"\r\n\"\"\r\n";
  const std::string scratch = ToGameScratchForm(completed);
  EXPECT_EQ(scratch, "\"" + short_text + "\r\"\r\n\"" + full_text + "\"\r\n\"\r\"\r\n");
  Put("data.tmp", scratch);
  Folder folder(scratch_.path());
  // The reader opened from a path, as the games writer opens it.
  StoredLineReader reader(scratch_.path() / "data.tmp", "data.tmp");
  auto out = CreateFile(folder, "zel.tmp");
  CopyGameScratch(reader, *out);
  out->Close();
  EXPECT_EQ(scratch_.Get("zel.tmp").value_or(""), completed);
}

// A stored line gives the text between its first and last double quote.
TEST_F(StoredLineFormTest, StoredLineReaderGivesTextBetweenOuterQuotes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"quotes inside the text", "\"say: Bob: \"gg\"\"\r\n", {"say: Bob: \"gg\""}},
      {"CR LF, LF and no line end", "\"a\"\r\n\"b\"\n\"c\"", {"a", "b", "c"}},
      {"empty stored line", "\"\"\r\n", {""}},
      {"empty lines", "\r\n\n", {"", ""}},
      {"empty file", "", {}},
      {"line without quotes is itself", "plain, text\r\n", {"plain, text"}},
      {"line with one quote is itself", "\"one quote\r\n", {"\"one quote"}},
      {"blanks outside the quotes dropped", "  \" x \"  \r\n", {" x "}},
      {"CR inside the text kept", "\"a\rb\"\r\n", {"a\rb"}},
      {"bytes of every kind", "\"\0\x1a\xff,\"\r\n"s, {"\0\x1a\xff,"s}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = std::to_string(++n) + ".TMP";
    Put(name, c.bytes);
    const Folder folder(scratch_.path());
    EXPECT_EQ(StoredLines(folder, name), c.lines) << "case " << c.name;
  }
}

// Lines longer than a block, and line ends split between two blocks.
TEST_F(StoredLineFormTest, StoredLineReaderJoinsLinesAcrossBlocks) {
  const std::string huge(3 * kBlock + 17, 'h');
  // The first line's CR is the last byte of the first block, its LF the
  // first of the second.
  const std::string split_end(kBlock - 3, 's');
  // The second line's LF is the last byte of the second block.
  const std::string fills_block(kBlock - 3, 'f');
  Put("ZEL.TMP", "\"" + split_end + "\"\r\n" + "\"" + fills_block + "\"\n" + "\"" + huge +
                     "\"\r\n\"after\"\r\n\"" + huge + "\"");
  const Folder folder(scratch_.path());
  const std::vector<std::string> lines = StoredLines(folder, "zel.tmp");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(lines[0] == split_end) << "line 1 has " << lines[0].size() << " bytes";
  EXPECT_TRUE(lines[1] == fills_block) << "line 2 has " << lines[1].size() << " bytes";
  EXPECT_TRUE(lines[2] == huge) << "line 3 has " << lines[2].size() << " bytes";
  EXPECT_EQ(lines[3], "after");
  EXPECT_TRUE(lines[4] == huge) << "line 5 has " << lines[4].size() << " bytes";
}

// What WriteStoredLine writes comes back whole through the stored line
// reader, and through text-item reading when the text holds no quote.
TEST_F(StoredLineFormTest, StoredLinesReadBackAsWritten) {
  const std::vector<std::string> texts = {" 0:00 InitGame: \\sv_hostname\\x", "a, b, c", "",
                                          "  blanks at both ends  ", "\t tab first"};
  Folder folder(scratch_.path());
  auto out = CreateFile(folder, "zel.tmp");
  for (const std::string& text : texts) WriteStoredLine(*out, text);
  out->Close();
  EXPECT_EQ(StoredLines(folder, "ZEL.TMP"), texts);

  const std::string bytes = ReadWholeFile(folder, "ZEL.TMP");
  ItemReader items(bytes, "ZEL.TMP");
  for (const std::string& text : texts) {
    ASSERT_FALSE(items.AtEnd()) << "case " << text;
    EXPECT_EQ(items.Read(), text) << "case " << text;
  }
  EXPECT_TRUE(items.AtEnd());
}

}  // namespace
}  // namespace zelstat
