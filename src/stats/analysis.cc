#include "stats/analysis.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/file_io.h"
#include "base/memory_bound.h"
#include "base/platform.h"
#include "base/server_files.h"
#include "extract/stored_line_form.h"
#include "server/number_text.h"
#include "stats/game_analysis.h"

namespace zelstat {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// How much of a players line the refusal shows: as text on the screen, as
// bytes on standard error.
constexpr size_t kShownCharacters = 20;
constexpr size_t kShownBytes = 40;

// Lines of zel.tmp analysed between two looks for an interruption, and
// between two drawings of the file's progress.
constexpr std::uint64_t kLinesPerInterruptCheck = 4096;
constexpr std::uint64_t kLinesPerProgressDraw = 65536;

// At most `length` bytes of `text` for a message: printable ASCII as it is,
// every other byte as `escape` makes it, "..." for the rest.
template <class Escape>
std::string Shown(std::string_view text, size_t length, Escape escape) {
  std::string shown;
  for (char c : text.substr(0, length)) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 32 && u < 127 && c != '\\' && c != '"')
      shown += c;
    else
      shown += escape(u);
  }
  return text.size() > length ? shown + "..." : shown;
}

// The refusal of a players line that holds no number, `item` being what it
// holds, while `record` (record 1) exists.
Refusal NoPlayersCount(std::string_view item, const std::string& record) {
  std::string found;
  if (item.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    found = "it begins with a UTF-8 byte-order mark";
  else if (item.find_first_not_of(" \t\r\n") == std::string_view::npos)
    found = "its first line is blank";
  else
    found = "it begins with \"" + Shown(item, kShownCharacters, [](unsigned char) { return "?"; }) +
            "\"";
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string bytes = Shown(item, kShownBytes, [](unsigned char u) {
    return std::string("\\x") + kHex[u >> 4] + kHex[u & 15];
  });
  return Refusal("GAME.DAT holds no players count: " + found + "!",
                 "the players line of GAME.DAT holds no number (\"" + bytes + "\") and " + record +
                     " exists; nothing was changed");
}

// The totals rows, rewritten after every line of zel.tmp. A rewrite does not
// clear the rest of a row, so a value shorter than an earlier one leaves
// that one's tail standing (10000 then 5 reads "5 000"): the screen model
// takes every value the rows show. Writing the same values again changes
// nothing, so the model is written only when a total moved, at most once a
// line; the terminal is drawn from it now and then.
class TotalsRows {
 public:
  TotalsRows(Progress& console, const GameTotals& totals) : console_(console), shown_(totals) {
    console_.ShowTotalsRows(shown_);
  }

  void LineDone(const GameTotals& totals, std::uintmax_t consumed, std::uintmax_t size) {
    if (totals != shown_) {
      shown_ = totals;
      console_.ShowTotalsRows(shown_);
    }
    if (++lines_ % kLinesPerInterruptCheck != 0) return;
    StopIfInterrupted();
    if (lines_ % kLinesPerProgressDraw != 0) return;
    console_.ShowFileProgress("Analysing zel.tmp", consumed, size);
    console_.MaybeDraw();
  }

 private:
  Progress& console_;
  GameTotals shown_;
  std::uint64_t lines_ = 0;
};

}  // namespace

void TotalsTrail::Add(const GameTotals& totals) {
  const std::string texts[4] = {NumberText(totals.players), NumberText(totals.games),
                                NumberText(totals.allies), NumberText(totals.axis)};
  for (int r = 0; r < 4; ++r) {
    std::vector<Shown>& row = rows_[r];
    // A value as long as or longer than an earlier one covers it whole.
    while (!row.empty() && row.back().length <= texts[r].size()) row.pop_back();
    row.push_back({totals, texts[r].size()});
  }
}

void TotalsTrail::Show(Progress& console) const {
  size_t steps = 0;
  for (const std::vector<Shown>& row : rows_) steps = std::max(steps, row.size());
  for (size_t step = 0; step < steps; ++step) {
    // A row with fewer values shows its first one again until its turn.
    auto at = [&](int r) {
      const std::vector<Shown>& row = rows_[r];
      const size_t late = steps - row.size();
      return row[step < late ? 0 : step - late].totals;
    };
    console.ShowTotalsRows({at(0).players, at(1).games, at(2).allies, at(3).axis});
  }
}

EarlyAnalysis::EarlyAnalysis(Folder& folder, AnalysisSettings settings)
    : folder_(folder), settings_(std::move(settings)) {
  try {
    std::string players_item;
    totals_ = ReadGameTotals(folder, &players_item);
    // A players count the analysis phase refuses turns this one off.
    on_ = std::floor(totals_.players) == totals_.players &&
          (HoldsNumber(players_item) || !folder.Exists(RecordFileName(1)));
  } catch (...) {
    // The analysis phase raises it again where it reads GAME.DAT.
    on_ = false;
  }
  if (!on_) {
    GiveUp();
    return;
  }
  database_ = std::make_unique<PlayerDatabase>(folder, totals_, settings_.index);
  analyzer_ = std::make_unique<GameAnalyser>(*database_, settings_.teams, GameReplay{},
                                             GameAnalyser::kHeldScoreBytes);
  analyzer_->Observe(settings_.observer);
  trail_.Add(totals_);
}

