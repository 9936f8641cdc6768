/*
 * Rereads a log in which no game completed and words the reasons for standard error. Blocks of the
 * file pass through the line builder to Line, which counts marked lines and advances the game
 * state. A game broken off, or still open at the end, is tallied by the phase it had reached, and
 * NoGameReasons turns those tallies into sentences.
 */
#include "run/log_survey.h"

#include <fstream>
#include <memory>

#include "base/server_files.h"
#include "run/notes.h"

namespace zelstat {

namespace {

// A game count for the messages: "1 game", "14 games".
std::string Games(std::uintmax_t count) {
  return Counted(static_cast<double>(count), "game", "games");
}

}  // namespace

void LogSurveyor::Feed(const char* data, size_t size) {
  survey_.bytes += size;
  lines_.Feed(data, size, [this](std::string_view text) { Line(text); });
}

// Call it once, after the last Feed: a game still open is tallied here, and a second call would
// tally it again.
LogSurvey LogSurveyor::Finish() {
  if (state_.open()) {
    survey_.log_ends_inside_game = true;
    Stopped(state_);
  }
  size_t most = 0;
  // Columns come in ascending order and only a higher count replaces the choice, so a tie keeps
  // the lower column: one InitGame at column 10 and one at 25 give 10.
  for (const auto& [column, count] : start_columns_)
    if (count > most) {
      most = count;
      survey_.usual_start_column = column;
    }
  return survey_;
}

void LogSurveyor::Line(std::string_view text) {
  ++survey_.lines;
  const std::uint8_t kinds = KindsOf(text);
  const bool start = kinds & kStartLine;
  survey_.starts += start;
  survey_.results += (kinds & kRedMarker) != 0;
  survey_.scores += (kinds & kScoreMarker) != 0;
  survey_.shutdowns += (kinds & kShutdownLine) != 0;
  if (!start) {
    // Only the first InitGame of a line is looked at; after a 24-character clock it is at offset
    // 24, recorded as column 25.
    const size_t at = text.find("InitGame");
    if (at != std::string_view::npos) {
      ++survey_.starts_elsewhere;
      ++start_columns_[at + 1];
    }
  }
  const GameStep step = Advance(state_, kinds);
  if (step.broken_off) Stopped(step.dropped);
}

void LogSurveyor::Stopped(const GameState& game) {
  if (game.phase == GameState::kStarted) ++survey_.games_without_result;
  if (game.phase == GameState::kResult) ++survey_.games_without_score;
  if (game.phase == GameState::kScore) ++survey_.games_without_shutdown;
}

std::vector<std::string> NoGameReasons(const LogSurvey& survey) {
  std::vector<std::string> reasons;
  if (survey.bytes == 0) return {"ZEL.LOG is empty"};
  if (survey.lines == 0)
    return {"ZEL.LOG holds no line of 6 characters or more that ends in a line end (LF)"};
  if (survey.starts == 0) {
    if (survey.starts_elsewhere == 0)
      return {
          "the log has no InitGame line: no game started in it (is it the server's game "
          "log?)"};
    // Finish has set a column of 1 or more whenever starts_elsewhere is not 0, so this cannot
    // wrap.
    const size_t clock = survey.usual_start_column - 1;
    return {
        "the log has " +
        Counted(static_cast<double>(survey.starts_elsewhere), "InitGame line", "InitGame lines") +
        ", none at column 8: this log's lines start " +
        (clock == 0 ? std::string("with the event, with no clock in front")
                    : "with a " + std::to_string(clock) + "-character clock") +
        "; zelstat reads the server's game log, whose lines start with a 7-character game "
        "clock such as '  0:00 '"};
  }
  // A stopped game is tallied under one phase, so the sum counts none twice: start, result, score,
  // start, start gives one without a shutdown and two without a result, 3 in all.
  const std::uintmax_t opened =
      survey.games_without_result + survey.games_without_score + survey.games_without_shutdown;
  reasons.push_back(Games(opened) + " started, but none completed");
  if (survey.games_without_result > 0)
    reasons.push_back(Games(survey.games_without_result) +
                      " ended without a `red:` team result line" +
                      (survey.results == 0 ? " (the log has none at column 8)" : ""));
  if (survey.games_without_score > 0)
    reasons.push_back(Games(survey.games_without_score) +
                      " had a team result line but no `score:` line after it");
  if (survey.games_without_shutdown > 0)
    reasons.push_back(Games(survey.games_without_shutdown) +
                      " had score lines but no `Shutdown` line after them");
  if (survey.log_ends_inside_game)
    reasons.push_back("the log ends inside a game; data.tmp keeps its lines");
  return reasons;
}

void ExplainNoCompletedGame(const ServerLog& log, std::ostream& notes) {
  std::ifstream in(log.path, std::ios::binary);
  if (!in) return;
  constexpr size_t kBlock = size_t{1} << 20;
  std::unique_ptr<char[]> block(new char[kBlock]);
  LogSurveyor surveyor;
  while (in) {
    in.read(block.get(), kBlock);
    // The last read usually comes up short and puts the stream in a failed state, yet its bytes
    // are in the block, so they are fed before the loop tests the stream again.
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    surveyor.Feed(block.get(), static_cast<size_t>(got));
  }
  for (const std::string& reason : NoGameReasons(surveyor.Finish()))
    notes << kNotePrefix << "no game completed: " << reason << "\n";
}

}  // namespace zelstat
