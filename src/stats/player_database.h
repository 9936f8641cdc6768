// The player database in memory during the analysis: the four totals, the
// player records and an index from name to record numbers. It reads the
// records once, when the first lookup needs them, in record order (so a
// missing or short record raises its error as a walk over the files would),
// updates them in memory and writes nothing: ChangedFiles() gives the new
// contents of every changed record file and GAME.DAT, for the run to commit
// as one change. Each record is checked to be writable where a walk over the
// files would first write it, so that the commit does not fail on it.
//
// The stored records are read once from their files, or from the index a
// commit kept beside them where each file is still as the index saw it
// (stats/record_loader.h).
//
// A record is held compactly: its name in the name index, its five numbers
// as single-precision values. A line's text is kept only where it is not
// the number text of its value (a stored "007" or "1.0"): the text a
// reading of the file gives and the text the next rewrite writes both
// follow from the value otherwise.
#ifndef ZELSTAT_STATS_PLAYER_DATABASE_H_
#define ZELSTAT_STATS_PLAYER_DATABASE_H_

#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/commit.h"
#include "base/folder.h"
#include "stats/name_index.h"
#include "stats/record_file.h"
#include "stats/record_index.h"
#include "stats/team_rule.h"

namespace zelstat {

// The team of a player in one game, from his player model.
enum Team { kNoTeam = 0, kAllies = 1, kAxis = 2 };

// What one score line of a game tells about a player.
struct PlayerGame {
  std::string name;
  float score = 0;
  int team = kNoTeam;
  TeamMiss team_miss = TeamMiss::kFound;  // why team is kNoTeam
  float allies_score = 0;                 // the game's Allies score
  float axis_score = 0;                   // the game's Axis score
};

// What recording a player's game added to the records: a win, a loss (or
// neither), and whether it made a new record (GAME.DAT's players count one
// more). `counted` is false when the database holds no records to add to
// (a players count below zero).
struct RecordedGame {
  bool won = false;
  bool lost = false;
  bool made = false;
  bool counted = false;
};

class PlayerDatabase {
 public:
  // `record_index`: the index of ZELPOS.DAT the run read (the empty index
  // for none), held until the records are loaded.
  PlayerDatabase(Folder& folder, const GameTotals& totals, RecordIndex record_index);

  const GameTotals& totals() const { return totals_; }

  // One more game played.
  void CountGame();
  // Adds a game's team scores to the score totals (32-bit, ties to even).
  void AddGameScores(float allies_score, float axis_score);
  // Adds the game to every record holding the player's name, or makes a new
  // record when none does; returns what it added.
  RecordedGame RecordPlayerGame(const PlayerGame& game);

  // Sets `lines`, the caller's own (so that threads may ask at once: the
  // pages' rows), to the record n (1 to N) as held in memory: the lines a
  // reading of its file gives. `items`, when given, is set to how many that
  // reading finds (fewer than six for a record rewritten with a line that
  // swallows the rest, such as one that begins with a double quote). False,
  // and `lines` untouched, when record n was never read or made in this run.
  bool Lines(long n, RecordLines& lines, int* items = nullptr) const;

  // Whether record n (1 to N) is held in memory (Lines() gives it).
  bool Holds(long n) const;

  // The wins and losses of record n (lines 3 and 4) as their readings give
  // them, when it is held whole and both lines are the number texts of
  // their values, so that reading them cannot fail; false otherwise, and
  // Lines() gives the texts.
  bool PlainResults(long n, float& wins, float& losses) const;

  // The files to commit: every changed or new record, then GAME.DAT.
  std::vector<PendingFile> ChangedFiles() const;

  // The index of the records as the commit of ChangedFiles() leaves them
  // (stats/record_index.h), for the position record the commit writes with
  // them: the stamp and lines of each record read in this run and not
  // rewritten, nothing for the others. The records are read from the
  // files the index describes where their stamps still match it. It may
  // be called on another thread while the pages call Lines() and
  // PlainResults(): none of them changes anything.
  std::string RecordIndexBytes() const;

  // Frees the records held, once ChangedFiles() and RecordIndexBytes() are
  // taken, so that the commit's copies of them do not come on top: the
  // totals and the counts of the run stay, the records are no longer held.
  void ReleaseRecords();

 private:
  static constexpr int kNumbers = kRecordLines - 1;  // lines 2 to 6

  // Line 2 + i of a record is the number text of values[i] without its sign
  // blank as a reading gives it, unless bit i of `odd` is set: then its
  // text is in odd_texts_. Bit i of `fresh` tells that the last rewrite
  // wrote the line as a number text (with its sign blank); the other lines
  // it wrote as they were read.
  struct Record {
    float values[kNumbers] = {};
    std::uint8_t odd = 0;
    std::uint8_t fresh = 0;
    std::uint8_t items = kRecordLines;  // how many lines a reading finds
    bool written = false;               // to be rewritten by the commit
    bool verbatim = false;              // its new contents are in verbatim_
  };

  // Reads the stored records, once, before the first lookup.
  void HoldStoredRecords();
  // Sets line 2 + i of the record at `index` to the text `read`.
  void SetRead(size_t index, int i, std::string_view read);
  // Sets line 2 + i to the number text of `value`, written by a rewrite.
  void SetWritten(size_t index, int i, float value);
  // Holds a record read as `lines` (`items` of them found) at `index`.
  void Hold(size_t index, const RecordLines& lines, int items);
  // The value line 2 + i holds for an update (error of its number reading).
  float ValueOf(size_t index, int i) const;
  // The text of line 2 + i as a reading gives it, or as the last rewrite
  // wrote it.
  std::string ReadText(size_t index, int i) const;
  std::string WrittenText(size_t index, int i) const;
  RecordLines WrittenLines(size_t index) const;
  // Sets `lines` to the lines of the record at `index` as Lines() gives them.
  void ReadLines(size_t index, RecordLines& lines) const;
  void ReadBack(size_t index);
  // Raises error 75 when the record at `index` may not be written.
  void CheckMayWriteRecord(size_t index) const;
  void Update(size_t index, const PlayerGame& game, bool won, bool lost);
  void Add(const PlayerGame& game, bool won, bool lost);
  // The file name of the record at `index`.
  std::string FileName(size_t index) const;
  static std::uint64_t Key(size_t index, int i) {
    return static_cast<std::uint64_t>(index) * 8 + static_cast<std::uint64_t>(i);
  }

  Folder& folder_;
  RecordIndex record_index_;
  GameTotals totals_;
  long stored_count_;  // records on disk when the analysis began
  bool loaded_ = false;
  // The error of the first stored record that could not be read; the
  // records before it are held.
  std::exception_ptr load_failure_;
  bool first_made_empty_ = false;  // record 1 was made for an empty database
  std::string unreadable_;         // a record rewritten with fewer than six lines
  std::vector<Record> records_;    // record n at index n - 1
  // The index stamp of each stored record read (0: none kept), by index.
  std::vector<std::uint64_t> stamps_;
  NameIndex names_;                                           // record n's name at index n - 1
  std::unordered_map<std::uint64_t, std::string> odd_texts_;  // by Key()
  // The new contents of a record whose rewrite does not read back as it
  // was written (a line that splits or swallows others).
  std::unordered_map<size_t, RecordLines> verbatim_;
};

}  // namespace zelstat

#endif  // ZELSTAT_STATS_PLAYER_DATABASE_H_
