// zelstat: one run turns the server log ZEL.LOG of the current directory into
// an updated player database and two ranking pages.
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "base/platform.h"
#include "run/run.h"

namespace {

constexpr char kUsage[] = "usage: zelstat [--help | --version]";

void PrintHelp() {
  std::cout << kUsage << "\n\n"
            << "Run zelstat in the directory that holds the game server's log ZEL.LOG.\n"
               "It keeps the games that ran to their end, adds them to the player\n"
               "database (GAME.DAT and one N.DAT per player) and writes the ranking\n"
               "pages zelstat.htm (by games played) and zelstat2.htm (by wins), framed\n"
               "by the templates ZELHEAD.DAT and ZELFOOT.DAT.\n\n"
               "Every run adds every completed game of ZEL.LOG again: move or rotate\n"
               "the log after a run.\n\n"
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
      // The banner's v1.02 names the screen and the files this release keeps.
      std::cout << "zelstat " << ZELSTAT_VERSION << " (screen and file formats of v1.02)\n";
      return 0;
    }
    std::cerr << kUsage << "\n";
    return zelstat::kExitMissingFile;
  }
  zelstat::PrepareProcess();
  zelstat::RunOptions options;
  options.terminal = zelstat::StdoutIsTerminal();
  const char* no_colour = std::getenv("NO_COLOR");
  options.colour = no_colour == nullptr || *no_colour == '\0';
  return zelstat::Run(options);
}
