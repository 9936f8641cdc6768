// Completed-game capture: follows the markers at column 8 of every built log
// line ("InitGame", "red", "score", "Shutdown", letter case significant) and
// copies each game that ran to its end (a start line, then a team result
// line, a player score line and a shutdown line in that order) into the
// completed-games file zel.tmp, counting it (game_rule.h has the rule).
// This is the capture of one line after another; the extraction follows the
// same rule over the marked lines of whole blocks (extraction.h), and the
// two are compared by the tests.
//
// A game is collected in memory in the stored line form; a game larger than
// the spill size goes on in the game scratch file data.tmp, so memory stays
// bounded whatever the size of a game. When the log ends inside a game,
// data.tmp holds that game's lines (a double quote, the text, a CR when the
// text has 74 characters or fewer, a double quote, CR LF).
#ifndef ZELSTAT_EXTRACT_CAPTURE_H_
#define ZELSTAT_EXTRACT_CAPTURE_H_

#include <memory>
#include <string>
#include <string_view>

#include "base/file_io.h"
#include "base/folder.h"
#include "base/memory_bound.h"
#include "extract/game_rule.h"

namespace zelstat {

class Capture {
 public:
  // Creates (or empties) zel.tmp. `spill_size` is the size of the stored
  // lines of one game beyond which they go on in data.tmp.
  explicit Capture(Folder& folder, size_t spill_size = kHeldBytesCap);

  // One built log line (6 to 80 characters, without its CR). True when the
  // line completed a game; the capture is then back at its start state.
  bool Step(std::string_view text);

  // The end of the log: data.tmp is left holding an open game, zel.tmp is
  // closed. Raises the error of a failed write.
  void Finish();

  float completed() const { return completed_; }
  // The games that were not counted, by reason (after Finish).
  const UncountedGames& uncounted() const { return uncounted_; }

 private:
  void Store(std::string_view line);
  void Abandon();
  void Complete();
  void Spill();
  std::string GameScratchForm() const;

  Folder& folder_;
  size_t spill_size_;
  std::unique_ptr<FileWriter> completed_file_;
  std::unique_ptr<FileWriter> scratch_;  // data.tmp, once a game spilled
  std::string game_;                     // stored lines of the open game, zel.tmp form
  bool scratch_touched_ = false;         // a game was opened in this run
  GameState state_;
  UncountedGames uncounted_;
  float completed_ = 0;
};

// The data.tmp form of lines in the zel.tmp form: a CR is put inside the
// closing quote of every line whose text has 74 characters or fewer.
std::string ToGameScratchForm(std::string_view completed_form);

}  // namespace zelstat

#endif  // ZELSTAT_EXTRACT_CAPTURE_H_
