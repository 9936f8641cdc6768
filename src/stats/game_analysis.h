// Game analysis: works out, from fixed columns of the lines of a completed
// game (handed over line by line, as zel.tmp holds them), each player's
// name, score, team and the game's result, handing them to the player
// database.
//
// The kinds of line are the game rule's (extract/game_rule.h, KindsOf): a
// shutdown line ends a game; a score line names a player; a userinfo line
// gives a client slot's team; a result line the team scores. Everything
// else on a line is ignored.
#ifndef ZELSTAT_STATS_GAME_ANALYSIS_H_
#define ZELSTAT_STATS_GAME_ANALYSIS_H_

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/memory_bound.h"
#include "stats/player_database.h"
#include "stats/team_rule.h"

namespace zelstat {

bool IsShutdownLine(std::string_view line);
bool IsScoreLine(std::string_view line);

// The player's slot (a part of `line`), his name without colour codes (a
// "^" and the character after it are dropped, the character after those two
// is always kept: "^1^2Bob" gives "^2Bob") and his score from a score line,
// reusing the name's room; false when the line holds no "t: " at column 3 or
// later.
bool ParseScoreLine(std::string_view line, std::string_view& slot, std::string& name, float& score);

// The client slot of a userinfo line (from column 31 to the first blank at
// column 32 or later, or to the line's end).
std::string_view UserinfoSlot(std::string_view line);

// The team a userinfo line gives: the rightmost "multi/" (Allies) or
// "multi_" (Axis) followed by at least three more characters; none gives
// no team.
int UserinfoTeam(std::string_view line);

// The team a userinfo line gives by `rule`, and why there is none. A line as
// long as the 75 characters the capture keeps may have been cut there: a
// team field not found in it counts as cut off, and so does a model after
// a name of kLongName characters or more (colour codes count).
inline constexpr size_t kLongName = 22;
struct TeamFinding {
  int team = kNoTeam;
  TeamMiss miss = TeamMiss::kNoUserinfo;
};
TeamFinding FindTeam(std::string_view line, TeamRule rule);

struct GameResult {
  float allies = 0;
  float axis = 0;
};

// The Axis score (after "red:") and the Allies score (after the line's last
// ":") of a result line.
GameResult ParseResultLine(std::string_view line);

// Reads the lines of the game being analysed again, from its first line to
// its shutdown line, handing each to `line`.
using GameReplay = std::function<void(const std::function<void(std::string_view)>& line)>;

// Raised by an analyzer without a replay for a game whose score lines are
// more than it holds: the caller analyses the games from zel.tmp instead.
// The early analysis (stats/analysis.h) is the one caller without a replay,
// and catches it there; it is no failure of the run, so no RunFailure.
class GameTooLargeToHold : public std::exception {
 public:
  const char* what() const noexcept override { return "a game too large to hold"; }
};

// Is told what the analysis of each game added to the database, game by
// game in the order analysed (the game history, stats/history.h, keeps it).
class AnalysedGameObserver {
 public:
  virtual ~AnalysedGameObserver() = default;
  // The analysis starts again from the first game (the early analysis gave
  // up and zel.tmp is read instead): everything told so far is void.
  virtual void Restart() = 0;
  // No game's analysis comes before every game was handed over (the early
  // analysis gave up, or did not start): the games' analysis then starts
  // again from the first (Restart). Told on any thread, at most once.
  virtual void Deferred() = 0;
  // A score line recorded: the line, its client slot, the player's game
  // and what it added to the records.
  virtual void ScoreLineRecorded(std::string_view line, std::string_view slot,
                                 const PlayerGame& game, const RecordedGame& recorded) = 0;
  // The game's analysis ended; `result` is what was added to the score
  // totals.
  virtual void GameAnalysed(float allies, float axis) = 0;
};

// What the notes say of the score lines an analysis recorded: how many,
// those whose player had no team (his userinfo named no team's model:
// neither a win nor a loss) and why, and the players of those lines.
struct ScoreLineNotes {
  std::uint64_t lines = 0;
  std::uint64_t without_team = 0;
  std::uint64_t without_team_for[kTeamMisses] = {};  // by TeamMiss
  std::unordered_set<std::string> players_without_team;

  // Counts the score line of `game`.
  void Count(const PlayerGame& game);
  // Of `without_team`, those that had no team for `why`.
  std::uint64_t WithoutTeamFor(TeamMiss why) const {
    return without_team_for[static_cast<int>(why)];
  }
};

// Collects the lines of one game and analyses it at its shutdown line. A
// game's score lines are held up to kHeldScoreBytes; beyond that they are
// read again through `replay` when the game ends, so that memory stays
// bounded whatever the size of a game.
class GameAnalyser {
 public:
  static constexpr size_t kHeldScoreBytes = kHeldBytesCap;

  // The players' teams come by `team_rule`; a game's score lines beyond
  // `held_score_bytes` are read again through `replay` (none: the game
  // raises GameTooLargeToHold).
  GameAnalyser(PlayerDatabase& database, TeamRule team_rule, GameReplay replay,
               size_t held_score_bytes)
      : database_(database),
        replay_(std::move(replay)),
        held_score_bytes_(held_score_bytes),
        team_rule_(team_rule) {}

  // One line of zel.tmp. At a shutdown line the game is analysed: counted,
  // each score line recorded, the team scores added. An error in one of
  // the game's result lines is raised at its first score line with a
  // client slot.
  void Line(std::string_view line);

  // Tells `observer` (nullptr: nobody) of every game analysed from now on.
  void Observe(AnalysedGameObserver* observer) { observer_ = observer; }

  // What the notes say of the score lines recorded so far, taken out: the
  // counting starts again from nothing.
  ScoreLineNotes TakeNotes() { return std::exchange(notes_, {}); }

 private:
  void AnalyseGame();
  // Records the player's game of one score line.
  void RecordScoreLine(std::string_view line, GameResult& result);

  // A text held in one of the buffers below: its start and length.
  struct Piece {
    std::uint32_t at;
    std::uint32_t size;
  };
  struct SlotTeam {
    Piece slot;
    TeamFinding team;
  };

  PlayerDatabase& database_;
  GameReplay replay_;
  size_t held_score_bytes_;
  TeamRule team_rule_;
  AnalysedGameObserver* observer_ = nullptr;
  ScoreLineNotes notes_;
  bool replay_needed_ = false;  // the game's score lines were too many to hold
  // The game's score lines, one after the other.
  std::string score_bytes_;
  std::vector<Piece> score_lines_;
  // The team of each slot by its last userinfo line, in the order the
  // slots first came (a game has a few dozen).
  std::string slot_bytes_;
  std::vector<SlotTeam> team_by_slot_;
  PlayerGame game_;  // the score line being recorded, its name's room kept
  // Every result line of the game is read as numbers, in order, the last
  // one deciding; an error in any of them stops the run at the game's first
  // analysed score line. So each is read as it arrives, and the game keeps
  // only the last scores and the error of the first line that failed.
  GameResult result_;
  std::optional<RunError> result_error_;
};

}  // namespace zelstat

#endif  // ZELSTAT_STATS_GAME_ANALYSIS_H_
