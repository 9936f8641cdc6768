#include "stats/player_database.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "base/commit.h"
#include "base/error.h"
#include "base/file_io.h"
#include "server/item_reader.h"
#include "server/number_text.h"
#include "stats/record_loader.h"

namespace zelstat {

namespace {

// The most stored records counted: a count beyond any real database still
// fails at its first missing record; it is capped only so that it fits the
// counter (a long, of 32 bits on Windows).
constexpr long kMostStoredRecords =
    static_cast<long>(std::min<long long>(1000000000000000LL, std::numeric_limits<long>::max()));
// The most records room is made for before they are read.
constexpr long kMostReserved = long{1} << 26;

// Sets `text` to ReadForm(value) without making a string on the way for a
// whole number of at most 7 digits (its read form is its digits).
void AssignReadForm(float value, std::string& text) {
  float whole;
  if (std::modf(value, &whole) == 0 && std::fabs(whole) < kPlainWholeLimit) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<long>(whole)).ptr;
    text.assign(digits, static_cast<size_t>(end - digits));
    return;
  }
  text = ReadForm(value);
}

}  // namespace

PlayerDatabase::PlayerDatabase(Folder& folder, const GameTotals& totals, RecordIndex record_index)
    : folder_(folder),
      record_index_(std::move(record_index)),
      totals_(totals),
      stored_count_(totals.players <= 0 ? 0
                    : totals.players < static_cast<float>(kMostStoredRecords)
                        ? static_cast<long>(totals.players)
                        : kMostStoredRecords) {}

void PlayerDatabase::CountGame() { totals_.games = AddSingle(totals_.games, 1, kGameTotalsFile); }

void PlayerDatabase::AddGameScores(float allies_score, float axis_score) {
  totals_.allies = ToInt32(static_cast<Wide>(totals_.allies) + allies_score, kGameTotalsFile);
  totals_.axis = ToInt32(static_cast<Wide>(totals_.axis) + axis_score, kGameTotalsFile);
}

RecordedGame PlayerDatabase::RecordPlayerGame(const PlayerGame& game) {
  RecordedGame recorded;
  const bool won = (game.team == kAllies && game.allies_score > game.axis_score) ||
                   (game.team == kAxis && game.axis_score > game.allies_score);
  const bool lost = (game.team == kAllies && game.allies_score < game.axis_score) ||
                    (game.team == kAxis && game.axis_score < game.allies_score);
  recorded.won = won;
  recorded.lost = lost;
  if (totals_.players < 0) return recorded;
  recorded.counted = true;
  if (totals_.players == 0) {
    // An empty database: the first record; no lookup.
    first_made_empty_ = true;
    Add(game, won, lost);
    totals_.players = 1;
    recorded.made = true;
    return recorded;
  }
  HoldStoredRecords();
  if (!unreadable_.empty()) throw RunError(kInputPastEnd, unreadable_);
  const std::vector<std::uint32_t>* more;
  const long first = names_.Find(game.name, &more);
  if (first >= 0) {
    Update(static_cast<size_t>(first), game, won, lost);
    if (more != nullptr)
      for (std::uint32_t index : *more) Update(index, game, won, lost);
  }
  // The walk over the records reaches the one that could not be read after
  // updating those before it.
  if (load_failure_) std::rethrow_exception(load_failure_);
  if (first >= 0) return recorded;
  totals_.players = AddSingle(totals_.players, 1, kGameTotalsFile);
  Add(game, won, lost);
  recorded.made = true;
  return recorded;
}

void PlayerDatabase::HoldStoredRecords() {
  if (loaded_) return;
  loaded_ = true;
  // Records are made before the first lookup only for an empty database, so
  // with stored records there are none yet. The first failing record in
  // record order raises its error, as reading them one by one would.
  if (stored_count_ < kMostReserved) {
    records_.reserve(static_cast<size_t>(stored_count_));
    stamps_.reserve(static_cast<size_t>(stored_count_));
    names_.Reserve(static_cast<size_t>(stored_count_));
  }
  // The index the last commit left beside the records stands in for a file
  // while the file keeps the stamp it had when read (stats/record_loader.h).
  load_failure_ = LoadStoredRecords(
      folder_, record_index_, static_cast<size_t>(stored_count_), [&](const StoredRecord& stored) {
        const size_t at = records_.size();
        Record& record = records_.emplace_back();
        std::copy(stored.values, stored.values + kNumbers, record.values);
        record.odd = stored.odd;
        for (int v = 0; v < kNumbers; ++v)
          if (stored.odd & (1 << v)) odd_texts_[Key(at, v)] = std::string(stored.lines[v + 1]);
        stamps_.push_back(stored.stamp);
        names_.Add(stored.lines[0]);
      });
}

