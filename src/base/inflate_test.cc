#include "base/inflate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/file_io.h"
#include "scratch_dir.h"

namespace zelstat {
namespace {

// Two gzip members, as gzip -n makes them, of "  0:00 first member\n" and
// "  0:01 second member\n".
const std::string kFirst(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x53\x50\x30\xb0\x32\x30\x50\x48\xcb\x2c\x2a\x2e"
    "\x51\xc8\x4d\xcd\x4d\x4a\x2d\xe2\x02\x00\xab\x03\xbc\xbe\x14\x00\x00\x00",
    40);
const std::string kSecond(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x53\x50\x30\xb0\x32\x30\x54\x28\x4e\x4d\xce\xcf"
    "\x4b\x51\xc8\x4d\xcd\x4d\x4a\x2d\xe2\x02\x00\x7b\xfc\x21\xa9\x15\x00\x00\x00",
    41);

// What a compressed file holding `bytes` reads as, a few bytes at a time,
// and whether its reading ended damaged.
std::pair<std::string, bool> ReadCompressed(const std::string& bytes) {
  zelstat_test::ScratchDir dir;
  const std::filesystem::path path = dir.path() / "games.log.2.gz";
  zelstat_test::WriteBytes(path, bytes);
  const std::unique_ptr<ByteSource> source =
      ByteSource::OpenCompressedIfReadable(path, "games.log.2.gz");
  if (!source) return {"(not opened)", true};
  std::string read;
  char buffer[7];
  for (size_t n; (n = source->Read(buffer, sizeof buffer)) > 0;) read.append(buffer, n);
  return {read, source->damaged()};
}

TEST(InflateTest, MembersReadOneAfterAnotherAndDamageIsSaid) {
  if (!Inflater::Available()) GTEST_SKIP() << "this build reads no compressed file";
  const std::string both = "  0:00 first member\n  0:01 second member\n";
  // A damaged file reads as far as its data goes: at least `read`, at most
  // what the whole file would give.
  const struct {
    const char* name;
    std::string bytes;
    std::string read;
    bool damaged;
  } cases[] = {
      {"one member", kFirst, "  0:00 first member\n", false},
      {"two members", kFirst + kSecond, both, false},
      {"cut inside the second member", kFirst + kSecond.substr(0, 20), "  0:00 first member\n",
       true},
      {"no gzip data after a member", kFirst + "plain text\n", "  0:00 first member\n", true},
      {"an empty file", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [read, damaged] = ReadCompressed(c.bytes);
    EXPECT_EQ(damaged, c.damaged);
    if (!c.damaged) {
      EXPECT_EQ(read, c.read);
    } else {
      EXPECT_EQ(read.substr(0, c.read.size()), c.read);
      EXPECT_EQ(both.substr(0, read.size()), read);
    }
  }
}

// The size a compressed file gives is that of what it holds (its last
// member's), for the progress shown.
TEST(InflateTest, SizeIsWhatTheLastMemberHolds) {
  if (!Inflater::Available()) GTEST_SKIP() << "this build reads no compressed file";
  zelstat_test::ScratchDir dir;
  zelstat_test::WriteBytes(dir.path() / "a.gz", kFirst);
  EXPECT_EQ(ByteSource::OpenCompressedIfReadable(dir.path() / "a.gz", "a.gz")->size(), 20u);
}

}  // namespace
}  // namespace zelstat
