// zelstat: one run turns the server log ZEL.LOG of the current directory into
// an updated player database and two ranking pages. `zelstat --init` makes a
// directory ready for its first run; `zelstat export` prints the database.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "base/platform.h"
#include "run/console.h"
#include "run/export.h"
#include "run/init.h"
#include "run/run.h"
#include "run/starter_files.h"
#include "run/teams.h"

namespace {

// The text ends without a line break: PrintHelp puts a blank line after it and Usage ends the line
// itself, so a break added here would show twice.
constexpr char kUsage[] =
    "usage: zelstat [--whole-log | --all-logs | --keep-position | --from-log-end]\n"
    "       zelstat --init [--teams=model|userinfo [--change-teams]] [--log=PATH]\n"
    "                      [--history=on|off] [DIRECTORY]\n"
    "       zelstat export --json|--csv [players|totals|games|game-players|ratings] [--raw]\n"
    "                      [DIRECTORY]\n"
    "       zelstat check [DIRECTORY]\n"
    "       zelstat teams [--dir=DIRECTORY] [--] [NAME...]\n"
    "       zelstat -h|--help | -V|--version";

// Prints `text` on standard output: exit status 0, or 1 with a message when
// it could not be written (a full disk, a closed pipe).
int PrintOut(const std::string& text) {
  // The flush is what makes the test on the next line mean something. Without it a short text
  // could still sit in the stream's buffer, the stream would look good, and the failed write would
  // come to light only at exit, after status 0 was chosen.
  std::cout << text << std::flush;
  if (std::cout) return 0;
  // Standard error is a stream of its own, so the message can still get out when standard output
  // is full or closed.
  std::cerr << "zelstat: could not write to standard output\n";
  return 1;
}

// The usage and the explanation are joined into one string before printing, so one PrintOut call
// settles the exit status for both.
int PrintHelp() {
  return PrintOut(std::string(kUsage) + "\n\n" +
                  "Run zelstat in a statistics directory made by zelstat --init: it reads\n"
                  "the server's log that ZELCONF.DAT names (log=), or ZEL.LOG there.\n"
                  "It keeps the games that ran to their end, adds them to the player\n"
                  "database (GAME.DAT and one N.DAT per player) and writes the ranking\n"
                  "pages zelstat.htm (by games played) and zelstat2.htm (by wins), framed\n"
                  "by the templates ZELHEAD.DAT and ZELFOOT.DAT. Standard error says why\n"
                  "a run counted no game, and sums up a run that went through.\n\n"
                  "ZELPOS.DAT records how far ZEL.LOG was counted: a run on a log that\n"
                  "starts with that part counts only what came after it, so the live log\n"
                  "can be given to every run and no game is counted twice. After\n"
                  "rotations the rest of the rotated log that holds that part (ZEL.LOG.1,\n"
                  "ZEL.LOG.2, ... or ZEL.LOG.N.gz) is read first, then the newer ones; a\n"
                  "log cut short is counted on after the last game it still holds; another\n"
                  "log is counted whole. When GAME.DAT was changed by hand since the last\n"
                  "run, the run stops and asks which of the two options below you mean;\n"
                  "in a directory set up by --init, so does a missing ZELPOS.DAT beside a\n"
                  "GAME.DAT that counts games (--whole-log or --from-log-end).\n"
                  "GAME.DAT and the templates need CR LF line ends.\n\n"
                  "  --whole-log         count the whole log this once, whatever\n"
                  "                      ZELPOS.DAT says: what it says was counted is\n"
                  "                      counted again (after putting back a database\n"
                  "                      older than the log).\n"
                  "  --all-logs          as --whole-log, but first every rotated log beside\n"
                  "                      the log, whole, oldest first (to count the logs\n"
                  "                      rotated before the first run, into a database\n"
                  "                      that holds none of their games).\n"
                  "  --keep-position     go on counting after the position ZELPOS.DAT\n"
                  "                      records though GAME.DAT changed (after fixing a\n"
                  "                      total by hand); the runs after it take\n"
                  "                      GAME.DAT's new values too.\n"
                  "  --from-log-end      count nothing: record in ZELPOS.DAT that ZEL.LOG\n"
                  "                      was counted up to the end of its last completed\n"
                  "                      game, so that the next run counts only what the\n"
                  "                      server writes after (when ZELPOS.DAT was lost\n"
                  "                      and the database holds the log's games).\n"
                  "  --init [DIRECTORY]  make the directory (default: the current one)\n"
                  "                      ready for a first run: write an empty GAME.DAT,\n"
                  "                      the example ZELHEAD.DAT and ZELFOOT.DAT, the\n"
                  "                      pages' script zelstat.js, the settings file\n"
                  "                      ZELCONF.DAT and the two pages (empty) where they\n"
                  "                      are missing. It never writes over a file but\n"
                  "                      ZELCONF.DAT, to change what is asked below.\n"
                  "  --teams=model       with --init: a player's team comes from his model\n"
                  "                      (multi/ Allies, multi_ Axis); the default.\n"
                  "  --teams=userinfo    with --init: from the userinfo's team field\n"
                  "                      (t\\2 blue: Allies, t\\1 red: Axis). Kept in\n"
                  "                      ZELCONF.DAT; every run uses it.\n"
                  "  --change-teams      with --init --teams=: change the rule of a\n"
                  "                      directory that holds counted games (its totals\n"
                  "                      then mix two rules).\n"
                  "  --log=PATH          with --init: every run reads the server's log at\n"
                  "                      PATH (a relative one is taken from the current\n"
                  "                      directory) in place of ZEL.LOG, and looks for its\n"
                  "                      rotated logs beside it. Kept in ZELCONF.DAT.\n"
                  "  --history=on|off    with --init: keep every counted game in the game\n"
                  "                      history ZELHIST.DB (SQLite), or not. A new\n"
                  "                      ZELCONF.DAT says history=on unless told off; the\n"
                  "                      first run with it takes the records as they stand\n"
                  "                      as the history's baseline.\n"
                  "  export --json [DIRECTORY]\n"
                  "                      print the database (totals, every player with his\n"
                  "                      places on the pages, the team rule) as JSON.\n"
                  "  export --csv [players|totals] [DIRECTORY]\n"
                  "                      print one table as CSV: the players (the default)\n"
                  "                      or the totals. Names are UTF-8, read as the\n"
                  "                      Windows code page 1252; --raw gives the stored\n"
                  "                      bytes. export changes nothing.\n"
                  "  export --csv games|game-players|ratings [DIRECTORY]\n"
                  "                      print the game history's games, their score\n"
                  "                      lines with each player's kills, or the players'\n"
                  "                      skill ratings, as CSV.\n"
                  "  check [DIRECTORY]   check that the records and GAME.DAT are the\n"
                  "                      history's baseline plus its games, and the\n"
                  "                      history's integrity: exit status 0 when they\n"
                  "                      agree, 1 when not (what differs on stderr).\n"
                  "  teams [--dir=DIRECTORY] [NAME...]\n"
                  "                      split the players named (by default those of\n"
                  "                      the history's last game) into the two teams\n"
                  "                      whose chance to win by the skill ratings is\n"
                  "                      closest to even, and print them with that\n"
                  "                      chance (every split tried up to 16 players).\n"
                  "  -h, --help          print this and exit.\n"
                  "  -V, --version       print the version and exit.\n\n"
                  "Exit status: 0 done, 1 an error ended the run, 2 a required file is\n"
                  "missing, 64 the command line is wrong.\n");
}

// The usage error: what is wrong, then the usage.
int Usage(const std::string& problem) {
  // Both parts go to standard error, so that a wrong export command puts no usage text into the
  // file or pipe that takes its data.
  std::cerr << "zelstat: " << problem << "\n" << kUsage << "\n";
  return zelstat::kExitUsage;
}

// Words a refused argument by its first character alone: "-x" gives "unknown option '-x'" and
// "stats" gives "unexpected argument 'stats'". An empty word has only its terminator to look at
// and counts as an argument. The text carries no program name, as Usage adds it.
std::string Unknown(const char* word) {
  return std::string(word[0] == '-' ? "unknown option '" : "unexpected argument '") + word + "'";
}

// A lone "-" and an empty word are ordinary arguments. The second character is read only after the
// first was found to be a dash, so the test stays within the shortest word.
bool IsOption(const char* word) { return word[0] == '-' && word[1] != '\0'; }

// zelstat --init [--teams=RULE [--change-teams]] [--log=PATH] [--history=on|off] [DIRECTORY]
int InitCommand(int argc, char** argv) {
  // The words are read from argv[2] on, since main has already matched argv[1]. Options and the
  // directory may stand in any order; a repeated option takes the last value, while a second
  // directory is refused.
  zelstat::InitOptions options;
  bool directory = false;
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    // rfind with position 0 can match only at the start of the word, so this asks whether the word
    // begins with the prefix. The 8 in substr is the length of "--teams=".
    if (word.rfind("--teams=", 0) == 0) {
      options.teams = zelstat::ParseTeamRule(word.substr(8));
      if (!options.teams)
        return Usage("--teams= takes model or userinfo, not '" + word.substr(8) + "'");
    } else if (word == "--change-teams") {
      // Only noted here. Whether --teams= was given too is known after the last word, so the check
      // stands behind the loop and the two may come in either order.
      options.change_teams = true;
    } else if (word == "--history=on" || word == "--history=off") {
      // The branch is entered for the two exact spellings only, so not being "on" means "off". Any
      // other value, such as --history=yes, is refused below as an unknown option.
      options.history = word == "--history=on";
    } else if (word.rfind("--log=", 0) == 0) {
      // "--log=" has 6 characters, so a word of that size has an empty path.
      if (word.size() == 6) return Usage("--log= takes the path of the server's log");
      // A relative path is the current directory's, kept as the absolute one.
      std::error_code error;
      // The form with an error code does not throw; when it fails, the path is kept as typed. In
      // /srv/stats, --log=../game/ZEL.LOG becomes /srv/stats/../game/ZEL.LOG and, normalised,
      // /srv/game/ZEL.LOG. Both steps work on the path's text, so the log need not exist yet.
      const std::filesystem::path path = std::filesystem::absolute(word.substr(6), error);
      options.log =
          (error ? std::filesystem::path(word.substr(6)) : path.lexically_normal()).string();
    } else if (!IsOption(argv[i]) && !directory) {
      options.directory = argv[i];
      directory = true;
    } else {
      return Usage(Unknown(argv[i]));
    }
  }
  if (options.change_teams && !options.teams) return Usage("--change-teams needs --teams=");
  // Filled in after the command line has passed its checks, as no option sets it.
  options.starter_directories = zelstat::StarterDirectories();
  return zelstat::InitDirectory(options);
}

