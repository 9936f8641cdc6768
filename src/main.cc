// zelstat: one run turns the server log ZEL.LOG of the current directory into
// an updated player database and two ranking pages.
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "base/platform.h"
#include "run/console.h"
#include "run/run.h"

namespace {

constexpr char kUsage[] = "usage: zelstat [--whole-log | --help | --version]";

void PrintHelp() {
  std::cout << kUsage << "\n\n"
            << "Run zelstat in the directory that holds the game server's log ZEL.LOG.\n"
               "It keeps the games that ran to their end, adds them to the player\n"
               "database (GAME.DAT and one N.DAT per player) and writes the ranking\n"
               "pages zelstat.htm (by games played) and zelstat2.htm (by wins), framed\n"
               "by the templates ZELHEAD.DAT and ZELFOOT.DAT.\n\n"
               "ZELPOS.DAT records how far ZEL.LOG was counted: a run on a log that\n"
               "starts with that part counts only what came after it, so the live log\n"
               "can be given to every run and no game is counted twice. Another log\n"
               "(a rotated one) or a GAME.DAT changed by hand is counted whole.\n\n"
               "  --whole-log  count the whole log this once, whatever ZELPOS.DAT says\n\n"
               "Exit status: 0 done, 1 an error ended the run, 2 a required file is\n"
               "missing or the command line is wrong.\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
      PrintHelp();
      return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
      std::cout << "zelstat " << ZELSTAT_VERSION << "\n";
      return 0;
    }
  }
  zelstat::RunOptions options;
  if (argc == 2 && std::strcmp(argv[1], "--whole-log") == 0) {
    options.whole_log = true;
  } else if (argc > 1) {
    std::cerr << kUsage << "\n";
    return zelstat::kExitMissingFile;
  }
  zelstat::PrepareProcess();
  options.terminal = zelstat::StdoutIsTerminal();
  options.colour = zelstat::ColourWanted(std::getenv("NO_COLOR"));
  return zelstat::Run(options);
}
