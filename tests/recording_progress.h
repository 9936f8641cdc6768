// A Progress for the tests of the phases: it keeps what the phase showed,
// in order, so that a test can check the phase reported every value the
// screen must see, without a screen.
#ifndef ZELSTAT_TESTS_RECORDING_PROGRESS_H_
#define ZELSTAT_TESTS_RECORDING_PROGRESS_H_

#include <string>
#include <vector>

#include "server/number_text.h"
#include "server/progress.h"

namespace zelstat_test {

class RecordingProgress : public zelstat::Progress {
 public:
  // What was shown, one entry per call that changes the final screen:
  // "games 3", "analysis", "totals 2 5 15 3" (number texts without their
  // sign blanks), "completed", "page games", "page wins".
  const std::vector<std::string>& shown() const { return shown_; }

  void ShowGamesRow(float count) override { Add("games" + zelstat::NumberText(count)); }
  void ShowAnalysisHeading() override { Add("analysis"); }
  void ShowTotalsRows(const zelstat::GameTotals& totals) override {
    Add("totals" + zelstat::NumberText(totals.players) + zelstat::NumberText(totals.games) +
        zelstat::NumberText(totals.allies) + zelstat::NumberText(totals.axis));
  }
  void ShowAnalysisCompleted() override { Add("completed"); }
  void ShowPageHeading(zelstat::RankingPage page) override {
    Add(page == zelstat::RankingPage::kByGamesPlayed ? "page games" : "page wins");
  }
  void ShowFileProgress(std::string_view, std::uintmax_t, std::uintmax_t) override {}
  void ClearFileProgress() override {}
  void MaybeDraw() override {}

 private:
  void Add(std::string text) { shown_.push_back(std::move(text)); }
  std::vector<std::string> shown_;
};

}  // namespace zelstat_test

#endif  // ZELSTAT_TESTS_RECORDING_PROGRESS_H_
