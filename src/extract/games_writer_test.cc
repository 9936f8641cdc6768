#include "extract/games_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "base/error.h"
#include "base/folder.h"
#include "base/server_files.h"
#include "hang_bound.h"
#include "scratch_dir.h"

namespace zelstat {
namespace {

// Two steps that fail, taken in one batch: the run reports the first one's
// error, the one a writer doing a step after another would have met, and
// no step after it is done. Here data.tmp is a directory holding a file:
// the spill cannot write into it (it is no file), and the abandon after it
// could not remove it (it is not empty).
TEST(GamesWriterTest, FirstFailingStepOfABatchIsTheOneReported) {
  zelstat_test::ScratchDir dir;
  std::filesystem::create_directory(dir.run() / kGameScratch);
  dir.Put(std::string(kGameScratch) + "/kept", "x");
  Folder folder(dir.run());
  GamesWriter writer(folder, GamesWriter::kHeld);
  writer.Push(FileStep::Spill("an open game's lines\r\n"));
  writer.Push(FileStep::Abandon());
  writer.Push(FileStep::Show(7));
  writer.Begin();
  zelstat_test::WithinHangBound("the writing", [&] {
    try {
      writer.Finish();
      ADD_FAILURE() << "no step failed";
    } catch (const RunError& error) {
      EXPECT_EQ(error.code(), kPathFileAccessError);
      EXPECT_EQ(error.where(), kGameScratch);
      EXPECT_NE(error.cause(), std::errc::directory_not_empty)
          << "the abandon's error, which came second, was reported";
    }
  });
  float shown = 0;
  EXPECT_FALSE(writer.Shown(shown)) << "a step after the failure was done";
  EXPECT_TRUE(std::filesystem::exists(dir.run() / kGameScratch / "kept"));
}

}  // namespace
}  // namespace zelstat
