#include "stats/analysis.h"

#include <cmath>
#include <string_view>

#include "base/error.h"
#include "base/file_io.h"
#include "base/number_text.h"
#include "base/platform.h"
#include "base/server_files.h"
#include "extract/capture.h"
#include "stats/game_analysis.h"

namespace zelstat {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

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
    found = "it begins with \"" + Shown(item, 20, [](unsigned char) { return "?"; }) + "\"";
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string bytes = Shown(
      item, 40, [](unsigned char u) { return std::string("\\x") + kHex[u >> 4] + kHex[u & 15]; });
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
    if (++lines_ % 4096 != 0) return;
    StopIfInterrupted();
    if (lines_ % 65536 != 0) return;
    console_.ShowFileProgress("Analysing zel.tmp", consumed, size);
    console_.MaybeDraw();
  }

 private:
  Progress& console_;
  GameTotals shown_;
  std::uint64_t lines_ = 0;
};

}  // namespace

std::unique_ptr<PlayerDatabase> AnalyseCompletedGames(Folder& folder, Progress& console) {
  console.ShowAnalysisHeading();
  std::string players_item;
  const GameTotals totals = ReadGameTotals(folder, &players_item);
  auto database = std::make_unique<PlayerDatabase>(folder, totals);
  {
    TotalsRows rows(console, totals);
    const std::string first_record = RecordFileName(1);
    if (!HoldsNumber(players_item) && folder.Exists(first_record))
      throw NoPlayersCount(players_item, folder.Spelling(first_record));
    if (std::floor(totals.players) != totals.players)
      throw Refusal(kFractionalPlayersMessage,
                    "the players count of GAME.DAT is not a whole number; nothing was changed");
    GameAnalyzer analyzer(*database);
    StoredLineReader completed(folder, kCompletedGames);
    for (std::string_view line; completed.Next(line);) {
      analyzer.Line(line);
      rows.LineDone(database->totals(), completed.consumed(), completed.size());
    }
  }
  console.ClearFileProgress();
  CheckMayWrite(folder, kGameTotalsFile);
  console.ShowAnalysisCompleted();
  return database;
}

}  // namespace zelstat
