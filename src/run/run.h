// The run sequence: the whole of one run of the program in a server
// directory. It checks that the four required files are there, then
// extracts the completed games from the log, analyses them into the
// database, writes the two ranking pages, removes its scratch files and ends
// with "Done.". Every run-time error ends the run through the one error trap
// (run/error_trap.h); the run shows "Error" and the code on its screen.
#ifndef ZELSTAT_RUN_RUN_H_
#define ZELSTAT_RUN_RUN_H_

#include <filesystem>
#include <ostream>

#include "base/clock.h"
#include "run/exit_status.h"

namespace zelstat {

struct RunOptions {
  std::filesystem::path directory = ".";
  std::ostream* screen = nullptr;       // where the screen goes
  std::ostream* diagnostics = nullptr;  // the error trap's line
  bool terminal = false;                // draw on a terminal while the run goes on
  bool colour = true;                   // use colour sequences on the terminal
  bool whole_log = false;               // count the whole log, whatever ZELPOS.DAT says
  bool all_logs = false;                // as whole_log, from the oldest rotated log on
  bool keep_position = false;           // go on after ZELPOS.DAT's position though GAME.DAT changed
  bool from_log_end = false;            // count nothing: record the log's end in ZELPOS.DAT
  Clock clock = SystemClock;
};

// Runs the program once; returns the exit status.
int Run(const RunOptions& options);

}  // namespace zelstat

#endif  // ZELSTAT_RUN_RUN_H_
