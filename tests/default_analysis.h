// The analysis' settings of a directory without ZELCONF.DAT, for the tests
// of the analysis: teams from the player models, no index of the stored
// records, nobody told of the games analysed.
#ifndef ZELSTAT_TESTS_DEFAULT_ANALYSIS_H_
#define ZELSTAT_TESTS_DEFAULT_ANALYSIS_H_

#include "stats/analysis.h"
#include "stats/record_index.h"
#include "stats/team_rule.h"

namespace zelstat_test {

inline zelstat::AnalysisSettings DefaultAnalysis() {
  return {zelstat::TeamRule::kModel, zelstat::RecordIndex(), nullptr};
}

}  // namespace zelstat_test

#endif  // ZELSTAT_TESTS_DEFAULT_ANALYSIS_H_
