// The rule of a completed game, in one place: the line kinds that the
// capture and the analysis look for at column 8 of a line, and the state
// machine that says when a game opens, completes or is broken off. The
// capture of zel.tmp, the survey of a log that counted nothing and the
// reasons in the run's summary all follow it.
//
// A game opens at a start line ("InitGame") and completes at a shutdown
// line ("Shutdown") that comes after a team result line ("red") and a
// player score line ("score") after that, in that order. A start line
// inside an open game breaks that game off and opens a game of its own (a
// map voted away or restarted: the game it starts is captured whole). A
// shutdown line too early (before the result line, or before a score line
// after it) completes nothing: the game stays open.
#ifndef ZELSTAT_EXTRACT_GAME_RULE_H_
#define ZELSTAT_EXTRACT_GAME_RULE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zelstat {

// A log line is cut to this many characters before it is stored and
// looked at (the CR that ends a shorter line stays with it).
inline constexpr size_t kCaptureLength = 75;

// The kinds of a line (a line may be of several: "score:" is both the
// capture's score marker and the analysis' score line).
enum LineKind : std::uint8_t {
  kStartLine = 1,      // "InitGame": a game starts (capture)
  kRedMarker = 2,      // "red": the team result (capture)
  kScoreMarker = 4,    // "score": a player's score (capture)
  kShutdownLine = 8,   // "Shutdown": a game ends (capture and analysis)
  kScoreLine = 16,     // "score:" (analysis)
  kResultLine = 32,    // "red:" (analysis)
  kUserinfoLine = 64,  // "ClientUserinfoChanged:" on a line longer than 30 (analysis)
};
inline constexpr std::uint8_t kAnalysisKinds =
    kShutdownLine | kScoreLine | kResultLine | kUserinfoLine;

// The kinds of a line's first `length` characters (at most kCaptureLength
// of them matter); 0 for a line of none.
std::uint8_t KindsOf(const char* text, size_t length);
inline std::uint8_t KindsOf(std::string_view line) {
  return KindsOf(line.data(), line.size() < kCaptureLength ? line.size() : kCaptureLength);
}

// Where a game stands.
struct GameState {
  enum Phase : std::uint8_t {
    kIdle,     // no game open: lines are not kept
    kStarted,  // its start line was seen
    kResult,   // its team result line was seen
    kScore,    // a score line was seen after the result line
  };
  Phase phase = kIdle;
  bool shut_down = false;  // a shutdown line came before the game could complete

  bool open() const { return phase != kIdle; }
};

// What one line did to the games.
struct GameStep {
  bool broken_off = false;  // the open game was dropped (`dropped` says how far it got)
  GameState dropped;
  bool completed = false;  // the line completed the open game (the state is idle again)
};

// Moves `state` on by one line of kinds `kinds`. The line belongs to the
// game that is open after it, and to the game it completes.
inline GameStep Advance(GameState& state, std::uint8_t kinds) {
  GameStep step;
  if (kinds & kStartLine) {
    if (state.open()) {
      step.broken_off = true;
      step.dropped = state;
    }
    state = GameState{GameState::kStarted, false};
    return step;
  }
  switch (state.phase) {
    case GameState::kIdle:
      break;
    case GameState::kStarted:
      if (kinds & kRedMarker)
        state.phase = GameState::kResult;
      else if (kinds & kShutdownLine)
        state.shut_down = true;
      break;
    case GameState::kResult:
      if (kinds & kScoreMarker)
        state.phase = GameState::kScore;
      else if (kinds & kShutdownLine)
        state.shut_down = true;
      break;
    case GameState::kScore:
      if (kinds & kShutdownLine) {
        state = GameState{};
        step.completed = true;
      }
      break;
  }
  return step;
}

// The games a log held that were not counted, by reason.
struct UncountedGames {
  std::uintmax_t broken_off = 0;   // a new start line came before the game completed
  std::uintmax_t shut_down = 0;    // shut down without a result line, or without a score line
                                   // after it, then broken off
  std::uintmax_t open_at_end = 0;  // still open where the log ends (a later run counts it)

  // Notes a game dropped by a start line.
  void Dropped(const GameState& game) { ++(game.shut_down ? shut_down : broken_off); }
  bool any() const { return broken_off + shut_down + open_at_end > 0; }
};

}  // namespace zelstat

#endif  // ZELSTAT_EXTRACT_GAME_RULE_H_
