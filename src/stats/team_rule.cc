/*
 * Maps each TeamRule to its settings word and back; matching is exact, so "Model" gives nothing.
 */
#include "stats/team_rule.h"

namespace zelstat {

const char* TeamRuleName(TeamRule rule) {
  return rule == TeamRule::kUserinfo ? "userinfo" : "model";
}

std::optional<TeamRule> ParseTeamRule(std::string_view text) {
  if (text == "model") return TeamRule::kModel;
  if (text == "userinfo") return TeamRule::kUserinfo;
  return std::nullopt;
}

}  // namespace zelstat
