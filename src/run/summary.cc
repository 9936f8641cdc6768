/*
 * Words the closing notes of a run and writes them to the stream it is given. ReportFinishedRun
 * passes the template warnings on first, then tells of players without a team, the counts, the
 * team rule by way of ReportTeamRule, and the pages. ReportUncountedGames stands apart and writes
 * one line at most. The helpers at the top only turn counts, reasons and rules into text.
 */
#include "run/summary.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/server_files.h"
#include "run/advice.h"
#include "run/notes.h"
#include "run/template_warnings.h"

namespace zelstat {

namespace fs = std::filesystem;

namespace {

// A game count for the messages: "1 game", "14 games".
std::string Games(std::uintmax_t count) {
  return Counted(static_cast<double>(count), "game", "games");
}

// Why the score lines without a team got none, with how many lines for
// each reason when there is more than one.
std::string NoTeamReasons(const ScoreLineNotes& score_lines, TeamRule rule) {
  struct Reason {
    TeamMiss miss;
    const char* text;
  };
  // The advice to switch to the userinfo rule is given only under the model rule, where there is
  // something to switch; otherwise the short wording is used.
  const char* cut_advice = rule == TeamRule::kModel
                               ? ": the name is too long; zelstat --init --teams=userinfo takes "
                                 "the team from the t\\ field near the line's start"
                               : ": the name is too long";
  // This string and field_cut are named locals because the table below keeps only their c_str()
  // pointers, which have to stay valid until the text is returned.
  const std::string model_cut =
      std::string("the team model lies beyond the 75 characters kept of the line") + cut_advice;
  const std::string field_cut =
      std::string("the t\\ team field lies beyond the 75 characters kept of the line") + cut_advice;
  // The order of the rows is the order of the reasons in the message. Only misses with a row here
  // are asked for, so a new TeamMiss stays out of the note until it is added.
  const Reason reasons[] = {
      {TeamMiss::kNoModel, "no multi/ or multi_ model in the userinfo"},
      {TeamMiss::kNoModelButTeamField,
       "no multi/ or multi_ model in the userinfo, which names the team in its t\\ field: "
       "zelstat --init --teams=userinfo takes it from there (README: Teams)"},
      {TeamMiss::kModelCut, model_cut.c_str()},
      {TeamMiss::kNoTeamField, "no t\\ team field in the userinfo"},
      {TeamMiss::kTeamFieldCut, field_cut.c_str()},
      {TeamMiss::kOtherTeamValue,
       "a t\\ team field other than 1 (red, Axis) or 2 (blue, Allies): "
       "a spectator"},
      {TeamMiss::kNoUserinfo, "no userinfo line for the player's slot in the game"},
  };
  std::vector<std::pair<std::uint64_t, const char*>> found;
  for (const Reason& reason : reasons) {
    const std::uint64_t games = score_lines.WithoutTeamFor(reason.miss);
    if (games > 0) found.push_back({games, reason.text});
  }
  // A single reason goes without its number, since the caller's sentence already says how many
  // score lines got no team. Several are each written as count, colon and reason, joined by
  // semicolons.
  if (found.size() == 1) return found[0].second;
  std::string text;
  for (const auto& [games, why] : found)
    text += (text.empty() ? "" : "; ") + Count(static_cast<double>(games)) + ": " + why;
  return text;
}

// The summary's words for a team rule.
std::string TeamRuleSummary(TeamRule rule) {
  // Each rule but kUserinfo gets the model wording, so a further rule would need a branch of its
  // own.
  return rule == TeamRule::kUserinfo
             ? "teams from the userinfo's t\\ field (2 blue: Allies, 1 red: Axis), as ZELCONF.DAT "
               "says"
             : "teams from the player models (multi/ Allies, multi_ Axis), zelstat's default";
}

}  // namespace

void ReportFinishedRun(const Folder& folder, const AnalysisResult& analysis, float games,
                       std::ostream& notes, TeamRule team_rule) {
  WarnAboutTemplates(folder, notes);
  const ScoreLineNotes& lines = analysis.score_lines;
  // Players and score lines are counted apart: 3 players may lack a team in 5 of 40 score lines.
  // When no line got a team the note says "all 40 score lines", but a lone line reads "1 of 1
  // score line", because "all 1" would not do.
  if (!lines.players_without_team.empty())
    notes << kNotePrefix
          << Counted(static_cast<double>(lines.players_without_team.size()), "player", "players")
          << " got no team in "
          << (lines.without_team == lines.lines && lines.lines > 1
                  ? "all "
                  : Count(static_cast<double>(lines.without_team)) + " of ")
          << Counted(static_cast<double>(lines.lines), "score line", "score lines") << " ("
          << NoTeamReasons(lines, team_rule)
          << "): those games are neither won nor lost, and nobody is listed before his games won "
             "or lost reach 10\n";
  // These totals already include the run, so the players added are the difference from the count
  // at its start: 52 now and 49 then make 3.
  const GameTotals& totals = analysis.database->totals();
  notes << kNotePrefix << "counted " << Counted(games, "game", "games") << "; "
        << Counted(static_cast<double>(totals.players) - analysis.players_at_start, "player added",
                   "players added")
        << ", " << Count(totals.players) << " in the database\n";
  ReportTeamRule(team_rule, notes);
  notes << kNotePrefix << "pages written: "
        << (fs::path(ShownPath(folder.dir())) / folder.Spelling(kGamesPage)).string() << " and "
        << folder.Spelling(kWinsPage) << "\n";
}

void ReportTeamRule(TeamRule team_rule, std::ostream& notes) {
  notes << kNotePrefix << TeamRuleSummary(team_rule) << "\n";
}

void ReportUncountedGames(const UncountedGames& games, std::ostream& notes) {
  // Without this return, a run with nothing to tell would still write "not counted: " with no
  // reason after it.
  if (!games.any()) return;
  // Each count above zero adds one phrase, in a fixed order, and Listed joins them with commas and
  // a final "and". Counts of 2, 0 and 1 name the games broken off and the one still open, and
  // leave out the middle reason.
  std::vector<std::string> reasons;
  if (games.broken_off > 0)
    reasons.push_back(Games(games.broken_off) + " broken off by a new start line");
  if (games.shut_down > 0)
    reasons.push_back(Games(games.shut_down) +
                      " shut down without a team result line or without a score line after it");
  if (games.open_at_end > 0)
    reasons.push_back(Games(games.open_at_end) +
                      " still open at the end of the log (a later run counts it once it "
                      "completes)");
  notes << kNotePrefix << "not counted: " << Listed(reasons) << "\n";
}

}  // namespace zelstat
