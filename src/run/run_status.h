// The status file of a set-up statistics directory (one with ZELCONF.DAT,
// made by zelstat --init): zelstat-status.json, beside the pages, says how
// the last run ended, for a monitor and for the pages' script (zelstat.js
// shows a line when the last run failed or none ended for a day). A bare
// directory gets none. One JSON object, CR LF line ends, ASCII only:
//
//   "status_version"  1, the version of this layout
//   "program"         "zelstat"
//   "version"         the program's version ("1.4.0")
//   "started"         when the run started, UTC, "YYYY-MM-DDThh:mm:ssZ"
//   "ended"           when it ended, the same way
//   "outcome"         "done" (exit status 0: the games were counted, or
//                     there was none to count), "failed" (1: an error or a
//                     refusal ended the run, the database as it was) or
//                     "missing-files" (2: a required file is missing)
//   "exit_status"     the run's exit status, 0, 1 or 2
//   "error"           the line on standard error that says why the run
//                     failed ("zelstat: Input past end (2.DAT): ..."), or
//                     for missing files the first note that names them;
//                     null after a run that was done
//   "games_counted"   the games the run added to the database (0 when it
//                     found none, or failed)
//   "players"         the players of the database as the run left it, and
//   "games"           its games: GAME.DAT's counts (null when it could not
//                     be read)
//   "last_success"    when the last run that was done ended (this one's
//                     "ended" when it was done), from the file before
//                     otherwise; null when none is known
//
// The file is outside the database and its commit: it is written after the
// run's outcome is known, to a temporary file renamed over the old one (not
// forced to the disk: the next run writes it anew), and a failure to write
// it is reported on standard error and changes nothing else, the exit
// status included. A run that finds another run working in the directory
// leaves it to that run, which writes it when it ends: the file always
// tells the last run that worked in the directory, and a run that never
// ends shows as a file whose "ended" grows old.
#ifndef ZELSTAT_RUN_RUN_STATUS_H_
#define ZELSTAT_RUN_RUN_STATUS_H_

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "base/folder.h"
#include "server/game_totals.h"

namespace zelstat {

inline constexpr char kStatusFile[] = "zelstat-status.json";

// What the status file says.
struct RunStatus {
  std::int64_t started = 0;  // seconds since 1970
  std::int64_t ended = 0;
  int exit_status = 0;
  std::string error;  // the error line, "" for none
  double games_counted = 0;
  std::optional<GameTotals> totals;
  std::string last_success;  // "YYYY-MM-DDThh:mm:ssZ", "" for none known
};

// The text of the status file.
std::string StatusJson(const RunStatus& status);

// "last_success" of an earlier status file: the time text, or "" when it
// holds none (or is no status file of ours).
std::string LastSuccessOf(std::string_view json);

// The first line of `notes` that starts at or after byte `from`, without its
// line end ("" for none).
std::string FirstLineFrom(const std::string& notes, size_t from);

// The status of one run of a directory, written when its outcome is known.
class StatusRecord {
 public:
  StatusRecord();

  // After the directory was read: a directory with ZELCONF.DAT gets a
  // status file; GAME.DAT's counts before the run are noted.
  void Look(const Folder& folder);
  bool wanted() const { return wanted_; }

  // Writes the status file of a run that ended with `exit_status`, the
  // error line `error` ("" for none) and the database of `folder` (nothing:
  // as it was before the run); a failure to write it is reported on
  // `notes`. Nothing is done for a bare directory.
  void Write(int exit_status, const std::string& error, const Folder* folder, std::ostream& notes);

 private:
  bool wanted_ = false;
  std::filesystem::path dir_;
  std::chrono::system_clock::time_point started_;
  std::optional<GameTotals> before_;
};

}  // namespace zelstat

#endif  // ZELSTAT_RUN_RUN_STATUS_H_
