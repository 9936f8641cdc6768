#include "extract/prefix_hashing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "extract/builder_pool.h"
#include "hang_bound.h"
#include "recording_progress.h"
#include "scratch_dir.h"

namespace zelstat {
namespace {

// Bytes that differ from block to block, so that a block hashed twice, left
// out or hashed in the wrong order changes a digest.
std::string LogBytes(size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 12345;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

// The digest at each mark the file reaches is the digest of its bytes up to
// the mark, and the hasher is left at the last mark reached, whatever the
// marks' places against the blocks the reading hands over.
TEST(DigestsAtTest, EachMarkReachedHasTheDigestOfTheBytesBeforeIt) {
  constexpr size_t kBlock = kLogBlockSize;
  struct Case {
    const char* name;
    size_t size;
    std::vector<std::uintmax_t> marks;
    size_t reached;  // how many of the marks the file reaches
  };
  const Case cases[] = {
      {"one mark inside the first block", 1000, {600}, 1},
      {"a mark at the start", 1000, {0, 10}, 2},
      {"marks at and around a block's end", 2 * kBlock + 7, {kBlock - 1, kBlock, kBlock + 1}, 3},
      {"the same mark twice", 3 * kBlock, {kBlock + 3, kBlock + 3, 3 * kBlock}, 3},
      {"the file's end", 2 * kBlock + 5, {2 * kBlock + 5}, 1},
      {"a mark past the file's end stops there", kBlock + 9, {5, kBlock + 10}, 1},
      {"many blocks before one mark", 5 * kBlock + 123, {5 * kBlock + 100}, 1},
  };
  for (const Case& c : cases) {
    zelstat_test::WithinHangBound(c.name, [&] {
      zelstat_test::ScratchDir dir;
      const std::string bytes = LogBytes(c.size);
      zelstat_test::WriteBytes(dir.path() / "ZEL.LOG", bytes);
      ByteSource log(dir.path() / "ZEL.LOG", "ZEL.LOG");
      Hasher hasher;
      zelstat_test::RecordingProgress progress;
      const std::vector<Digest> digests = DigestsAt(log, "ZEL.LOG", c.marks, hasher, progress);
      ASSERT_EQ(digests.size(), c.reached) << c.name;
      for (size_t i = 0; i < c.reached; ++i)
        EXPECT_EQ(digests[i], DigestOf(std::string_view(bytes).substr(0, c.marks[i])))
            << c.name << ", mark " << i;
      EXPECT_EQ(hasher.Current(),
                DigestOf(std::string_view(bytes).substr(0, c.marks[c.reached - 1])))
          << c.name << ": the hasher after the last mark reached";
    });
  }
}

// A log that lost bytes after it was opened gives the digests of the marks
// it still reaches, and none for the marks after.
TEST(DigestsAtTest, ALogCutShortWhileReadGivesTheMarksItStillReaches) {
  zelstat_test::WithinHangBound("the test", [&] {
    zelstat_test::ScratchDir dir;
    const std::string bytes = LogBytes(3 * kLogBlockSize);
    zelstat_test::WriteBytes(dir.path() / "ZEL.LOG", bytes);
    ByteSource log(dir.path() / "ZEL.LOG", "ZEL.LOG");
    zelstat_test::WriteBytes(dir.path() / "ZEL.LOG", bytes.substr(0, kLogBlockSize + 5));
    Hasher hasher;
    zelstat_test::RecordingProgress progress;
    const std::vector<Digest> digests =
        DigestsAt(log, "ZEL.LOG", {kLogBlockSize, 2 * kLogBlockSize}, hasher, progress);
    ASSERT_EQ(digests.size(), 1u);
    EXPECT_EQ(digests[0], DigestOf(std::string_view(bytes).substr(0, kLogBlockSize)));
  });
}

}  // namespace
}  // namespace zelstat