std::string PlayerDatabase::RecordIndexBytes() const {
  RecordIndexWriter index;
  index.Reserve(records_.size() * 32);
  RecordLines lines;
  for (size_t i = 0; i < records_.size(); ++i) {
    if (records_[i].written || i >= stamps_.size() || stamps_[i] == 0) {
      index.AddUnknown();
    } else {  // a record read whole and not rewritten: the lines it was read as
      ReadLines(i, lines);
      index.Add(stamps_[i], lines);
    }
  }
  return index.Take();
}

void PlayerDatabase::Hold(size_t index, const RecordLines& lines, int items) {
  Record& record = records_[index];
  record.items = static_cast<std::uint8_t>(items);
  for (int i = 0; i < kNumbers; ++i) SetRead(index, i, lines[i + 1]);
}

void PlayerDatabase::SetRead(size_t index, int i, std::string_view read) {
  Record& record = records_[index];
  const std::uint8_t bit = static_cast<std::uint8_t>(1 << i);
  float value;
  if (PlainValue(read, value)) {
    record.values[i] = value;
    if (record.odd & bit) odd_texts_.erase(Key(index, i));
    record.odd &= static_cast<std::uint8_t>(~bit);
  } else {
    odd_texts_[Key(index, i)] = std::string(read);
    record.odd |= bit;
  }
}

void PlayerDatabase::SetWritten(size_t index, int i, float value) {
  Record& record = records_[index];
  record.fresh |= static_cast<std::uint8_t>(1 << i);
  if (std::floor(value) == value && std::fabs(value) < kPlainWholeLimit &&
      !(value == 0 && std::signbit(value))) {
    // A whole number of at most 7 digits reads back as itself.
    record.values[i] = value;
    if (record.odd & (1 << i)) odd_texts_.erase(Key(index, i));
    record.odd &= static_cast<std::uint8_t>(~(1 << i));
    return;
  }
  SetRead(index, i, ReadForm(value));
}

float PlayerDatabase::ValueOf(size_t index, int i) const {
  const Record& record = records_[index];
  if (record.odd & (1 << i)) return ToSingle(ReadNumber(odd_texts_.at(Key(index, i))));
  return record.values[i];
}

std::string PlayerDatabase::ReadText(size_t index, int i) const {
  const Record& record = records_[index];
  if (record.odd & (1 << i)) return odd_texts_.at(Key(index, i));
  return ReadForm(record.values[i]);
}

std::string PlayerDatabase::WrittenText(size_t index, int i) const {
  std::string text = ReadText(index, i);
  // A number text read back lost only its sign blank.
  if ((records_[index].fresh & (1 << i)) && (text.empty() || text[0] != '-'))
    text.insert(0, 1, ' ');
  return text;
}

RecordLines PlayerDatabase::WrittenLines(size_t index) const {
  if (records_[index].verbatim) return verbatim_.at(index);
  RecordLines lines;
  lines[0] = std::string(names_.Name(index));
  for (int i = 0; i < kNumbers; ++i) lines[i + 1] = WrittenText(index, i);
  return lines;
}

void PlayerDatabase::Update(size_t index, const PlayerGame& game, bool won, bool lost) {
  if (!records_[index].written) {
    CheckMayWriteRecord(index);
    records_[index].written = true;
  }
  // The lines that move, in order: the total score always, then wins,
  // losses, games as Allies and games as Axis.
  const bool moves[kNumbers] = {true, won, lost, game.team == kAllies, game.team == kAxis};
  float next[kNumbers] = {};
  try {
    for (int i = 0; i < kNumbers; ++i)
      if (moves[i]) next[i] = AddSingle(ValueOf(index, i), i == 0 ? game.score : 1);
  } catch (const RunError& error) {
    // A value that does not fit names the record's file, which is made only
    // then: this runs for every score line.
    throw RunError(error.code(), FileName(index));
  }
  records_[index].fresh = 0;
  for (int i = 0; i < kNumbers; ++i)
    if (moves[i]) SetWritten(index, i, next[i]);
  ReadBack(index);
}

