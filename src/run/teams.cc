/*
 * Splits players into two teams of nearly even chance and prints the split with the ratings behind
 * it. SplitTeams reads the known skills, settles the list of names, looks each one up and hands
 * the result to TeamsText. The names, skills and rated flags are parallel vectors, and
 * FairestSplit answers with indices into the same order, so none of them may be reordered alone.
 * Refusals are thrown inside the function given to TrapFailures.
 */
#include "run/teams.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/error.h"
#include "base/folder.h"
#include "base/text_ops.h"
#include "run/error_trap.h"
#include "stats/rating.h"

namespace zelstat {

namespace {

// `format` has to take exactly one double. With two decimals, -0.004 prints as "-0.00" and is
// returned as "0.00", while "-0.01" keeps its sign.
std::string Fixed(double value, const char* format = "%.2f") {
  char text[48];
  std::snprintf(text, sizeof text, format, value);
  // A value rounded to zero from below reads as zero.
  if (text[0] == '-' && std::strspn(text + 1, "0.") == std::strlen(text + 1)) return text + 1;
  return text;
}

// `team` holds indices into `names`: 0 and 2 out of Ann, Bob, Carl give "Ann, Carl".
std::string Joined(const std::vector<std::string>& names, const std::vector<size_t>& team) {
  std::string text;
  for (size_t i : team) text += (text.empty() ? "" : ", ") + names[i];
  return text;
}

}  // namespace

// All three vectors need the same length, since they are indexed by the positions in `names`
// without a check.
std::string TeamsText(const std::vector<std::string>& names, const std::vector<PlayerSkill>& skills,
                      const std::vector<bool>& rated) {
  std::vector<Rating> ratings;
  for (const PlayerSkill& skill : skills) ratings.push_back(skill.rating);
  const TeamSplit split = FairestSplit(ratings);
  // split.chance is the first team's chance as a fraction and the second team gets the remainder:
  // 0.503 prints as 50.3% and 49.7%.
  std::string text = "Team 1 (" + Fixed(100 * split.chance, "%.1f") +
                     "% to win): " + Joined(names, split.first) + "\n";
  text += "Team 2 (" + Fixed(100 * (1 - split.chance), "%.1f") +
          "% to win): " + Joined(names, split.second) + "\n";
  std::vector<size_t> unrated;
  for (size_t i = 0; i < names.size(); ++i)
    if (!rated[i]) unrated.push_back(i);
  if (!unrated.empty())
    text += "Not rated yet, taken at the start rating: " + Joined(names, unrated) + "\n";
  text +=
      std::string(split.exact ? "Fairest of every split of " : "A fair split found by swaps of ") +
      std::to_string(names.size()) + " players; the ratings (score = skill - " +
      std::to_string(static_cast<int>(kConservativeSigmas)) + " x uncertainty):\n";
  for (size_t i = 0; i < names.size(); ++i)
    text += "  " + names[i] + ": score " + Fixed(ConservativeScore(skills[i].rating)) + ", skill " +
            Fixed(skills[i].rating.mean) + " +- " + Fixed(skills[i].rating.sigma) + ", " +
            std::to_string(skills[i].games) +
            (skills[i].games == 1 ? " rated game\n" : " rated games\n");
  return text;
}

int SplitTeams(const std::filesystem::path& dir, const std::vector<std::string>& given,
               std::ostream& out, std::ostream& errors) {
  return TrapFailures(dir, errors, [&] {
    const Folder folder(dir);
    const std::vector<PlayerSkill> known = ReadPlayerSkills(folder);
    // The names as given (UTF-8, or the stored bytes), each once; the last
    // game's players by default.
    std::vector<std::string> names;
    if (given.empty()) {
      for (const std::string& stored : ReadLastGamePlayers(folder))
        names.push_back(Cp1252ToUtf8(stored));
      if (names.empty())
        throw Refusal("No game to take the players from!",
                      "the history holds no game yet: name the players, zelstat teams NAME...");
    } else {
      // Keeps the order given and drops repeats, which could otherwise put one player on both
      // teams.
      for (const std::string& name : given)
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    // Checked after repeats are dropped, so "Ann Ann" is refused as one player.
    if (names.size() < 2)
      throw Refusal("Two players at least make two teams!",
                    "zelstat teams needs two players at least, and was given " +
                        std::to_string(names.size()));
    std::vector<PlayerSkill> skills;
    std::vector<bool> rated;
    for (const std::string& name : names) {
      const auto found = std::find_if(known.begin(), known.end(), [&](const PlayerSkill& p) {
        return p.name_text == name || p.name == name;
      });
      rated.push_back(found != known.end());
      // An unknown name is not refused but gets a default Rating and no games, so a misspelt one
      // shows up in the "Not rated yet" line.
      skills.push_back(found != known.end() ? *found : PlayerSkill{name, name, Rating{}, 0});
    }
    // The flush comes before the test of the stream, so that a failure to write buffered text is
    // seen and gives exit status 1.
    out << TeamsText(names, skills, rated) << std::flush;
    if (out) return 0;
    errors << "zelstat: could not write to standard output\n";
    return 1;
  });
}

}  // namespace zelstat
