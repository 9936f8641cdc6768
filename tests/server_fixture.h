// The small server directory the end-to-end tests share: the templates, an
// empty database, a log of one completed game and the helpers that put them
// in a scratch directory, with the ways the tests write what they compare.
#ifndef ZELSTAT_TESTS_SERVER_FIXTURE_H_
#define ZELSTAT_TESTS_SERVER_FIXTURE_H_

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace zelstat_test {

// One game that runs to its end: start, Alice (Allies) and Bob (Axis), the
// team result red (Axis) to blue (Allies), their score lines, shutdown.
inline std::string OneGameLog(int red = 3, int blue = 1, int alice = 10, int bob = 5) {
  char text[512];
  std::snprintf(text, sizeof text,
                "  0:00 InitGame: \\sv_hostname\\test\\g_gametype\\5\n"
                "  0:01 ClientUserinfoChanged: 0 n\\Alice\\t\\1\\model\\multi/allied_1\n"
                "  0:01 ClientUserinfoChanged: 1 n\\Bob\\t\\2\\model\\multi_axis_1\n"
                "  5:00 Exit: Timelimit hit.\n"
                "  5:00 red:%d  blue:%d\n"
                "  5:00 score: %d  ping: 50  client: 0 Alice\n"
                "  5:00 score: %d  ping: 50  client: 1 Bob\n"
                "  5:01 ShutdownGame:\n",
                red, blue, alice, bob);
  return text;
}

// Game `i` of a log: Ann (Allies) and Bob (Axis) play every game, a
// newcomer joins each one; the result changes from game to game.
inline std::string Game(int i) {
  char text[1024];
  std::snprintf(text, sizeof text,
                "  0:00 InitGame: \\sv_hostname\\test\\g_gametype\\5\\mapname\\map%d\n"
                "  0:01 ClientUserinfoChanged: 0 n\\Ann\\t\\1\\model\\multi/allied_1\n"
                "  0:01 ClientUserinfoChanged: 1 n\\Bob\\t\\2\\model\\multi_axis_1\n"
                "  0:01 ClientUserinfoChanged: 2 n\\New%d\\t\\%d\\model\\%s\n"
                "  3:00 Kill: 0 1 16: Ann killed Bob by MOD_KNIFE\n"
                "  5:00 Exit: Timelimit hit.\n"
                "  5:00 red:%d  blue:%d\n"
                "  5:00 score: %d  ping: 50  client: 0 Ann\n"
                "  5:00 score: %d  ping: 50  client: 1 Bob\n"
                "  5:00 score: %d  ping: 50  client: 2 New%d\n"
                "  5:01 ShutdownGame:\n",
                i, i, i % 2 + 1, i % 2 ? "multi_axis_1" : "multi/allied_1", i % 4, (i * 3) % 5,
                10 + i, 7 - i, i % 3, i);
  return text;
}

// How the first row of the screen starts: the program's title.
inline constexpr char kTitleStart[] = "ZELSTAT v1.02";

// A header without the update stamp, so that the pages of two runs compare
// equal, and the footer.
inline constexpr char kStampFreeHeader[] = "<html><p>ZELPLA ZELGAM ZELALS ZELAXS</p>\r\n";
inline constexpr char kFooter[] = "</html>\r\n";
inline constexpr char kEmptyDatabase[] = " 0\r\n 0\r\n 0\r\n 0\r\n";

// A server directory without its log: the two templates and the game
// totals file.
inline void PutServerWithoutLog(const ScratchDir& dir, const std::string& game = kEmptyDatabase,
                                const std::string& header = kStampFreeHeader) {
  dir.Put("ZELHEAD.DAT", header);
  dir.Put("ZELFOOT.DAT", kFooter);
  dir.Put("GAME.DAT", game);
}

// A server directory that passes the required-file check: the log, the two
// templates and the game totals file.
inline void PutServer(const ScratchDir& dir, const std::string& log,
                      const std::string& game = kEmptyDatabase,
                      const std::string& header = kStampFreeHeader) {
  dir.Put("ZEL.LOG", log);
  PutServerWithoutLog(dir, game, header);
}

// A set of names for a message: "{a, b}".
inline std::string Joined(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return "{" + text + "}";
}

// Lines, each ended by LF.
inline std::string JoinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace zelstat_test

#endif  // ZELSTAT_TESTS_SERVER_FIXTURE_H_
