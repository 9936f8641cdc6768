// Runs that explain themselves: the lines a run adds on standard error to
// say why it did what it did and what the operator can do about it. None of
// them changes the screen or a file; each phase of the run sequence calls
// one of these at its end.
//
// Every line starts with "zelstat: ". The lines of a run are held while it
// runs and written after its final screen (HeldLines), so that they stand
// below the screen on a terminal instead of being drawn over.
#ifndef ZELSTAT_RUN_DIAGNOSIS_H_
#define ZELSTAT_RUN_DIAGNOSIS_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/folder.h"
#include "extract/game_rule.h"
#include "stats/player_database.h"

namespace zelstat {

// Lines for standard error, held until the holder goes: then they are
// written out whole, however the run ended. Used as the stream itself.
class HeldLines : public std::ostringstream {
 public:
  explicit HeldLines(std::ostream& out) : out_(out) {}
  ~HeldLines() override { out_ << str() << std::flush; }
  HeldLines(const HeldLines&) = delete;
  HeldLines& operator=(const HeldLines&) = delete;

 private:
  std::ostream& out_;
};

// A directory as the messages name it: absolute, without "." parts or a
// separator at its end.
std::string ShownPath(const std::filesystem::path& dir);

// What the error line of `error` adds after "zelstat: <message> (<file>)",
// starting with ": ", or "" when there is nothing to add: what to do about a
// GAME.DAT too short to read (the CR LF rule, zelstat --init), a template or
// record that ends early, and, for an access error, which user could not get
// at which file and why.
std::string ErrorAdvice(const RunFailure& error, const std::filesystem::path& dir);

// After the required-file check failed: which files were looked for in
// which directory, and how to get the missing ones.
void ExplainMissingFiles(const Folder& folder, std::ostream& notes);

// What a second look at the log shows when no game completed.
struct LogSurvey {
  std::uintmax_t bytes = 0;
  std::uintmax_t lines = 0;  // lines as the log reading builds them
  // Lines with each marker at column 8.
  std::uintmax_t starts = 0, results = 0, scores = 0, shutdowns = 0;
  // "InitGame" lines with the word at another column: the column (from 1)
  // most of them have it at, and how many.
  std::uintmax_t starts_elsewhere = 0;
  size_t usual_start_column = 0;
  // The games the capture opened, by how far they got: no team result line,
  // a result line but no score line after it, a score line but no
  // shutdown line after it. A game broken off by a new start counts where
  // it stood.
  std::uintmax_t games_without_result = 0, games_without_score = 0, games_without_shutdown = 0;
  bool log_ends_inside_game = false;
};

// Reads the log `bytes` as the extraction does and counts what it holds.
LogSurvey SurveyLog(std::string_view bytes);

// The explanation of a survey in which no game completed, one line per
// reason, each without the "zelstat: " in front.
std::vector<std::string> NoGameReasons(const LogSurvey& survey);

// After an extraction that found no completed game: why, as far as the log
// shows it.
void ExplainNoCompletedGame(const Folder& folder, std::ostream& notes);

// The warnings about the template `name` holding `bytes`: lines whose
// commas split them, lines that lose a leading double quote, LF line ends,
// each without the "zelstat: " in front.
std::vector<std::string> TemplateWarnings(std::string_view name, std::string_view bytes);

// After a run that wrote the pages: the templates' warnings, the players
// who got no team, and a summary (games counted, players added, where the
// pages are).
void ReportFinishedRun(const Folder& folder, const PlayerDatabase& database, float games,
                       std::ostream& notes);

// The games the part of the log read held that were not counted, by
// reason; nothing when there are none.
void ReportUncountedGames(const UncountedGames& games, std::ostream& notes);

// True when GAME.DAT, read without raising an error, has its four lines
// and counts games played (its second line holds a number other than 0).
bool DatabaseCountsGames(const Folder& folder);

// Where ZEL.LOG points when it is a symbolic link to nothing (the moment
// after a rotation, before the server writes its new log); nothing else.
std::optional<std::filesystem::path> DanglingLogLink(const Folder& folder);

}  // namespace zelstat

#endif  // ZELSTAT_RUN_DIAGNOSIS_H_
