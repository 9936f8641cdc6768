/*
 * Reads and writes the settings file of a statistics directory, whose one setting is the team
 * rule. ReadSettings trims each line, hands the value to ParseTeamRule and refuses what it does
 * not know. SettingsBytes writes a text that ReadSettings takes back, so TeamRuleName and
 * ParseTeamRule must agree on the names.
 */
#include "stats/team_rule.h"

#include "base/error.h"
#include "base/file_io.h"
#include "base/server_files.h"

namespace zelstat {

// Whatever is not kUserinfo is named "model", so a further rule needs a branch here too.
const char* TeamRuleName(TeamRule rule) {
  return rule == TeamRule::kUserinfo ? "userinfo" : "model";
}

std::optional<TeamRule> ParseTeamRule(std::string_view text) {
  if (text == "model") return TeamRule::kModel;
  if (text == "userinfo") return TeamRule::kUserinfo;
  return std::nullopt;
}

DirectorySettings ReadSettings(const Folder& folder) {
  DirectorySettings settings;
  if (!folder.Exists(kSettingsFile)) return settings;
  settings.stored = true;
  const std::string bytes = ReadWholeFile(folder, kSettingsFile);
  const std::string shown = folder.Spelling(kSettingsFile);
  size_t number = 0;
  for (size_t at = 0; at < bytes.size();) {
    size_t end = bytes.find('\n', at);
    // A last line without a line feed still counts; `at` then passes the size and ends the loop.
    if (end == std::string::npos) end = bytes.size();
    std::string_view line(bytes.data() + at, end - at);
    at = end + 1;
    ++number;
    // The carriage return goes first, or it would shield blanks standing before it.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    // Blanks around the equals sign are not trimmed, so "teams = model" is refused. Without an
    // equals sign the whole line is the key and no value is parsed.
    const size_t equals = line.find('=');
    const std::string_view key = line.substr(0, equals);
    const std::optional<TeamRule> rule =
        equals == std::string_view::npos ? std::nullopt : ParseTeamRule(line.substr(equals + 1));
    if (key == "teams" && rule) {
      // A repeated setting is accepted, and the last one counts.
      settings.teams = *rule;
      continue;
    }
    throw Refusal(shown + " holds a setting zelstat does not know!",
                  shown + " line " + std::to_string(number) + " is \"" + std::string(line) +
                      "\", where zelstat knows only teams=model and teams=userinfo; nothing was "
                      "changed");
  }
  return settings;
}

std::string SettingsBytes(const DirectorySettings& settings) {
  return std::string(
             "# zelstat settings of this statistics directory (zelstat --init "
             "--teams=model|userinfo)") +
         kLineEnd + "teams=" + TeamRuleName(settings.teams) + kLineEnd;
}

}  // namespace zelstat
