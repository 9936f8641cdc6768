// One sweep over every truncation of each file the operator keeps in the
// statistics directory (GAME.DAT, a player record, each template): the run
// ends in a clear error that changes nothing, or in a correct run whose
// database holds together, never in a crash.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "program_run.h"

namespace zelstat_test {
namespace {

constexpr char kLog[] =
    "  0:00 InitGame: \\sv_hostname\\test\\g_gametype\\5\n"
    "  0:01 ClientUserinfoChanged: 0 n\\Alice\\t\\1\\model\\multi/allied_1\n"
    "  0:01 ClientUserinfoChanged: 1 n\\Bob\\t\\2\\model\\multi_axis_1\n"
    "  5:00 red:1  blue:3\n"
    "  5:00 score: 10  ping: 50  client: 0 Alice\n"
    "  5:00 score: 4  ping: 50  client: 1 Bob\n"
    "  5:01 ShutdownGame:\n";

const std::map<std::string, std::string> kServer = {
    {"ZEL.LOG", kLog},
    {"ZELHEAD.DAT", "<html>\r\n<p>ZELPLA players, ZELGAM games</p>\r\n<table>\r\n"},
    {"ZELFOOT.DAT", "</table>\r\n\"<p>quoted, kept</p>\"\r\n</html>\r\n"},
    {"GAME.DAT", " 2\r\n 15\r\n 40\r\n 35\r\n"},
    {"1.DAT", "Alice\r\n 30\r\n 6\r\n 4\r\n 10\r\n 0\r\n"},
    {"2.DAT", "Carol\r\n 12\r\n 7\r\n 5\r\n 0\r\n 12\r\n"},
    {"zelstat.htm", "old games page\r\n"},
    {"zelstat2.htm", "old wins page\r\n"},
};

TEST(TruncationTest, EveryCutOfAStoredFileGivesAClearErrorOrACorrectRun) {
  for (const char* damaged : {"GAME.DAT", "1.DAT", "2.DAT", "ZELHEAD.DAT", "ZELFOOT.DAT"}) {
    const std::string whole = kServer.at(damaged);
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      SCOPED_TRACE(std::string(damaged) + " cut to " + std::to_string(cut) + " bytes");
      ScratchDir dir;
      for (const auto& [name, bytes] : kServer) dir.Put(name, bytes);
      dir.Put(damaged, whole.substr(0, cut));
      const auto before = DatabaseAndPages(dir.run());
      const ProgramRun run = RunProgram(dir);
      ASSERT_TRUE(run.status == 0 || run.status == 1) << run.screen << run.errors;
      if (run.status == 1) {
        const std::string last = Lines(run.screen).back();
        EXPECT_TRUE(last.rfind("Error ", 0) == 0 || last.back() == '!') << run.screen;
        EXPECT_EQ(run.errors.rfind("zelstat: ", 0), 0u) << run.errors;
        EXPECT_EQ(DatabaseAndPages(dir.run()), before) << "a failed run changed the database";
      } else {
        EXPECT_EQ(Lines(run.screen).back(), "Done.") << run.screen;
        EXPECT_EQ(DatabaseFault(dir.run()), "");
        EXPECT_EQ(PositionFault(dir.run()), "");
      }
    }
  }
}

}  // namespace
}  // namespace zelstat_test
