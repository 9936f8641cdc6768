#include "stats/game_analysis.h"

#include "base/text_ops.h"
#include "extract/game_rule.h"
#include "server/number_text.h"

namespace zelstat {

namespace {

// The text from index `from` to the first blank at index `search` or later
// (or to the end of the line).
std::string_view UpToBlank(std::string_view line, size_t from, size_t search) {
  if (from >= line.size()) return {};
  const size_t blank = line.find(' ', search);
  return blank == std::string_view::npos ? line.substr(from) : line.substr(from, blank - from);
}

}  // namespace

// The kinds of line are the game rule's (extract/game_rule.h).
bool IsShutdownLine(std::string_view line) { return KindsOf(line) & kShutdownLine; }
bool IsScoreLine(std::string_view line) { return KindsOf(line) & kScoreLine; }

namespace {

void StripColourCodesInto(std::string_view raw, std::string& name) {
  name.clear();
  for (size_t p = 0; p < raw.size(); ++p) {
    if (raw[p] == '^') p += 2;
    if (p < raw.size()) name += raw[p];
  }
}

}  // namespace

bool ParseScoreLine(std::string_view line, std::string_view& slot, std::string& name,
                    float& score) {
  const size_t marker = line.find("t: ", 2);
  if (marker == std::string_view::npos) return false;
  const size_t slot_start = marker + 3;
  slot = UpToBlank(line, slot_start, slot_start);
  const size_t blank = slot_start + slot.size();  // the blank after the slot, or the end
  if (blank + 1 < line.size())
    StripColourCodesInto(line.substr(blank + 1), name);
  else
    name.clear();
  score = ToSingle(ReadNumber(Columns(line, 14, 19), kCompletedGames), kCompletedGames);
  return true;
}

std::string_view UserinfoSlot(std::string_view line) { return UpToBlank(line, 30, 31); }

int UserinfoTeam(std::string_view line) {
  // Start positions 1 to M - 8 are examined; the rightmost match decides.
  for (size_t q = line.size() >= 9 ? line.size() - 8 : 0; q-- > 0;) {
    if (line[q] != 'm' || line.compare(q, 5, "multi") != 0) continue;
    if (line[q + 5] == '/') return kAllies;
    if (line[q + 5] == '_') return kAxis;
  }
  return kNoTeam;
}

namespace {

// The team field of a userinfo line by the userinfo rule. The line's info
// text follows its slot and a blank: "key\value" pairs joined by "\", such
// as "n\Bob\t\1\r\2". The "t" field counts only when a "\" ends its value
// within the line: one that runs to the line's end may have been cut.
TeamFinding TeamField(std::string_view line) {
  const std::string_view slot = UserinfoSlot(line);
  size_t at = 30 + slot.size() + 1;
  if (at >= line.size()) return {kNoTeam, TeamMiss::kNoTeamField};
  std::string_view info = line.substr(at);
  if (!info.empty() && info[0] == '\\') info.remove_prefix(1);
  const bool maybe_cut = line.size() >= kCaptureLength;
  for (;;) {
    const size_t key_end = info.find('\\');
    if (key_end == std::string_view::npos)
      return {kNoTeam, maybe_cut ? TeamMiss::kTeamFieldCut : TeamMiss::kNoTeamField};
    const std::string_view key = info.substr(0, key_end);
    info.remove_prefix(key_end + 1);
    const size_t value_end = info.find('\\');
    if (key == "t") {
      if (value_end == std::string_view::npos && maybe_cut)
        return {kNoTeam, TeamMiss::kTeamFieldCut};
      const std::string_view value = info.substr(0, value_end);
      // Blue is Allies, red is Axis.
      if (value == "2") return {kAllies, TeamMiss::kFound};
      if (value == "1") return {kAxis, TeamMiss::kFound};
      return {kNoTeam, TeamMiss::kOtherTeamValue};
    }
    if (value_end == std::string_view::npos)
      return {kNoTeam, maybe_cut ? TeamMiss::kTeamFieldCut : TeamMiss::kNoTeamField};
    info.remove_prefix(value_end + 1);
  }
}

}  // namespace

TeamFinding FindTeam(std::string_view line, TeamRule rule) {
  if (rule == TeamRule::kUserinfo) return TeamField(line);
  const int team = UserinfoTeam(line);
  if (team != kNoTeam) return {team, TeamMiss::kFound};
  // Why there is none, for the run's note: the line names the team in its
  // t\ field instead; or it was cut at the capture's 75 characters after a
  // name so long that the model, which comes after the name and the team
  // field, cannot be in the kept part; or the line has no model.
  if (TeamField(line).team != kNoTeam) return {kNoTeam, TeamMiss::kNoModelButTeamField};
  if (line.size() >= kCaptureLength) {
    const std::string_view slot = UserinfoSlot(line);
    const size_t info = 30 + slot.size() + 1;
    if (info < line.size() && line.compare(info, 2, "n\\") == 0) {
      const size_t name_end = line.find('\\', info + 2);
      if (name_end == std::string_view::npos || name_end - (info + 2) >= kLongName)
        return {kNoTeam, TeamMiss::kModelCut};
    }
  }
  return {kNoTeam, TeamMiss::kNoModel};
}

GameResult ParseResultLine(std::string_view line) {
  GameResult result;
  result.axis = ToSingle(ReadNumber(UpToBlank(line, 11, 12), kCompletedGames), kCompletedGames);
  const size_t colon = line.rfind(':');
  result.allies = ToSingle(ReadNumber(line.substr(colon + 1), kCompletedGames), kCompletedGames);
  return result;
}

void GameAnalyser::Line(std::string_view line) {
  const std::uint8_t kinds = KindsOf(line);
  if (kinds & kShutdownLine) {
    AnalyseGame();
  } else if (kinds & kScoreLine) {
    if (replay_needed_) return;
    if (score_bytes_.size() + line.size() > held_score_bytes_) {
      if (!replay_) throw GameTooLargeToHold();
      replay_needed_ = true;
      std::string().swap(score_bytes_);
      std::vector<Piece>().swap(score_lines_);
      return;
    }
    score_lines_.push_back(
        {static_cast<std::uint32_t>(score_bytes_.size()), static_cast<std::uint32_t>(line.size())});
    score_bytes_.append(line);
  } else if (kinds & kUserinfoLine) {
    const std::string_view slot = UserinfoSlot(line);
    const TeamFinding team = FindTeam(line, team_rule_);
    for (SlotTeam& known : team_by_slot_) {
      if (std::string_view(slot_bytes_.data() + known.slot.at, known.slot.size) == slot) {
        known.team = team;
        return;
      }
    }
    team_by_slot_.push_back(
        {{static_cast<std::uint32_t>(slot_bytes_.size()), static_cast<std::uint32_t>(slot.size())},
         team});
    slot_bytes_.append(slot);
  } else if (kinds & kResultLine) {
    if (result_error_) return;  // the run stops at the earlier line
    try {
      result_ = ParseResultLine(line);
    } catch (const RunError& error) {
      // Not swallowed: raised again when the game's first score line needs
      // the result, as reading the result lines there would.
      result_error_ = error;
    }
  }
}

void GameAnalyser::RecordScoreLine(std::string_view line, GameResult& result) {
  std::string_view slot;
  // No client slot on the line: nobody to credit.
  if (!ParseScoreLine(line, slot, game_.name, game_.score)) return;
  game_.team = kNoTeam;
  game_.team_miss = TeamMiss::kNoUserinfo;
  for (const SlotTeam& known : team_by_slot_) {
    if (std::string_view(slot_bytes_.data() + known.slot.at, known.slot.size) == slot) {
      game_.team = known.team.team;
      game_.team_miss = known.team.miss;
      break;
    }
  }
  if (result_error_) throw *result_error_;
  result = result_;
  game_.allies_score = result.allies;
  game_.axis_score = result.axis;
  notes_.Count(game_);
  const RecordedGame recorded = database_.RecordPlayerGame(game_);
  if (observer_ != nullptr) observer_->ScoreLineRecorded(line, slot, game_, recorded);
}

void ScoreLineNotes::Count(const PlayerGame& game) {
  ++lines;
  if (game.team != kNoTeam) return;
  ++without_team;
  ++without_team_for[static_cast<int>(game.team_miss)];
  players_without_team.insert(game.name);
}

void GameAnalyser::AnalyseGame() {
  database_.CountGame();
  GameResult result;  // what the last analysed score line found
  if (replay_needed_) {
    replay_([&](std::string_view line) {
      if (IsScoreLine(line)) RecordScoreLine(line, result);
    });
    replay_needed_ = false;
  } else {
    for (const Piece& piece : score_lines_)
      RecordScoreLine(std::string_view(score_bytes_.data() + piece.at, piece.size), result);
  }
  database_.AddGameScores(result.allies, result.axis);
  if (observer_ != nullptr) observer_->GameAnalysed(result.allies, result.axis);
  score_bytes_.clear();
  score_lines_.clear();
  slot_bytes_.clear();
  team_by_slot_.clear();
  result_ = GameResult{};
  result_error_.reset();
}

}  // namespace zelstat
