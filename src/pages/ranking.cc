#include "pages/ranking.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>

#include "base/error.h"
#include "base/parallel.h"
#include "base/platform.h"
#include "pages/page_template.h"
#include "server/item_reader.h"
#include "server/number_text.h"

namespace zelstat {

namespace {

// The pieces of a table row.
constexpr char kRowOpener[] = "<tr>";
constexpr char kNameCellHead[] =
    "<td bgcolor=\"#808080\"><font size=\"1\" color=\"#FFFFFF\" face=\"Arial\">";
constexpr char kNameCellTail[] = "</font></td>";
constexpr char kCellHead[] = "<td bgcolor=\"#808080\">";
constexpr char kValueHead[] = "<p align=\"center\"><font face=\"Arial\" size=\"1\">";
constexpr char kValueTail[] = "</font></p>";
constexpr char kCellTail[] = "</td>";

// Records read between two looks for an interruption.
constexpr long kRecordsPerInterruptCheck = 1024;
// The items of a record a key needs: the name, the score, wins and losses.
constexpr int kKeyItems = 4;

// Wins and losses are each held in single precision before they are added
// (a value beyond that range is error 6 even when the sum would fit).
float GamesPlayed(const RecordLines& record, const std::string& where) {
  return AddSingle(ToSingle(ReadNumber(record[2], where), where),
                   ToSingle(ReadNumber(record[3], where), where), where);
}

float Wins(const RecordLines& record, const std::string& where) {
  return ToSingle(ReadNumber(record[2], where), where);
}

// The records the pages list, read once in record order: from the
// database's memory where it holds them, else from their files. Each
// record's games played and wins are worked out as it is read, so a bad
// number stops the run at the same record as a walk over the files would.
// A row takes its record's lines again when it is written.
class RankedRecords {
 public:
  RankedRecords(const Folder& folder, const PlayerDatabase* database, float count)
      : database_(database) {
    for (long n = 1; static_cast<float>(n) <= count; ++n) {
      if (n % kRecordsPerInterruptCheck == 0) StopIfInterrupted();
      float wins, losses;
      if (database != nullptr && database->PlainResults(n, wins, losses)) {
        // Held whole, with number texts: its keys need no reading.
        where_.push_back(-1);
        float games;
        try {
          games = AddSingle(wins, losses);
        } catch (const RunError&) {
          games = AddSingle(wins, losses, RecordFileName(static_cast<float>(n)));
        }
        games_played_.push_back(games);
        wins_.push_back(wins);
        continue;
      }
      // A record held in memory counts as its file would read, items and all.
      int items = kRecordLines;
      const RecordLines* held =
          database != nullptr && database->Lines(n, scratch_, &items) ? &scratch_ : nullptr;
      const std::string name = RecordFileName(static_cast<float>(n));
      if (held == nullptr) {
        read_.emplace_back();
        items = ReadRecordItems(folder, name, kRecordLines, read_.back());
        held = &read_.back();
        where_.push_back(static_cast<long>(read_.size()) - 1);
      } else {
        where_.push_back(-1);
      }
      // A key needs the first four items; a row needs all six.
      if (items < kKeyItems) throw RunError(kInputPastEnd, folder.Spelling(name));
      if (items < kRecordLines && short_record_.empty()) short_record_ = folder.Spelling(name);
      games_played_.push_back(GamesPlayed(*held, name));
      wins_.push_back(Wins(*held, name));
    }
  }

  // The lines of the record at `index` (record index + 1): those read from
  // its file, or those the database holds, put into `scratch` (the
  // caller's own, so that threads may ask at once).
  const RecordLines& Record(size_t index, RecordLines& scratch) const {
    if (where_[index] >= 0) return read_[static_cast<size_t>(where_[index])];
    database_->Lines(static_cast<long>(index) + 1, scratch);
    return scratch;
  }
  const std::vector<float>& games_played() const { return games_played_; }
  const std::vector<float>& wins() const { return wins_; }
  // The first record with fewer than six lines, if any.
  const std::string& short_record() const { return short_record_; }

