#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "stats/history.h"

namespace zelstat {

std::optional<long> TakeDigits(std::string_view& text) {
  size_t n = 0;
  long value = 0;
  while (n < text.size() && n < 9 && text[n] >= '0' && text[n] <= '9')
    value = value * 10 + (text[n++] - '0');
  if (n == 0) return std::nullopt;
  text.remove_prefix(n);
  return value;
}

namespace {

// The slot of the world as the killer of a Kill: line.
constexpr std::int32_t kWorldSlot = 1022;

bool IsClockByte(char c) {
  return (c >= '0' && c <= '9') || c == ':' || c == '[' || c == ']' || c == '-' || c == '.';
}

// The seconds of a clock field ("12:34", "[19:16:15]").
std::optional<long> ClockSeconds(std::string_view token) {
  long seconds = 0;
  long part = -1;
  bool colon = false;
  for (const char c : token) {
    if (c >= '0' && c <= '9') {
      part = (part < 0 ? 0 : part * 10) + (c - '0');
      if (part > 1000000) return std::nullopt;
    } else if (c == ':') {
      if (part < 0) return std::nullopt;
      seconds = seconds * 60 + part;
      part = -1;
      colon = true;
    } else if (c != '[' && c != ']') {
      return std::nullopt;
    }
  }
  if (!colon || part < 0) return std::nullopt;
  return seconds * 60 + part;
}

// A line's leading time fields taken off: its clock (the last field that
// reads as one) and the rest.
struct TimedLine {
  std::optional<long> clock;
  std::string_view rest;
};

TimedLine SplitTime(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  TimedLine timed;
  size_t at = 0;
  for (;;) {
    while (at < line.size() && line[at] == ' ') ++at;
    size_t end = at;
    while (end < line.size() && IsClockByte(line[end])) ++end;
    if (end == at || (end < line.size() && line[end] != ' ')) break;
    if (const std::optional<long> clock = ClockSeconds(line.substr(at, end - at)))
      timed.clock = clock;
    at = end;
  }
  timed.rest = line.substr(at);
  return timed;
}

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// A whole number at the front of `text` (after blanks), taken off it.
std::optional<long> TakeNumber(std::string_view& text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return TakeDigits(text);
}

// The value of `key` in a start line's "\key\value" fields.
std::string InfoValue(std::string_view info, std::string_view key) {
  size_t at = 0;
  while (at < info.size()) {
    const size_t open = info.find('\\', at);
    if (open == std::string_view::npos) break;
    const size_t key_end = info.find('\\', open + 1);
    if (key_end == std::string_view::npos) break;
    size_t value_end = info.find('\\', key_end + 1);
    if (value_end == std::string_view::npos) value_end = info.size();
    if (info.substr(open + 1, key_end - open - 1) == key)
      return std::string(info.substr(key_end + 1, value_end - key_end - 1));
    at = value_end;
  }
  return {};
}

// What one part of a piece's lines gives: the lines up to and with a
// shutdown line (a game completes only at one), or those after the last.
struct LinesPart {
  std::uint32_t end = 0;   // where it ends in the piece's lines
  bool started = false;    // a start line opened a game in it: `facts` are that game's so far
  bool shut_down = false;  // a shutdown line came after its last start line
  GameFacts facts;  // what its lines after its last start line give (all of them without one)
};

class PieceFacts : public LinesReading {
 public:
  std::vector<LinesPart> parts;
};

// Reads the lines of one part into its facts. The slots a game's Kill:
// lines name are few: each is found through a table by its number.
class PartReader {
 public:
  explicit PartReader(LinesPart& part) : part_(part) { Forget(); }

