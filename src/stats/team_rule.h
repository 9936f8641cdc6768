// Where a player's team comes from, chosen per statistics directory.
//
// The model rule (the default): the rightmost "multi/" (Allies) or "multi_"
// (Axis) in the player's userinfo line. The userinfo rule: the line's team
// field "t\<value>" (in "n\<name>\t\<value>\..."), where 2 (the blue team)
// is Allies and 1 (the red team) is Axis: the result line "red:A blue:B"
// gives the Axis score after "red:". Either way the last userinfo line of
// the player's client slot in the game decides.
//
// The choice is kept in the settings file ZELCONF.DAT of the directory
// (settings.h): "teams=model" or "teams=userinfo". No file means the model
// rule.
#ifndef ZELSTAT_STATS_TEAM_RULE_H_
#define ZELSTAT_STATS_TEAM_RULE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelstat {

enum class TeamRule { kModel, kUserinfo };

// "model" or "userinfo", and back (nothing for any other text).
const char* TeamRuleName(TeamRule rule);
std::optional<TeamRule> ParseTeamRule(std::string_view text);

// Why a player got no team in a game (kFound when he got one).
enum class TeamMiss : std::uint8_t {
  kFound,
  kNoUserinfo,           // his slot has no userinfo line in the game
  kNoModel,              // model rule: no "multi/" or "multi_" in the line
  kModelCut,             // model rule: none in a line cut at 75 characters after a long name
  kNoModelButTeamField,  // model rule: no model, but a "t\1" or "t\2" field
  kNoTeamField,          // userinfo rule: the line has no "t\" field
  kTeamFieldCut,         // userinfo rule: the line was cut before its "t\" field ended
  kOtherTeamValue,       // userinfo rule: the field is neither 1 nor 2 (a spectator)
};
inline constexpr int kTeamMisses = 8;

}  // namespace zelstat

#endif  // ZELSTAT_STATS_TEAM_RULE_H_