// zelstat export --json|--csv [players|totals] [--raw] [DIRECTORY]
int ExportCommand(int argc, char** argv) {
  // As in InitCommand the loop starts behind the command word, and what depends on two options
  // together is checked after it, so their order does not matter.
  zelstat::ExportOptions options;
  bool format = false, directory = false;
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--json" || word == "--csv") {
      // A second format is refused even when it is the same one again.
      if (format) return Usage("export takes one of --json and --csv");
      format = true;
      options.format =
          word == "--json" ? zelstat::ExportFormat::kJson : zelstat::ExportFormat::kCsv;
      // Only --csv looks at the word after it. When that word is none of the five tables it is
      // left for the next turn of the loop: "export --csv stats" keeps the default table and takes
      // stats as the directory. A directory that has a table's name must follow a table, as in
      // "export --csv players players".
      if (word == "--csv" && i + 1 < argc) {
        const std::string table = argv[i + 1];
        if (table == "players" || table == "totals" || table == "games" ||
            table == "game-players" || table == "ratings") {
          // Steps over the table's name, which the loop would otherwise take for the directory.
          ++i;
          // The last case stands for game-players without a test, because the condition above lets
          // only the five names in. A new table needs its name there and its case here, or it
          // would export game-players.
          options.table = table == "players"   ? zelstat::ExportTable::kPlayers
                          : table == "totals"  ? zelstat::ExportTable::kTotals
                          : table == "games"   ? zelstat::ExportTable::kGames
                          : table == "ratings" ? zelstat::ExportTable::kRatings
                                               : zelstat::ExportTable::kGamePlayers;
        }
      }
    } else if (word == "--raw") {
      options.raw = true;
    } else if (!IsOption(argv[i]) && !directory) {
      options.directory = argv[i];
      directory = true;
    } else {
      return Usage(Unknown(argv[i]));
    }
  }
  if (!format) return Usage("export needs --json or --csv");
  // Checked after the loop because --raw may stand before --csv. The three tables named are those
  // read from the game history; the other two pass.
  if (options.raw && (options.table == zelstat::ExportTable::kGames ||
                      options.table == zelstat::ExportTable::kGamePlayers ||
                      options.table == zelstat::ExportTable::kRatings))
    return Usage("--raw goes with the players table, not the history's");
  // Stands after the last usage error and before the export, so the output's mode is set before
  // the first byte of data.
  zelstat::UseBinaryStdout();
  return zelstat::ExportDatabase(options);
}