  void Line(std::string_view line) {
    const TimedLine timed = SplitTime(line);
    const std::string_view rest = timed.rest;
    if (StartsWith(rest, "Kill:")) {
      Kill(rest.substr(5));
    } else if (StartsWith(rest, "InitGame:")) {
      // A start line opens a game: what came before it belongs to none.
      part_.facts = GameFacts();
      part_.started = true;
      part_.shut_down = false;
      Forget();
      const std::string_view info = rest.substr(9);
      part_.facts.map = InfoValue(info, "mapname");
      part_.facts.game_type = InfoValue(info, "g_gametype");
      part_.facts.server = InfoValue(info, "sv_hostname");
      part_.facts.start_clock = timed.clock;
    } else if (StartsWith(rest, "Shutdown")) {
      part_.facts.end_clock = timed.clock;
      part_.shut_down = true;
    }
  }

 private:
  static constexpr std::int32_t kTableSlots = 64;

  void Forget() { slot_at_.fill(-1); }

  SlotKills& KillsOf(std::int32_t slot) {
    std::vector<SlotKills>& kills = part_.facts.kills;
    if (slot >= 0 && slot < kTableSlots) {
      int& at = slot_at_[static_cast<size_t>(slot)];
      if (at < 0) {
        at = static_cast<int>(kills.size());
        kills.push_back({slot, 0, 0, 0, 0});
      }
      return kills[static_cast<size_t>(at)];
    }
    for (SlotKills& slot_kills : kills)
      if (slot_kills.slot == slot) return slot_kills;
    kills.push_back({slot, 0, 0, 0, 0});
    return kills.back();
  }

  void Kill(std::string_view fields) {
    const std::optional<long> read_killer = TakeNumber(fields);
    const std::optional<long> read_victim = TakeNumber(fields);
    const std::optional<long> read_weapon = TakeNumber(fields);
    if (!read_killer || !read_victim || !read_weapon || !StartsWith(fields, ":")) return;
    // (Numbers of at most 9 digits.)
    const auto killer = static_cast<std::int32_t>(*read_killer);
    const auto victim = static_cast<std::int32_t>(*read_victim);
    const auto weapon = static_cast<std::int32_t>(*read_weapon);
    if (killer == kWorldSlot) {
      ++KillsOf(victim).world_deaths;
      return;
    }
    if (killer == victim) {
      ++KillsOf(victim).suicides;
      return;
    }
    ++KillsOf(victim).deaths;
    ++KillsOf(killer).kills;
    std::vector<WeaponKills>& weapons = part_.facts.weapons;
    // A killer mostly goes on with the weapon he used last.
    auto found = std::find_if(weapons.rbegin(), weapons.rend(), [&](const WeaponKills& w) {
      return w.slot == killer && w.number == weapon;
    });
    if (found == weapons.rend())
      weapons.push_back({killer, weapon, 1});
    else
      ++found->kills;
    std::vector<WeaponName>& names = part_.facts.weapon_names;
    if (std::none_of(names.begin(), names.end(),
                     [&](const WeaponName& named) { return named.number == weapon; })) {
      const size_t by_at = fields.rfind(" by ");
      if (by_at != std::string_view::npos)
        names.push_back({weapon, std::string(fields.substr(by_at + 4))});
    }
  }