EarlyAnalysis::~EarlyAnalysis() {
  games_.Fail();  // nothing more is analysed
  if (thread_.joinable()) thread_.join();
}

void EarlyAnalysis::GameCompleted(MarkedGame&& game) {
  if (!on_ || games_.failed()) return;
  if (game.too_large) {
    // Analysed from zel.tmp, where it can be read twice. The worker may
    // still be in its batch: it leaves it at the next game (AllHandedOver
    // waits for that).
    GiveUp();
    return;
  }
  if (!thread_.joinable()) thread_ = std::thread([this] { Work(); });
  const size_t bytes = game.texts.size();
  games_.Push(std::move(game), bytes);
}

void EarlyAnalysis::GiveUp() {
  games_.Fail();
  if (settings_.observer != nullptr)
    std::call_once(told_deferred_, [this] { settings_.observer->Deferred(); });
}

void EarlyAnalysis::AllHandedOver() {
  // Done only once the worker has left its batch, on every path (a failure
  // included): until then it reads the folder's index.
  games_.WaitIdle();
}

bool EarlyAnalysis::Succeeded() {
  AllHandedOver();
  return on_ && !games_.failed() && database_ != nullptr;
}

void EarlyAnalysis::Work() {
  std::deque<MarkedGame> taken;
  while (games_.TakeAll(taken)) {
    // The games taken are held no more against the cap.
    size_t bytes = 0;
    for (const MarkedGame& game : taken) bytes += game.texts.size();
    games_.Release(bytes);
    try {
      for (const MarkedGame& game : taken) {
        // A failure handed in meanwhile ends the batch: nothing more of it
        // is used.
        if (games_.failed()) break;
        for (size_t i = 0; i < game.ends.size(); ++i) {
          const std::string_view line = game.Line(i);
          analyzer_->Line(line);
          if (IsShutdownLine(line)) trail_.Add(database_->totals());
        }
      }
    } catch (const GameTooLargeToHold&) {
      // Its one catch: the analysis phase reads the games from zel.tmp,
      // where a game can be read twice.
      GiveUp();
    } catch (...) {
      // Not swallowed: the analysis phase reads zel.tmp again and raises it
      // where it is met there.
      GiveUp();
    }
    taken.clear();
  }
}

AnalysisResult EarlyAnalysis::Finish(Progress& console) {
  if (!Succeeded()) return AnalyseCompletedGames(folder_, console, settings_);
  // The games were analysed as they completed: the screen shows what the
  // phase shows for them.
  console.ShowAnalysisHeading();
  trail_.Show(console);
  CheckMayWrite(folder_, kGameTotalsFile);
  console.ShowAnalysisCompleted();
  return {std::move(database_), totals_.players, analyzer_->TakeNotes()};
}

AnalysisResult AnalyseCompletedGames(Folder& folder, Progress& console,
                                     const AnalysisSettings& settings) {
  console.ShowAnalysisHeading();
  std::string players_item;
  const GameTotals totals = ReadGameTotals(folder, &players_item);
  AnalysisResult result{
      std::make_unique<PlayerDatabase>(folder, totals, settings.index), totals.players, {}};
  PlayerDatabase& database = *result.database;
  {
    TotalsRows rows(console, totals);
    const std::string first_record = RecordFileName(1);
    if (!HoldsNumber(players_item) && folder.Exists(first_record))
      throw NoPlayersCount(players_item, folder.Spelling(first_record));
    if (std::floor(totals.players) != totals.players)
      throw Refusal(kFractionalPlayersMessage,
                    "the players count of GAME.DAT is not a whole number; nothing was changed");
    // Where the game being read begins in zel.tmp: a game too large to
    // hold is read again from there when it ends.
    std::uintmax_t game_start = 0;
    GameAnalyser analyzer(
        database, settings.teams,
        [&](const std::function<void(std::string_view)>& line) {
          StoredLineReader again(folder, kCompletedGames, game_start);
          for (std::string_view text; again.Next(text);) {
            line(text);
            if (IsShutdownLine(text)) return;
          }
        },
        GameAnalyser::kHeldScoreBytes);
    if (settings.observer != nullptr) settings.observer->Restart();
    analyzer.Observe(settings.observer);
    StoredLineReader completed(folder, kCompletedGames);
    for (std::string_view line; completed.Next(line);) {
      analyzer.Line(line);
      if (IsShutdownLine(line)) game_start = completed.consumed();
      rows.LineDone(database.totals(), completed.consumed(), completed.size());
    }
    result.score_lines = analyzer.TakeNotes();
  }
  console.ClearFileProgress();
  CheckMayWrite(folder, kGameTotalsFile);
  console.ShowAnalysisCompleted();
  return result;
}

}  // namespace zelstat