// zelstat check [DIRECTORY]
int CheckCommand(int argc, char** argv) {
  std::filesystem::path directory = ".";
  bool given = false;
  for (int i = 2; i < argc; ++i) {
    // The first word that is not an option is the directory. A second one, or an option of any
    // kind, ends in the usage error, as this command has no options.
    if (!IsOption(argv[i]) && !given) {
      directory = argv[i];
      given = true;
    } else {
      return Usage(Unknown(argv[i]));
    }
  }
  return zelstat::CheckDirectory(directory, std::cout, std::cerr);
}

// zelstat teams [--dir=DIRECTORY] [--] [NAME...]
int TeamsCommand(int argc, char** argv) {
  std::filesystem::path directory = ".";
  // Names are kept in the order given, and duplicates are passed on as they are. With no name the
  // list stays empty, and SplitTeams gets it so.
  std::vector<std::string> names;
  bool options = true;
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    // From the first "--" on every word is a name, which lets names that look like options
    // through: "teams -- -x- --dir=a" has the two names "-x-" and "--dir=a". A second "--" is a
    // name as well.
    if (options && word == "--") {
      options = false;
    } else if (options && word.rfind("--dir=", 0) == 0 && word.size() > 6) {
      // The size test keeps an empty "--dir=" out of this branch, so it is refused below as an
      // unknown option and does not turn into an empty path.
      directory = word.substr(6);
    } else if (options && IsOption(argv[i])) {
      return Usage(Unknown(argv[i]));
    } else {
      names.push_back(word);
    }
  }
  return zelstat::SplitTeams(directory, names, std::cout, std::cerr);
}

}  // namespace

