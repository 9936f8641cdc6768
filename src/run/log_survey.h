// The log survey: a second look at the log after an extraction that found
// no completed game, to say why on standard error. It reads the log as the
// extraction builds its lines (extract/line_builder.h) and follows the game
// rule over them (extract/game_rule.h), counting the marked lines it meets
// and how far each game it opened got. It reads without raising an error.
#ifndef ZELSTAT_RUN_LOG_SURVEY_H_
#define ZELSTAT_RUN_LOG_SURVEY_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "extract/extraction.h"
#include "extract/game_rule.h"
#include "extract/line_builder.h"

namespace zelstat {

// What a survey of the log counted.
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

// Surveys the log fed to it in pieces of any size.
class LogSurveyor {
 public:
  void Feed(const char* data, size_t size);
  // The survey of everything fed, with the game still open at the end.
  LogSurvey Finish();

 private:
  void Line(std::string_view text);
  // A game went no further than `game`.
  void Stopped(const GameState& game);

  LineBuilder lines_;
  LogSurvey survey_;
  GameState state_;
  std::map<size_t, std::uintmax_t> start_columns_;
};

// The explanation of a survey in which no game completed, one line per
// reason, each without the "zelstat: " in front.
std::vector<std::string> NoGameReasons(const LogSurvey& survey);

// After an extraction that found no completed game: why, as far as the log
// shows it.
void ExplainNoCompletedGame(const ServerLog& log, std::ostream& notes);

}  // namespace zelstat

#endif  // ZELSTAT_RUN_LOG_SURVEY_H_
