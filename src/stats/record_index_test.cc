#include "stats/record_index.h"

#include <gtest/gtest.h>

#include <string>

namespace zelstat {
namespace {

constexpr std::int64_t kSecond = 1000000000;

TEST(RecordIndexTest, EntriesReadBackInOrder) {
  const RecordLines ann = {"Ann", "12", "3", "4", "5", "2"};
  // A name with every kind of byte a stored name may hold, a line long
  // enough for a length of two bytes, an empty line.
  const RecordLines odd = {
      std::string("a,\"b\"\r\n\x01\0z", 11), std::string(300, '7'), "", "-1", "1.5E+07", " 0"};
  RecordIndexWriter writer;
  writer.Add(7, ann);
  writer.AddUnknown();
  writer.Add(~std::uint64_t{0}, odd);
  const std::string block = writer.Take();

  RecordIndexReader reader(block);
  std::uint64_t stamp;
  RecordLines lines;
  ASSERT_TRUE(reader.Next(stamp, lines));
  EXPECT_EQ(stamp, 7u);
  EXPECT_EQ(lines, ann);
  ASSERT_TRUE(reader.Next(stamp, lines));
  EXPECT_EQ(stamp, 0u) << "a record to read from its file";
  ASSERT_TRUE(reader.Next(stamp, lines));
  EXPECT_EQ(stamp, ~std::uint64_t{0});
  EXPECT_EQ(lines, odd);
  EXPECT_FALSE(reader.Next(stamp, lines));

  // A block cut anywhere gives the whole entries before the cut and then
  // nothing: never an entry with a stamp and lines cut short.
  for (size_t cut = 0; cut < block.size(); ++cut) {
    RecordIndexReader part(std::string_view(block).substr(0, cut));
    size_t whole = 0;
    while (part.Next(stamp, lines)) ++whole;
    EXPECT_EQ(stamp, 0u) << "cut at " << cut;
    EXPECT_LE(whole, 2u) << "cut at " << cut;
  }
}

TEST(RecordIndexTest, StampTellsEveryChangeAndKeepsNoneForAFileChangedLately) {
  const std::int64_t now = 1767000000 * kSecond;
  FileStamp file;
  file.file_id = 42;
  file.size = 40;
  file.modified_ns = now - 100 * kSecond;
  file.changed_ns = now - 50 * kSecond;
  const std::uint64_t stamp = IndexStamp(file, now);
  EXPECT_NE(stamp, 0u);
  EXPECT_EQ(IndexStamp(file, now + 1000 * kSecond), stamp) << "the stamp does not age";

  const struct {
    const char* name;
    void (*change)(FileStamp&);
  } changes[] = {
      {"another file (rsync -a renames a new one over)", [](FileStamp& f) { f.file_id++; }},
      {"another size", [](FileStamp& f) { f.size++; }},
      {"another modification time (one nanosecond)", [](FileStamp& f) { f.modified_ns--; }},
      {"another status change time (one nanosecond)", [](FileStamp& f) { f.changed_ns++; }},
  };
  for (const auto& c : changes) {
    FileStamp other = file;
    c.change(other);
    EXPECT_NE(IndexStamp(other, now), stamp) << c.name;
  }

  // A file changed within the settling time before the look, or stamped
  // after it (another machine's clock), keeps no stamp: a change within
  // the same tick of the file system's clock would not move its times.
  for (const std::int64_t last : {now, now - 1, now - kSettledNanoseconds + 1, now + 5 * kSecond}) {
    FileStamp late = file;
    late.changed_ns = last;
    EXPECT_EQ(IndexStamp(late, now), 0u) << "changed at now + " << (last - now) << " ns";
    late = file;
    late.modified_ns = last;
    EXPECT_EQ(IndexStamp(late, now), 0u) << "modified at now + " << (last - now) << " ns";
  }
  EXPECT_EQ(IndexStamp(FileStamp{}, now), 0u) << "nothing known of the file";
}

TEST(RecordIndexTest, ALengthTheWriterNeverWritesIsNoBlock) {
  // The writer gives each length its shortest form; a length with a zero
  // byte after a continuation (4 written as 0x84 0x00) is no block of ours,
  // and an entry holding one is not taken.
  const std::string stamp("\x07\0\0\0\0\0\0\0", 8);
  const std::string entry = stamp + std::string("\x84\0Name", 6) + std::string(5, '\0');
  RecordIndexReader reader(entry);
  std::uint64_t read_stamp;
  RecordLines lines;
  EXPECT_FALSE(reader.Next(read_stamp, lines));
  EXPECT_EQ(read_stamp, 0u);
  const std::string shortest = stamp + std::string("\x04Name", 5) + std::string(5, '\0');
  RecordIndexReader fine(shortest);
  ASSERT_TRUE(fine.Next(read_stamp, lines));
  EXPECT_EQ(lines[0], "Name");
}

}  // namespace
}  // namespace zelstat
