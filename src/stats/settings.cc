/*
 * Turns the bytes of ZELCONF.DAT into a DirectorySettings and back. ReadSettings goes line by line
 * and sets a field only once the line has passed two checks: its key and value are known together,
 * and its key was not given before. ParseTeamRule and DaysOf judge the values that need parsing.
 * The first line that fails raises a Refusal, so a caller never gets half-read settings.
 * SettingsBytes leaves out a log, history or recent_days that has its default.
 */
#include "stats/settings.h"

#include <map>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "base/file_io.h"
#include "base/server_files.h"

namespace zelstat {

namespace {

// The days of recent_days=: a whole number from 1 to 3650, in plain digits.
std::optional<int> DaysOf(std::string_view value) {
  // Four digits at most keep the sum below within 9999, so it cannot overflow; "0" and "014" are
  // refused here, "3651" only by the limit after the loop.
  if (value.empty() || value.size() > 4 || value.front() == '0') return std::nullopt;
  int days = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    days = days * 10 + (c - '0');
  }
  if (days > kRecentDaysMost) return std::nullopt;
  return days;
}

}  // namespace

DirectorySettings ReadSettings(const Folder& folder) {
  DirectorySettings settings;
  if (!folder.Exists(kSettingsFile)) return settings;
  settings.stored = true;
  const std::string bytes = ReadWholeFile(folder, kSettingsFile);
  const std::string shown = folder.Spelling(kSettingsFile);
  // The line each key was given on.
  std::map<std::string, size_t, std::less<>> given;
  size_t number = 0;
  for (size_t at = 0; at < bytes.size();) {
    size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    std::string_view line(bytes.data() + at, end - at);
    // For a last line without its LF this lands one past the end, which ends the loop.
    at = end + 1;
    ++number;
    // The CR goes first: blanks before it, as in "teams=model \r", would otherwise not be at the
    // end to be trimmed.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    // Only the first "=" divides, so a log path may hold others. Blanks beside it stay: "teams =
    // model" gives the key "teams " and is refused.
    const size_t equals = line.find('=');
    const std::string_view key = line.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : line.substr(equals + 1);
    const std::optional<TeamRule> rule =
        equals == std::string_view::npos ? std::nullopt : ParseTeamRule(value);
    const std::optional<int> days = key == "recent_days" ? DaysOf(value) : std::nullopt;
    // A rule alone is not enough, since "log=model" parses as one too; days is set only under its
    // own key.
    const bool known = (key == "teams" && rule) || (key == "log" && !value.empty()) ||
                       (key == "history" && (value == "on" || value == "off")) || days;
    if (!known)
      throw Refusal(shown + " holds a setting zelstat does not know!",
                    shown + " line " + std::to_string(number) + " is \"" + std::string(line) +
                        "\", where zelstat knows only teams=model, teams=userinfo, log=PATH, "
                        "history=on|off and recent_days=1..3650; "
                        "nothing was changed");
    // An emplace on a key already there keeps the old entry, so first->second is the earlier
    // line's number.
    const auto [first, fresh] = given.emplace(std::string(key), number);
    if (!fresh)
      throw Refusal(shown + " holds a setting twice!",
                    shown + " line " + std::to_string(number) + " gives " + std::string(key) +
                        "= again, after line " + std::to_string(first->second) +
                        ", and zelstat does not choose between them (keep one of the two lines); "
                        "nothing was changed");
    if (key == "teams")
      settings.teams = *rule;
    else if (key == "history")
      settings.history = value == "on";
    else if (key == "recent_days")
      settings.recent_days = *days;
    else
      settings.log = std::string(value);
  }
  return settings;
}

std::string SettingsBytes(const DirectorySettings& settings) {
  std::string bytes = std::string(
                          "# zelstat settings of this statistics directory (zelstat --init "
                          "--teams=model|userinfo)") +
                      kLineEnd + "teams=" + TeamRuleName(settings.teams) + kLineEnd;
  if (!settings.log.empty()) bytes += "log=" + settings.log + kLineEnd;
  if (settings.history) bytes += std::string("history=on") + kLineEnd;
  if (settings.recent_days != kRecentDaysDefault)
    bytes += "recent_days=" + std::to_string(settings.recent_days) + kLineEnd;
  return bytes;
}

}  // namespace zelstat
