/*
 * Turns queued steps into writes on one thread: Push feeds the queue, Work takes the steps in
 * batches and Do carries out each one. A game too large to hold goes through data.tmp and is
 * copied back into zel.tmp when it completes. The first step that throws ends its batch, and
 * Finish throws its error again after the join. The scratch fields are changed without the lock,
 * so UpdateFolder may read them only once the thread has been joined.
 */
#include "extract/games_writer.h"

#include <system_error>
#include <utility>

#include "base/error.h"
#include "base/memory_bound.h"
#include "base/server_files.h"
#include "extract/stored_line_form.h"

namespace zelstat {

GamesWriter::GamesWriter(Folder& folder) : GamesWriter(folder, kHeld) { Begin(); }

GamesWriter::GamesWriter(Folder& folder, Held)
    : dir_(folder.dir()),
      scratch_exists_(folder.Exists(kGameScratch)),
      scratch_name_(folder.Spelling(kGameScratch)),
      steps_(kGamesWriterQueueBytes) {
  const std::string spelling = folder.Spelling(kCompletedGames);
  completed_ = std::make_unique<FileWriter>(dir_ / spelling, spelling, FileWriter::kOwnFile);
  folder.NoteCreated(spelling);
}

void GamesWriter::Begin() {
  thread_ = std::thread([this] { Work(); });
}

void GamesWriter::Push(FileStep step) {
  // Measured before the move, which may leave the head empty. Stored lines reached through `piece`
  // are not counted.
  const size_t bytes = step.head.size();
  steps_.Push(std::move(step), bytes);
}

void GamesWriter::Finish() {
  Stop();
  if (error_) std::rethrow_exception(error_);
}

void GamesWriter::Stop() {
  steps_.Close();
  if (thread_.joinable()) thread_.join();
}

bool GamesWriter::Shown(float& count) {
  std::lock_guard<std::mutex> lock(mutex_);
  count = shown_;
  return any_shown_;
}

void GamesWriter::UpdateFolder(Folder& folder) const {
  if (scratch_exists_)
    folder.NoteCreated(scratch_name_);
  else
    folder.RemoveIfExists(kGameScratch);
}

void GamesWriter::Work() {
  std::deque<FileStep> taken;
  while (steps_.TakeAll(taken)) {
    size_t done_bytes = 0;
    for (FileStep& step : taken) {
      // Added before Do, which may append to the head: a head of 100 bytes completed with 40 from
      // its piece grows to 140, but only the 100 that Push counted may be released. A failing
      // step's bytes are included too.
      done_bytes += step.head.size();
      try {
        Do(step);
      } catch (...) {
        // The steps after a failure are dropped.
        {
          std::lock_guard<std::mutex> lock(mutex_);
          error_ = std::current_exception();
        }
        steps_.Fail();
        break;
      }
    }
    taken.clear();
    steps_.Release(done_bytes);
  }
}

void GamesWriter::Do(FileStep& step) {
  switch (step.kind) {
    case FileStep::kComplete: {
      if (scratch_) {
        // The game's first part is in data.tmp: its lines go first.
        scratch_->Close();
        scratch_.reset();
        StoredLineReader scratch(dir_ / scratch_name_, scratch_name_);
        CopyGameScratch(scratch, *completed_);
      }
      const std::string_view rest =
          step.piece ? std::string_view(step.piece->stored.data() + step.from, step.to - step.from)
                     : std::string_view();
      if (step.head.empty()) {
        completed_->Write(rest);
      } else {
        step.head.append(rest);
        completed_->Write(step.head);
      }
      // Also removes a data.tmp left from before the run, even when this game never spilled.
      RemoveScratch();
      break;
    }
    case FileStep::kSpill:
      OpenScratch();
      scratch_->Write(ToGameScratchForm(step.head));
      break;
    case FileStep::kAbandon:
      if (scratch_) {
        scratch_->Close();
        scratch_.reset();
      }
      RemoveScratch();
      break;
    case FileStep::kShow: {
      std::lock_guard<std::mutex> lock(mutex_);
      shown_ = step.count;
      any_shown_ = true;
      break;
    }
    case FileStep::kFinish:
      if (step.open) {
        // The log ended inside a game: data.tmp keeps it.
        OpenScratch();
        scratch_->Write(ToGameScratchForm(step.head));
        scratch_->Close();
        scratch_.reset();
      } else if (step.touched) {
        RemoveScratch();
      }
      completed_->Close();
      break;
  }
}

void GamesWriter::OpenScratch() {
  // Later spills of the same game continue in the file already open; opening it again would start
  // it anew.
  if (scratch_) return;
  scratch_ =
      std::make_unique<FileWriter>(dir_ / scratch_name_, scratch_name_, FileWriter::kOwnFile);
  scratch_exists_ = true;
}

void GamesWriter::RemoveScratch() {
  if (!scratch_exists_) return;
  std::error_code error;
  std::filesystem::remove(dir_ / scratch_name_, error);
  if (error) ThrowSystemError(error, scratch_name_);
  scratch_exists_ = false;
  // The old spelling went with the file, so a later scratch file is created under the standard
  // name.
  scratch_name_ = kGameScratch;
}

}  // namespace zelstat
