// The player database in memory during the analysis: the four totals, the
// player records and an index from name to record numbers. It reads the
// records once, when the first lookup needs them, in record order (so a
// missing or short record raises its error as a walk over the files would),
// updates them in memory and writes nothing: ChangedFiles() gives the new
// contents of every changed record file and GAME.DAT, for the run to commit
// as one change. Each record is checked to be writable where a walk over the
// files would first write it, so that the commit does not fail on it.
#ifndef ZELSTAT_STATS_PLAYER_DATABASE_H_
#define ZELSTAT_STATS_PLAYER_DATABASE_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/commit.h"
#include "base/folder.h"
#include "stats/record_file.h"

namespace zelstat {

// The team of a player in one game, from his player model.
enum Team { kNoTeam = 0, kAllies = 1, kAxis = 2 };

// What one score line of a game tells about a player.
struct PlayerGame {
  std::string name;
  float score = 0;
  int team = kNoTeam;
  float allies_score = 0;  // the game's Allies score
  float axis_score = 0;    // the game's Axis score
};

class PlayerDatabase {
 public:
  PlayerDatabase(Folder& folder, const GameTotals& totals);

  const GameTotals& totals() const { return totals_; }

  // One more game played.
  void CountGame();
  // Adds a game's team scores to the score totals (32-bit, ties to even).
  void AddGameScores(float allies_score, float axis_score);
  // Adds the game to every record holding the player's name, or makes a new
  // record when none does.
  void RecordPlayerGame(const PlayerGame& game);

  // The players count GAME.DAT held when the analysis began.
  float players_at_start() const { return players_at_start_; }
  // The score lines recorded in this run, those of them whose player had no
  // team (his userinfo named no team's model: neither a win nor a loss), and
  // the players of those lines.
  std::uint64_t player_games() const { return player_games_; }
  std::uint64_t games_without_team() const { return games_without_team_; }
  size_t players_without_team() const { return players_without_team_.size(); }

  // The record n (1 to N) as held in memory, or nullptr when it was never
  // read or made in this run. The lines are those a reading of its file
  // gives; `items`, when given, is set to how many that reading finds
  // (fewer than six for a record rewritten with a line that swallows the
  // rest, such as one that begins with a double quote).
  const RecordLines* Lines(long n, int* items = nullptr) const;

  // The files to commit: every changed or new record, then GAME.DAT.
  std::vector<PendingFile> ChangedFiles() const;

 private:
  struct Record {
    RecordLines lines;                     // as a reading of the file gives them
    int items = kRecordLines;              // how many lines that reading finds
    std::unique_ptr<RecordLines> written;  // what the file is to hold, once changed
  };

  void LoadStoredRecords();
  void ReadBack(size_t index);
  // Raises error 75 when the record at `index` may not be written.
  void CheckMayWriteRecord(size_t index) const;
  void Update(size_t index, const PlayerGame& game, bool won, bool lost);
  void Add(const PlayerGame& game, bool won, bool lost);
  // The file name of the record at `index`.
  std::string FileName(size_t index) const;

  Folder& folder_;
  GameTotals totals_;
  float players_at_start_;
  std::uint64_t player_games_ = 0;
  std::uint64_t games_without_team_ = 0;
  std::unordered_set<std::string> players_without_team_;
  long stored_count_;  // records on disk when the analysis began
  bool loaded_ = false;
  bool first_made_empty_ = false;  // record 1 was made for an empty database
  std::string unreadable_;         // a record rewritten with fewer than six lines
  std::deque<Record> records_;     // record n at index n - 1
  std::unordered_map<std::string, std::vector<size_t>> by_name_;
};

}  // namespace zelstat

#endif  // ZELSTAT_STATS_PLAYER_DATABASE_H_