// Takes the lines as the next reading of the rewritten file gives them, so
// that a later update writes what a walk over the files would. Number texts
// and the lines that were read read back as they are; only a kept text
// that splits, joins or ends items needs a real reading.
void PlayerDatabase::ReadBack(size_t index) {
  Record& record = records_[index];
  if (record.verbatim) {
    verbatim_.erase(index);
    record.verbatim = false;
  }
  bool plain = true;
  for (int i = 0; i < kNumbers && plain; ++i)
    if (record.odd & (1 << i)) {
      // A kept text with a blank in front (an item read after an LF-only
      // line end keeps it) loses it when read back.
      const std::string& text = odd_texts_.at(Key(index, i));
      plain =
          text.find_first_of(kItemBreakingBytes) == std::string::npos && text.rfind(' ', 0) != 0;
    }
  if (plain) return;
  RecordLines written = WrittenLines(index);
  RecordLines read;
  const int items = ReadBackRecord(written, read);
  verbatim_[index] = std::move(written);
  record.verbatim = true;
  Hold(index, read, items);
  if (items < kRecordLines && unreadable_.empty()) unreadable_ = folder_.Spelling(FileName(index));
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
  const size_t index = records_.size() - 1;
  CheckMayWriteRecord(index);
  names_.Add(game.name);
  Record& record = records_[index];
  record.written = true;
  // The new-record lines: the score as a number text, then "1" or "0".
  SetWritten(index, 0, game.score);
  record.values[1] = won ? 1 : 0;
  record.values[2] = lost ? 1 : 0;
  record.values[3] = game.team == kAllies ? 1 : 0;
  record.values[4] = game.team == kAxis ? 1 : 0;
}

bool PlayerDatabase::Holds(long n) const {
  if (n < 1 || static_cast<size_t>(n) > records_.size()) return false;
  // Before the stored records are read, records_ holds only those made in
  // this run, which start at number 1 only for an empty database.
  return loaded_ || stored_count_ <= 0;
}

bool PlayerDatabase::PlainResults(long n, float& wins, float& losses) const {
  if (!Holds(n)) return false;
  const Record& record = records_[static_cast<size_t>(n) - 1];
  if (record.items < kRecordLines || (record.odd & 0x6) != 0) return false;
  wins = record.values[1];
  losses = record.values[2];
  return true;
}

bool PlayerDatabase::Lines(long n, RecordLines& lines, int* items) const {
  if (!Holds(n)) return false;
  const size_t index = static_cast<size_t>(n) - 1;
  if (items != nullptr) *items = records_[index].items;
  ReadLines(index, lines);
  return true;
}

void PlayerDatabase::ReadLines(size_t index, RecordLines& lines) const {
  const Record& record = records_[index];
  lines[0].assign(names_.Name(index));
  for (int i = 0; i < kNumbers; ++i) {
    std::string& line = lines[i + 1];
    if (i + 1 >= record.items)
      line.clear();
    else if (record.odd & (1 << i))
      line.assign(odd_texts_.at(Key(index, i)));
    else
      AssignReadForm(record.values[i], line);
  }
}

void PlayerDatabase::ReleaseRecords() {
  records_ = {};
  stamps_ = {};
  names_ = NameIndex();
  odd_texts_ = {};
  verbatim_ = {};
}

std::vector<PendingFile> PlayerDatabase::ChangedFiles() const {
  std::vector<PendingFile> files;
  for (size_t i = 0; i < records_.size(); ++i)
    if (records_[i].written) files.push_back({FileName(i), RecordBytes(WrittenLines(i))});
  files.push_back({kGameTotalsFile, GameTotalsBytes(totals_)});
  return files;
}

}  // namespace zelstat
