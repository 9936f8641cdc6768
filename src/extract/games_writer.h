// The games writer: the one thread that writes zel.tmp and data.tmp, each
// step in the order the capture asks for it and as a capture of one line
// after another makes it, through the same buffers, so that a failure leaves
// the files (and the games row) as that would. The capture hands the steps
// over through a work queue capped at kGamesWriterQueueBytes of lines
// (memory_bound.h): when it runs ahead (a game of hundreds of megabytes) it
// waits for the writing.
//
// Who owns what: the writer thread alone touches zel.tmp, data.tmp and the
// pieces' stored lines it writes from (read only); it never touches the
// folder's index, which the main thread brings up to date (UpdateFolder)
// once the thread has ended. The games row it leaves (Shown) and its error
// are read by the main thread under the writer's lock.
#ifndef ZELSTAT_EXTRACT_GAMES_WRITER_H_
#define ZELSTAT_EXTRACT_GAMES_WRITER_H_

#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "base/file_io.h"
#include "base/folder.h"
#include "base/work_queue.h"
#include "extract/builder_pool.h"

namespace zelstat {

// What the capture asks of the files, in order. Each kind is made by its
// own maker below, which names what that kind carries.
struct FileStep {
  enum Kind {
    kComplete,  // a game completed: its lines to zel.tmp, data.tmp removed
    kSpill,     // an open game's lines so far go on in data.tmp
    kAbandon,   // an open game is dropped, and data.tmp with it
    kShow,      // a block was read: the games row shows `count`
    kFinish,    // the log ended: an open game is left in data.tmp, zel.tmp closed
  };

  // A game completed: `head` holds its lines from earlier pieces, the rest
  // are the stored lines [from, to) of `piece`.
  static FileStep Complete(std::string head, std::shared_ptr<const Piece> piece, std::uint32_t from,
                           std::uint32_t to) {
    FileStep step(kComplete);
    step.head = std::move(head);
    step.piece = std::move(piece);
    step.from = from;
    step.to = to;
    return step;
  }
  // An open game's lines so far go on in data.tmp.
  static FileStep Spill(std::string lines) {
    FileStep step(kSpill);
    step.head = std::move(lines);
    return step;
  }
  static FileStep Abandon() { return FileStep(kAbandon); }
  static FileStep Show(float count) {
    FileStep step(kShow);
    step.count = count;
    return step;
  }
  // The log ended: `lines` are those of the game `open` after the last
  // spill; `touched`: a game was opened in this run.
  static FileStep Finish(std::string lines, bool open, bool touched) {
    FileStep step(kFinish);
    step.head = std::move(lines);
    step.open = open;
    step.touched = touched;
    return step;
  }

  Kind kind;
  std::string head;  // kComplete: the game's lines from earlier blocks; kSpill, kFinish: the lines
  std::shared_ptr<const Piece> piece;  // kComplete: the rest of the game is in this piece's
  std::uint32_t from = 0, to = 0;      // stored lines [from, to)
  float count = 0;                     // kShow
  bool open = false;                   // kFinish: a game is open
  bool touched = false;                // kFinish: a game was opened in this run

 private:
  explicit FileStep(Kind step_kind) : kind(step_kind) {}
};

class GamesWriter {
 public:
  // Creates (or empties) zel.tmp and starts the thread.
  explicit GamesWriter(Folder& folder);

  // The same, but the thread starts only with Begin: the steps pushed
  // before are done in one batch, as a writer that fell behind takes them
  // (for the tests of what a batch does).
  enum Held { kHeld };
  GamesWriter(Folder& folder, Held);
  ~GamesWriter() { Stop(); }

  // Starts the thread of a writer made kHeld.
  void Begin();

  // Hands the next step over; waits while the steps queued hold the cap.
  void Push(FileStep step);

  // Waits until every step pushed is done (or one failed), then ends the
  // thread. The error of the step that failed is thrown again.
  void Finish();

  // Ends the thread after the steps pushed, leaving an unfinished file as
  // a run stopped there leaves it (zel.tmp without what its buffer holds).
  void Stop();

  // Whether a step failed.
  bool failed() { return steps_.failed(); }

  // The games row as the steps done so far leave it: whether any block was
  // shown, and its count.
  bool Shown(float& count);

  // Brings the folder's index up to date with data.tmp (after Stop).
  void UpdateFolder(Folder& folder) const;

 private:
  void Work();
  void Do(FileStep& step);
  void OpenScratch();
  void RemoveScratch();

  const std::filesystem::path dir_;
  bool scratch_exists_;
  std::string scratch_name_;
  std::unique_ptr<FileWriter> completed_;  // zel.tmp
  std::unique_ptr<FileWriter> scratch_;    // data.tmp, while a game spilled
  WorkQueue<FileStep> steps_;
  std::thread thread_;

  std::mutex mutex_;  // guards what follows
  std::exception_ptr error_;
  float shown_ = 0;
  bool any_shown_ = false;
};

}  // namespace zelstat

#endif  // ZELSTAT_EXTRACT_GAMES_WRITER_H_
