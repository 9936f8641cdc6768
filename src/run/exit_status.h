// The exit statuses of a run, in a header of their own: the run sequence
// returns them and the error trap gives one, without either including the
// other.
#ifndef ZELSTAT_RUN_EXIT_STATUS_H_
#define ZELSTAT_RUN_EXIT_STATUS_H_

namespace zelstat {

enum ExitStatus {
  kExitDone = 0,         // the run ended with "Done."
  kExitFailed = 1,       // the error trap ended it, or the database was refused
  kExitMissingFile = 2,  // a required file is missing
  kExitUsage = 64,       // the command line is wrong
};

}  // namespace zelstat

#endif  // ZELSTAT_RUN_EXIT_STATUS_H_