// A command is known by its first word alone. What is left after the commands is a counting run,
// which takes no word or exactly one option. Each path returns its exit status, and nothing of a
// run is prepared before the command line is accepted.
int main(int argc, char** argv) {
  const int words = argc - 1;
  // Reads argv[i] without a bound of its own, so each use is guarded by a test of `words` or by
  // the loop's limit.
  auto is = [&](int i, const char* word) { return std::strcmp(argv[i], word) == 0; };
  if (words == 1 && (is(1, "--help") || is(1, "-h"))) return PrintHelp();
  if (words == 1 && (is(1, "--version") || is(1, "-V"))) {
    // The banner's v1.02 names the screen and the files this release keeps.
    return PrintOut(std::string("zelstat ") + ZELSTAT_VERSION +
                    " (screen and file formats of v1.02)\n");
  }
  // These tests come before the loop below, which refuses --teams=, --history= and --change-teams
  // wherever they stand. Behind that loop, --init could no longer take its own settings.
  if (words >= 1 && is(1, "--init")) return InitCommand(argc, argv);
  if (words >= 1 && is(1, "export")) return ExportCommand(argc, argv);
  if (words >= 1 && is(1, "check")) return CheckCommand(argc, argv);
  if (words >= 1 && is(1, "teams")) return TeamsCommand(argc, argv);
  zelstat::RunOptions options;
  // Needed only for the error message: it tells a good first word with something wrong behind it
  // from a wrong first word.
  const bool counting_option = words >= 1 && (is(1, "--whole-log") || is(1, "--all-logs") ||
                                              is(1, "--keep-position") || is(1, "--from-log-end"));
  // The settings of --init, given to a run.
  for (int i = 1; i <= words; ++i)
    if (std::strncmp(argv[i], "--teams=", 8) == 0)
      return Usage(std::string(argv[i]) + " is a setting of --init: zelstat --init " + argv[i] +
                   " keeps it in ZELCONF.DAT, and every run after uses it");
    else if (std::strncmp(argv[i], "--history=", 10) == 0)
      return Usage(std::string(argv[i]) + " is a setting of --init: zelstat --init " + argv[i] +
                   " keeps it in ZELCONF.DAT");
    else if (is(i, "--change-teams"))
      return Usage(
          "--change-teams goes with --init: zelstat --init --teams=RULE --change-teams changes "
          "the team rule kept in ZELCONF.DAT");
  // Each option counts only when it is the single word, so no two of these fields are ever set
  // together. For "--whole-log foo" the message names the second word, foo; for "foo --whole-log"
  // it names the first, which is foo again.
  if (words == 1 && is(1, "--whole-log"))
    options.whole_log = true;
  else if (words == 1 && is(1, "--all-logs"))
    options.all_logs = true;
  else if (words == 1 && is(1, "--keep-position"))
    options.keep_position = true;
  else if (words == 1 && is(1, "--from-log-end"))
    options.from_log_end = true;
  else if (words > 0)
    return Usage(Unknown(argv[words == 2 && counting_option ? 2 : 1]));
  // Reached by counting runs only, as help, version, the commands and the usage errors have
  // returned by now.
  zelstat::PrepareProcess();
  // TERM is looked at only when standard output is a terminal; with output to a file or a pipe the
  // field is false whatever TERM says.
  options.terminal =
      zelstat::StdoutIsTerminal() && zelstat::TerminalTakesEscapes(std::getenv("TERM"));
  // Decided apart from `terminal`: the two fields are independent, and Run gets both. getenv gives
  // null for a variable that is not set, and that null is passed on.
  options.colour = zelstat::ColourWanted(std::getenv("NO_COLOR"));
  return zelstat::Run(options);
}
