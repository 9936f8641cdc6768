#include "run/advice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/error.h"
#include "base/platform.h"
#include "scratch_dir.h"

namespace zelstat {
namespace {

// What a record or a log that could not be read needs, as the error line's
// advice says it.
TEST(AdviceTest, AdviceNamesWhatTheFileNeeds) {
  zelstat_test::ScratchDir dir;
  dir.Put("GAME.DAT", " 2\r\n 0\r\n 0\r\n 0\r\n");
  dir.Put("1.DAT", "Ann\n 5\n 1\n 0\n 1\n 0\n");  // LF line ends
  dir.Put("2.DAT", "Bob\r\n 5\r\n 1\r\n");        // cut short
  const auto advice = [&](int code, const char* file) {
    return ErrorAdvice(RunError(code, file), dir.run());
  };
  EXPECT_EQ(advice(kInputPastEnd, "1.DAT"),
            ": 1.DAT's lines end in LF alone, which zelstat reads as one line; a player record "
            "needs six lines (name, score, wins, losses, Allies games, Axis games), each ended "
            "by CR LF: save it with CR LF line ends (unix2dos 1.DAT does that)");
  EXPECT_NE(advice(kInputPastEnd, "2.DAT").find("put it back from a backup"), std::string::npos);

  // The server's log linked from the server's own folder: the advice is
  // about the target, not the statistics directory.
  const std::filesystem::path logs = dir.root() / "server logs";
  std::filesystem::create_directory(logs);
  zelstat_test::WriteBytes(logs / "games.log", "x\n");
  std::filesystem::create_symlink(logs / "games.log", dir.run() / "ZEL.LOG");
  const std::string linked = advice(kPathFileAccessError, "ZEL.LOG");
  const std::string target = std::filesystem::canonical(logs / "games.log").string();
  EXPECT_NE(linked.find("ZEL.LOG in " + ShownPath(dir.run()) + " is a link to " + target +
                        ", which user " + UserName() + " could not read"),
            std::string::npos)
      << linked;
  EXPECT_NE(linked.find("chmod g+r '" + target + "'"), std::string::npos) << linked;
  // Through the log's group; never by joining root's.
  EXPECT_TRUE(linked.find("usermod -aG ") != std::string::npos ||
              linked.find("chgrp ") != std::string::npos)
      << linked;
  EXPECT_EQ(linked.find("usermod -aG root "), std::string::npos) << linked;
  EXPECT_EQ(linked.find("chown -R"), std::string::npos) << linked;
}

TEST(AdviceTest, ShownPathIsAbsoluteWithoutDotsOrTrailingSeparator) {
  const std::filesystem::path here = std::filesystem::current_path();
  EXPECT_EQ(ShownPath("."), here.string());
  EXPECT_EQ(ShownPath("./sub/../other/"), (here / "other").string());
  EXPECT_EQ(ShownPath(here / "."), here.string());
}

}  // namespace
}  // namespace zelstat
