#include "stats/player_database.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/commit.h"
#include "base/error.h"
#include "base/file_io.h"
#include "base/number_text.h"
#include "base/parallel.h"
#include "base/platform.h"

namespace zelstat {

namespace {

// Stored records read at a time (several files at once).
constexpr long kReadChunk = 4096;

// The value of a record line as the update holds it: single precision, so
// that every sum is one of singles (16777225 is held as 16777224).
float SingleValue(const std::string& text) { return ToSingle(ReadNumber(text)); }

std::string PlusOne(const std::string& text) { return NumberText(AddSingle(SingleValue(text), 1)); }

}  // namespace

PlayerDatabase::PlayerDatabase(Folder& folder, const GameTotals& totals)
    : folder_(folder),
      totals_(totals),
      players_at_start_(totals.players),
      // A count beyond any real database still fails at its first missing
      // record; it is capped only so that it fits the counter.
      stored_count_(totals.players <= 0      ? 0
                    : totals.players < 1e15f ? static_cast<long>(totals.players)
                                             : 1000000000000000L) {}

void PlayerDatabase::CountGame() { totals_.games = AddSingle(totals_.games, 1, kGameTotalsFile); }

void PlayerDatabase::AddGameScores(float allies_score, float axis_score) {
  totals_.allies = ToInt32(static_cast<Wide>(totals_.allies) + allies_score, kGameTotalsFile);
  totals_.axis = ToInt32(static_cast<Wide>(totals_.axis) + axis_score, kGameTotalsFile);
}

void PlayerDatabase::RecordPlayerGame(const PlayerGame& game) {
  const bool won = (game.team == kAllies && game.allies_score > game.axis_score) ||
                   (game.team == kAxis && game.axis_score > game.allies_score);
  const bool lost = (game.team == kAllies && game.allies_score < game.axis_score) ||
                    (game.team == kAxis && game.axis_score < game.allies_score);
  ++player_games_;
  if (game.team == kNoTeam) {
    ++games_without_team_;
    players_without_team_.insert(game.name);
  }
  if (totals_.players < 0) return;
  if (totals_.players == 0) {
    // An empty database: the first record; no lookup.
    first_made_empty_ = true;
    Add(game, won, lost);
    totals_.players = 1;
    return;
  }
  LoadStoredRecords();
  if (!unreadable_.empty()) throw RunError(kInputPastEnd, unreadable_);
  auto it = by_name_.find(game.name);
  if (it != by_name_.end()) {
    for (size_t index : it->second) Update(index, game, won, lost);
    return;
  }
  totals_.players = AddSingle(totals_.players, 1, kGameTotalsFile);
  Add(game, won, lost);
}

void PlayerDatabase::LoadStoredRecords() {
  if (loaded_) return;
  loaded_ = true;
  // Records are made before the first lookup only for an empty database, so
  // with stored records there are none yet. The first failing record in
  // record order raises its error, as reading them one by one would.
  for (long first = 1; first <= stored_count_; first += kReadChunk) {
    StopIfInterrupted();
    const long count = std::min(kReadChunk, stored_count_ - first + 1);
    std::vector<RecordLines> lines(static_cast<size_t>(count));
    RunInParallel(lines.size(), [&](size_t i) {
      lines[i] = ReadRecord(folder_, RecordFileName(static_cast<float>(first + i)));
    });
    for (RecordLines& read : lines) {
      records_.push_back({std::move(read), kRecordLines, nullptr});
      by_name_[records_.back().lines[0]].push_back(records_.size() - 1);
    }
  }
}

void PlayerDatabase::Update(size_t index, const PlayerGame& game, bool won, bool lost) {
  Record& record = records_[index];
  if (!record.written) {
    CheckMayWriteRecord(index);
    record.written = std::make_unique<RecordLines>();
  }
  RecordLines& w = *record.written;
  w = record.lines;
  try {
    w[1] = NumberText(AddSingle(SingleValue(w[1]), game.score));
    if (won) w[2] = PlusOne(w[2]);
    if (lost) w[3] = PlusOne(w[3]);
    if (game.team == kAllies) w[4] = PlusOne(w[4]);
    if (game.team == kAxis) w[5] = PlusOne(w[5]);
  } catch (const RunError& error) {
    // A value that does not fit names the record's file, which is made only
    // then: this runs for every score line.
    throw RunError(error.code(), FileName(index));
  }
  ReadBack(index);
}

// Takes the lines as the next reading of the rewritten file gives them, so
// that a later update writes what a walk over the files would.
void PlayerDatabase::ReadBack(size_t index) {
  Record& record = records_[index];
  record.items = ReadBackRecord(*record.written, record.lines);
  if (record.items < kRecordLines && unreadable_.empty())
    unreadable_ = folder_.Spelling(FileName(index));
}

std::string PlayerDatabase::FileName(size_t index) const {
  if (index == 0 && first_made_empty_) return kFirstRecordName;
  return RecordFileName(static_cast<float>(index + 1));
}

void PlayerDatabase::CheckMayWriteRecord(size_t index) const {
  CheckMayWrite(folder_, FileName(index));
}

void PlayerDatabase::Add(const PlayerGame& game, bool won, bool lost) {
  records_.emplace_back();
  CheckMayWriteRecord(records_.size() - 1);
  Record& record = records_.back();
  record.written = std::make_unique<RecordLines>(
      RecordLines{game.name, NumberText(game.score), won ? "1" : "0", lost ? "1" : "0",
                  game.team == kAllies ? "1" : "0", game.team == kAxis ? "1" : "0"});
  ReadBack(records_.size() - 1);
  by_name_[record.lines[0]].push_back(records_.size() - 1);
}

const RecordLines* PlayerDatabase::Lines(long n, int* items) const {
  if (n < 1 || static_cast<size_t>(n) > records_.size()) return nullptr;
  // Before the stored records are read, records_ holds only those made in
  // this run, which start at number 1 only for an empty database.
  if (!loaded_ && stored_count_ > 0) return nullptr;
  const Record& record = records_[static_cast<size_t>(n) - 1];
  if (items != nullptr) *items = record.items;
  return &record.lines;
}

std::vector<PendingFile> PlayerDatabase::ChangedFiles() const {
  std::vector<PendingFile> files;
  for (size_t i = 0; i < records_.size(); ++i)
    if (records_[i].written) files.push_back({FileName(i), RecordBytes(*records_[i].written)});
  files.push_back({kGameTotalsFile, GameTotalsBytes(totals_)});
  return files;
}

}  // namespace zelstat
