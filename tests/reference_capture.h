// The reference capture that the block capture of the extraction
// (extract/extraction.h) is compared with: NOT the production capture. It
// follows the game rule (extract/game_rule.h) one built log line after
// another, as plainly as it can, and writes zel.tmp and data.tmp as the
// extraction must: the extraction's tests and the fuzz target hold the two
// to the same files, byte for byte, and the same counts.
//
// A game is collected in memory in the stored line form
// (extract/stored_line_form.h); a game larger than the spill size goes on
// in data.tmp, so memory stays bounded whatever the size of a game. When the
// log ends inside a game, data.tmp holds that game's lines.
#ifndef ZELSTAT_TESTS_REFERENCE_CAPTURE_H_
#define ZELSTAT_TESTS_REFERENCE_CAPTURE_H_

#include <memory>
#include <string>
#include <string_view>

#include "base/file_io.h"
#include "base/folder.h"
#include "base/memory_bound.h"
#include "extract/game_rule.h"
#include "extract/stored_line_form.h"

namespace zelstat {

class LineByLineCapture {
 public:
  // Creates (or empties) zel.tmp. `spill_size` is the size of the stored
  // lines of one game beyond which they go on in data.tmp.
  explicit LineByLineCapture(Folder& folder, size_t spill_size = kHeldBytesCap);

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

}  // namespace zelstat

#endif  // ZELSTAT_TESTS_REFERENCE_CAPTURE_H_