 private:
  const PlayerDatabase* database_;
  std::deque<RecordLines> read_;
  std::vector<long> where_;  // index in read_, or -1 for a record the database holds
  std::vector<float> games_played_;
  std::vector<float> wins_;
  std::string short_record_;
  RecordLines scratch_;  // a held record's lines while its keys are worked out
};

// The rows of a page are made in pieces of this many rows on a few
// threads (kRowMakers, fewer where half the processors are fewer), and
// written in order; at most kPiecesHeld pieces (about 1 MB at the usual 440
// bytes a row) wait to be written at a time. More threads gain nothing:
// three make rows faster than the system takes a page's bytes.
constexpr size_t kRowsPerPiece = 512;
constexpr size_t kPiecesHeld = 4;
constexpr unsigned kRowMakers = 3;

// The table rows of a page, ranked by `keys`, made on `threads` threads.
void WriteTable(FileWriter& page, const RankedRecords& ranked, const std::vector<float>& keys,
                unsigned threads) {
  const std::vector<RankedPlayer> players = RankPlayers(keys);
  // Listing anybody means reading every record whole.
  if (!players.empty() && !ranked.short_record().empty())
    throw RunError(kInputPastEnd, ranked.short_record());
  const size_t pieces = (players.size() + kRowsPerPiece - 1) / kRowsPerPiece;
  MakeInOrder(
      pieces, threads, kPiecesHeld,
      [&](size_t piece, std::string& rows) {
        RecordLines scratch;
        const size_t end = std::min(players.size(), (piece + 1) * kRowsPerPiece);
        for (size_t i = piece * kRowsPerPiece; i < end; ++i) {
          const size_t index = static_cast<size_t>(players[i].record) - 1;
          AppendRow(rows, ranked.Record(index, scratch), ranked.games_played()[index]);
        }
      },
      [&](const std::string& rows) { page.WriteOut(rows); });
}

// Begins the page `name`: checks that it may be written (error 75), makes
// its temporary file and writes the expanded header. The page goes to the
// disk as it is written, so that little is left to wait for when the
// commit forces it.
std::unique_ptr<Replacement> BeginPage(Folder& folder, const char* name, const GameTotals& totals,
                                       const Clock& clock) {
  CheckMayWrite(folder, name);
  auto page = std::make_unique<Replacement>(folder, name, Replacement::kPublished);
  page->out().WriteBackAsWritten();
  WriteHeader(folder, page->out(), totals, clock);
  return page;
}

// Ends a begun page: the table ranked by `keys`, the footer; the page is
// written out and its writing to the disk started, for the commit to force.
void EndPage(Folder& folder, Replacement& page, const RankedRecords& ranked,
             const std::vector<float>& keys, unsigned threads) {
  WriteTable(page.out(), ranked, keys, threads);
  WriteFooter(folder, page.out());
  page.FinishUnforced();
}

// Below this every whole number is a single-precision value, and one less
// than it is too: counting down from a whole key meets every whole key.
constexpr float kWholeCountLimit = 16777216;  // 2^24

// The listed players when every key from 10 up is a whole number below
// kWholeCountLimit: the count meets them all, so each is listed, by key
// from `greatest` down, equal keys in record order: a count of the players
// per key, then each placed after those of greater keys. Empty when the
// keys span too many values for a count per key (`most` of them).
std::vector<RankedPlayer> RankWholeKeys(const std::vector<float>& keys, float greatest,
                                        size_t most) {
  if (!(greatest <= kWholeCountLimit) || greatest - kListingThreshold >= static_cast<float>(most))
    return {};
  const size_t values = static_cast<size_t>(greatest - kListingThreshold) + 1;
  // starts[v]: where the players whose key is `greatest - v` begin.
  std::vector<size_t> starts(values + 1, 0);
  for (float key : keys) {
    if (!(key >= kListingThreshold)) continue;
    if (key != std::floor(key)) return {};
    ++starts[static_cast<size_t>(greatest - key) + 1];
  }
  for (size_t v = 1; v <= values; ++v) starts[v] += starts[v - 1];
  std::vector<RankedPlayer> listed(starts[values]);
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i] >= kListingThreshold)
      listed[starts[static_cast<size_t>(greatest - keys[i])]++] = {static_cast<long>(i) + 1,
                                                                   keys[i]};
  return listed;
}

}  // namespace

