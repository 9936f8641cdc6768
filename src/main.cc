// zelstat: one run turns the server log ZEL.LOG of the current directory into
// an updated player database and two ranking pages. `zelstat --init` makes a
// directory ready for its first run; `zelstat export` prints the database.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "base/platform.h"
#include "run/console.h"
#include "run/export.h"
#include "run/init.h"
#include "run/run.h"
#include "run/starter_files.h"

namespace {

// Ends without a line end, as PrintHelp and Usage each add their own after it.
constexpr char kUsage[] =
    "usage: zelstat [--whole-log | --keep-position]\n"
    "       zelstat --init [DIRECTORY]\n"
    "       zelstat export --json|--csv [DIRECTORY]\n"
    "       zelstat --help | --version";

// Goes to standard output because the help was asked for; Usage sends its shorter text to standard
// error.
void PrintHelp() {
  std::cout << kUsage << "\n\n"
            << "Run zelstat in the directory that holds the game server's log ZEL.LOG.\n"
               "It keeps the games that ran to their end, adds them to the player\n"
               "database (GAME.DAT and one N.DAT per player) and writes the ranking\n"
               "pages zelstat.htm (by games played) and zelstat2.htm (by wins), framed\n"
               "by the templates ZELHEAD.DAT and ZELFOOT.DAT. Standard error says why\n"
               "a run counted no game, and sums up a run that went through.\n\n"
               "ZELPOS.DAT records how far ZEL.LOG was counted: a run on a log that\n"
               "starts with that part counts only what came after it, so the live log\n"
               "can be given to every run and no game is counted twice. After a\n"
               "rotation the rest of the rotated log (ZEL.LOG.1) is read first; a log\n"
               "cut short is counted on after the last game it still holds; another\n"
               "log is counted whole. When GAME.DAT was changed by hand since the last\n"
               "run, the run stops and asks which of the two options below you mean.\n"
               "GAME.DAT and the templates need CR LF line ends.\n\n"
               "  --whole-log         count the whole log this once, whatever\n"
               "                      ZELPOS.DAT says: what it says was counted is\n"
               "                      counted again (after putting back a database\n"
               "                      older than the log).\n"
               "  --keep-position     go on counting after the position ZELPOS.DAT\n"
               "                      records though GAME.DAT changed (after fixing a\n"
               "                      total by hand).\n"
               "  --init [DIRECTORY]  make the directory (default: the current one)\n"
               "                      ready for a first run: write an empty GAME.DAT,\n"
               "                      the example ZELHEAD.DAT and ZELFOOT.DAT and the\n"
               "                      pages' script zelstat.js where they are missing.\n"
               "                      It never writes over a file.\n"
               "  export --json [DIRECTORY]\n"
               "  export --csv [DIRECTORY]\n"
               "                      print the database (totals and every player\n"
               "                      record) on standard output; changes nothing.\n"
               "  --help, --version   print this, or the version, and exit.\n\n"
               "Exit status: 0 done, 1 an error ended the run, 2 a required file is\n"
               "missing, 64 the command line is wrong.\n";
}

// Returns the exit status, so that main can refuse a command line with a single `return Usage();`.
int Usage() {
  std::cerr << kUsage << "\n";
  return zelstat::kExitUsage;
}

}  // namespace

// Picks the mode from the first word and checks the number of words along with it. A line that no
// branch takes falls through to the last one: `zelstat --help x` has two words, so it is neither
// help nor a run and ends in Usage.
int main(int argc, char** argv) {
  // The words after the program's name. Should argc be 0, this is -1, which passes every test
  // below like a line without words.
  const int words = argc - 1;
  // Reads argv[i] unchecked, and argv[argc] is null, so a caller has to make sure that word i
  // exists before asking.
  auto is = [&](int i, const char* word) { return std::strcmp(argv[i], word) == 0; };
  if (words == 1 && is(1, "--help")) {
    PrintHelp();
    return 0;
  }
  if (words == 1 && is(1, "--version")) {
    // The banner's v1.02 names the screen and the files this release keeps.
    std::cout << "zelstat " << ZELSTAT_VERSION << " (screen and file formats of v1.02)\n";
    return 0;
  }
  if (words >= 1 && is(1, "--init")) {
    if (words > 2) return Usage();
    zelstat::InitOptions options;
    // Without a second word the directory keeps the default that InitOptions gives it.
    if (words == 2) options.directory = argv[2];
    options.starter_directories = zelstat::StarterDirectories();
    return zelstat::InitDirectory(options);
  }
  if (words >= 1 && is(1, "export")) {
    // The count is tested first: for a bare `zelstat export` the condition is already true at
    // words < 2, and argv[2], null there, is not compared.
    if (words < 2 || words > 3 || !(is(2, "--json") || is(2, "--csv"))) return Usage();
    zelstat::ExportOptions options;
    // The check above let just two words through, so whatever is not --json is --csv here.
    options.format = is(2, "--json") ? zelstat::ExportFormat::kJson : zelstat::ExportFormat::kCsv;
    if (words == 3) options.directory = argv[3];
    // A change of the stream's mode acts on what is written after it, so this has to come before
    // ExportDatabase prints.
    zelstat::UseBinaryStdout();
    return zelstat::ExportDatabase(options);
  }
  // From here on the command is a counting run. Each option is accepted as the sole word, so
  // whole_log and keep_position can't both be set: giving the two together makes two words and
  // ends in Usage.
  zelstat::RunOptions options;
  if (words == 1 && is(1, "--whole-log"))
    options.whole_log = true;
  else if (words == 1 && is(1, "--keep-position"))
    options.keep_position = true;
  else if (words > 0)
    return Usage();
  // Comes after the command line is accepted, so help, version, --init, export and a wrong line
  // return without it.
  zelstat::PrepareProcess();
  options.terminal = zelstat::StdoutIsTerminal();
  // getenv gives null when NO_COLOR is not set, so ColourWanted has to tell null from a value.
  options.colour = zelstat::ColourWanted(std::getenv("NO_COLOR"));
  return zelstat::Run(options);
}