  LinesPart& part_;
  std::array<int, kTableSlots> slot_at_;
};

// Adds what a part's lines give to the game they go on.
void AddTo(GameFacts& game, GameFacts&& more) {
  for (const SlotKills& kills : more.kills) {
    auto found = std::find_if(game.kills.begin(), game.kills.end(),
                              [&](const SlotKills& k) { return k.slot == kills.slot; });
    if (found == game.kills.end()) {
      game.kills.push_back(kills);
      continue;
    }
    found->kills += kills.kills;
    found->deaths += kills.deaths;
    found->suicides += kills.suicides;
    found->world_deaths += kills.world_deaths;
  }
  for (const WeaponKills& kills : more.weapons) {
    auto found = std::find_if(game.weapons.begin(), game.weapons.end(), [&](const WeaponKills& w) {
      return w.slot == kills.slot && w.number == kills.number;
    });
    if (found == game.weapons.end())
      game.weapons.push_back(kills);
    else
      found->kills += kills.kills;
  }
  for (WeaponName& named : more.weapon_names)
    if (std::none_of(game.weapon_names.begin(), game.weapon_names.end(),
                     [&](const WeaponName& n) { return n.number == named.number; }))
      game.weapon_names.push_back(std::move(named));
}

}  // namespace

HistoryCapture::HistoryCapture(GameHistory& history, CompletedGameListener* next)
    : history_(history), next_(next) {}

void HistoryCapture::GameCompleted(MarkedGame&& game) {
  if (next_ != nullptr) next_->GameCompleted(std::move(game));
}

void HistoryCapture::AllHandedOver() {
  // The facts of every game were handed on as its end was read; the lines
  // after the last game's end belong to no game counted.
  if (next_ != nullptr) next_->AllHandedOver();
}

std::unique_ptr<LinesReading> HistoryCapture::ReadLines(
    std::string_view lines, const std::vector<std::uint32_t>& shutdown_ends) const {
  auto facts = std::make_unique<PieceFacts>();
  const char* const base = lines.data();
  const char* at = base;
  const char* const end = base + lines.size();
  auto shutdown = shutdown_ends.begin();
  while (at < end) {
    LinesPart& part = facts->parts.emplace_back();
    PartReader reader(part);
    const char* const part_end = shutdown == shutdown_ends.end() ? end : base + *shutdown++;
    while (at < part_end) {
      const char* lf =
          static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(part_end - at)));
      const char* next = lf == nullptr ? part_end : lf + 1;
      // Most lines are none of the three kinds: the first byte after the
      // time fields decides, before the line is looked at closer.
      const char* event = at;
      while (event < next && (*event == ' ' || IsClockByte(*event))) ++event;
      if (event < next && (*event == 'K' || *event == 'I' || *event == 'S'))
        reader.Line(std::string_view(at, static_cast<size_t>(next - at)));
      at = next;
    }
    part.end = static_cast<std::uint32_t>(part_end - base);
  }
  return facts;
}

void HistoryCapture::LinesRead(std::unique_ptr<LinesReading> reading,
                               const std::vector<GameEnd>& ends) {
  auto* facts = static_cast<PieceFacts*>(reading.get());
  auto game_end = ends.begin();
  for (LinesPart& part : facts->parts) {
    if (part.started) {
      open_ = std::move(part.facts);
    } else {
      if (part.shut_down) open_.end_clock = part.facts.end_clock;
      AddTo(open_, std::move(part.facts));
    }
    if (game_end != ends.end() && game_end->at == part.end) {
      open_.end = game_end->end;
      history_.TakeFacts(std::move(open_));
      open_ = GameFacts();
      ++game_end;
    }
  }
  // (A game completes only at a shutdown line: never seen.)
  if (game_end != ends.end())
    throw Refusal(std::string(kHistoryFile) + " could not follow the games!",
                  "a game ended where its lines read had no shutdown line, so " +
                      std::string(kHistoryFile) + " was left as it was; nothing was changed");
}

void HistoryCapture::Deferred() { history_.AnalysisDeferred(); }

void HistoryCapture::Restart() {
  game_ = AnalysedGame();
  history_.RestartAnalysis();
}

void HistoryCapture::ScoreLineRecorded(std::string_view line, std::string_view slot,
                                       const PlayerGame& game, const RecordedGame& recorded) {
  HistoryPlayer player;
  const auto [named, first] =
      name_numbers_.try_emplace(game.name, static_cast<std::uint32_t>(name_numbers_.size()));
  player.name_number = named->second;
  if (first) player.name = game.name;
  player.slot = std::string(slot);
  player.team = game.team;
  player.score = game.score;
  player.recorded = recorded;
  const size_t ping = line.find("ping:");
  if (ping != std::string_view::npos) {
    std::string_view after = line.substr(ping + 5);
    if (const std::optional<long> value = TakeNumber(after)) player.ping = value;
  }
  game_.players.push_back(std::move(player));
}

void HistoryCapture::GameAnalysed(float allies, float axis) {
  game_.allies = allies;
  game_.axis = axis;
  history_.TakeAnalysed(std::move(game_));
  game_ = AnalysedGame();
}

}  // namespace zelstat