std::vector<RankedPlayer> RankPlayers(const std::vector<float>& keys) {
  float greatest = 0;
  for (float key : keys) greatest = std::max(greatest, key);
  // The usual keys (whole counts) are ranked by a count per key, in time
  // proportional to the players; a sort takes any keys.
  if (greatest >= kListingThreshold) {
    std::vector<RankedPlayer> listed = RankWholeKeys(keys, greatest, 4 * keys.size() + 1024);
    if (!listed.empty()) return listed;
  }
  std::vector<RankedPlayer> candidates;
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i] >= kListingThreshold && keys[i] <= greatest)
      candidates.push_back({static_cast<long>(i) + 1, keys[i]});
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const RankedPlayer& a, const RankedPlayer& b) { return a.key > b.key; });
  // Count down from the greatest key one by one, as single-precision values
  // do; a key the count never meets is not listed. Once the count cannot go
  // lower (steps below the precision of a float) it stops.
  std::vector<RankedPlayer> listed;
  float v = greatest;
  size_t i = 0;
  while (v >= kListingThreshold && i < candidates.size()) {
    while (i < candidates.size() && candidates[i].key > v) ++i;
    while (i < candidates.size() && candidates[i].key == v) listed.push_back(candidates[i++]);
    const float next = AddSingle(v, -1);
    if (next == v) break;
    v = next;
  }
  return listed;
}

namespace {

// The row's pieces that stand between its values, joined.
const std::string kRowHead = std::string(kRowOpener) + kLineEnd + kNameCellHead;
const std::string kFirstCellHead =
    std::string(kNameCellTail) + kLineEnd + kCellHead + kLineEnd + kValueHead;
const std::string kNextCellHead =
    std::string(kValueTail) + kLineEnd + kCellTail + kLineEnd + kCellHead + kLineEnd + kValueHead;
const std::string kRowTail = std::string(kValueTail) + kLineEnd + kCellTail + kLineEnd;

}  // namespace

// The 20 lines of a row: the name cell, then six value cells (games played,
// score, wins, losses, Axis and Allies games), each value between its
// cell's pieces.
void AppendRow(std::string& row, const RecordLines& record, float games_played) {
  row += kRowHead;
  AppendEscaped(row, record[0]);
  row += kFirstCellHead;
  row += NumberText(games_played);
  for (int line : {1, 2, 3, 5, 4}) {
    row += kNextCellHead;
    AppendEscaped(row, record[line]);
  }
  row += kRowTail;
}

RankingPages WriteRankingPages(Folder& folder, Progress& console, const PlayerDatabase* database,
                               const GameTotals& totals, const Clock& clock) {
  RankingPages pages;
  console.ShowPageHeading(RankingPage::kByGamesPlayed);
  pages.games = BeginPage(folder, kGamesPage, totals, clock);
  // The players count is read again from GAME.DAT as the commit will write
  // it.
  float count;
  {
    const std::string bytes = GameTotalsBytes(totals);
    ItemReader in(bytes, folder.Spelling(kGameTotalsFile));
    count = ToSingle(ReadNumber(in.Read(), folder.Spelling(kGameTotalsFile)),
                     folder.Spelling(kGameTotalsFile));
  }
  const RankedRecords ranked(folder, database, count);
  // Both pages are made at once, each with up to half the processors for
  // its rows. The outcome is the one of making them one after the other: an
  // error of the first page is raised (the second one's is not), and the
  // second page's heading is shown, and its error raised, only after the
  // first page is whole.
  const unsigned threads = std::clamp(CpuThreads() / 2, 1u, kRowMakers);
  std::exception_ptr wins_failure;
  RunInParallel(
      2,
      [&](size_t page) {
        if (page == 0) {
          EndPage(folder, *pages.games, ranked, ranked.games_played(), threads);
          return;
        }
        try {
          pages.wins = BeginPage(folder, kWinsPage, totals, clock);
          EndPage(folder, *pages.wins, ranked, ranked.wins(), threads);
        } catch (...) {
          wins_failure = std::current_exception();
        }
      },
      2);

  StopIfInterrupted();
  console.ShowPageHeading(RankingPage::kByWins);
  if (wins_failure) std::rethrow_exception(wins_failure);
  return pages;
}

}  // namespace zelstat
