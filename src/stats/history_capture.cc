#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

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
constexpr long kWorldSlot = 1022;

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

SlotKills& KillsOf(GameFacts& game, long slot) {
  for (SlotKills& kills : game.kills)
    if (kills.slot == slot) return kills;
  SlotKills& kills = game.kills.emplace_back();
  kills.slot = slot;
  return kills;
}

}  // namespace

// The lines told are queued in items of about this many bytes (or up to a
// game's end).
constexpr size_t kLinesItemBytes = size_t{1} << 20;

HistoryCapture::HistoryCapture(GameHistory& history, CompletedGameListener* next)
    : history_(history), next_(next) {
  reader_ = std::thread([this] { Read(); });
}

HistoryCapture::~HistoryCapture() {
  queued_.Fail();
  if (reader_.joinable()) reader_.join();
}

void HistoryCapture::GameCompleted(MarkedGame&& game) {
  if (next_ != nullptr) next_->GameCompleted(std::move(game));
}

void HistoryCapture::AllHandedOver() {
  // The lines after the last game's end belong to no game counted; the
  // facts of every game are handed on before this returns.
  queued_.Close();
  if (reader_.joinable()) reader_.join();
  if (next_ != nullptr) next_->AllHandedOver();
}

void HistoryCapture::LogLines(std::string_view lines) {
  lines_.append(lines);
  if (lines_.size() >= kLinesItemBytes) {
    const size_t bytes = lines_.size();
    queued_.Push({std::move(lines_), std::nullopt}, bytes);
    lines_ = std::string();
  }
}

void HistoryCapture::GameCounted(const LogPrefix& end) {
  const size_t bytes = lines_.size();
  queued_.Push({std::move(lines_), end}, bytes);
  lines_ = std::string();
}

void HistoryCapture::Read() {
  std::deque<Lines> taken;
  while (queued_.TakeAll(taken)) {
    for (Lines& item : taken) {
      const char* at = item.bytes.data();
      const char* const end = at + item.bytes.size();
      while (at < end) {
        const char* lf =
            static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
        const char* next = lf == nullptr ? end : lf + 1;
        // Most lines are none of the three kinds: the first byte after the
        // time fields decides, before the line is looked at closer.
        const char* event = at;
        while (event < next && (*event == ' ' || IsClockByte(*event))) ++event;
        if (event < next && (*event == 'K' || *event == 'I' || *event == 'S'))
          Line(std::string_view(at, static_cast<size_t>(next - at)));
        at = next;
      }
      queued_.Release(item.bytes.size());
      if (item.end) {
        open_.end = *item.end;
        history_.TakeFacts(std::move(open_));
        open_ = GameFacts();
      }
    }
    taken.clear();
  }
}

void HistoryCapture::Line(std::string_view line) {
  const TimedLine timed = SplitTime(line);
  const std::string_view rest = timed.rest;
  if (StartsWith(rest, "Kill:")) {
    std::string_view fields = rest.substr(5);
    const std::optional<long> killer = TakeNumber(fields);
    const std::optional<long> victim = TakeNumber(fields);
    const std::optional<long> weapon = TakeNumber(fields);
    if (!killer || !victim || !weapon || !StartsWith(fields, ":")) return;
    const long victim_slot = *victim;
    if (*killer == kWorldSlot) {
      ++KillsOf(open_, victim_slot).world_deaths;
    } else if (*killer == *victim) {
      ++KillsOf(open_, victim_slot).suicides;
    } else {
      ++KillsOf(open_, victim_slot).deaths;
      SlotKills& by = KillsOf(open_, *killer);
      ++by.kills;
      auto found = std::find_if(by.weapons.begin(), by.weapons.end(),
                                [&](const SlotKills::Weapon& w) { return w.number == *weapon; });
      if (found == by.weapons.end()) {
        by.weapons.push_back({*weapon, {}, 0});
        found = by.weapons.end() - 1;
      }
      if (found->name.empty()) {
        const size_t by_at = fields.rfind(" by ");
        if (by_at != std::string_view::npos) found->name = std::string(fields.substr(by_at + 4));
      }
      ++found->kills;
    }
  } else if (StartsWith(rest, "InitGame:")) {
    // A start line opens a game: what came before it belongs to none.
    open_ = GameFacts();
    const std::string_view info = rest.substr(9);
    open_.map = InfoValue(info, "mapname");
    open_.game_type = InfoValue(info, "g_gametype");
    open_.server = InfoValue(info, "sv_hostname");
    open_.start_clock = timed.clock;
  } else if (StartsWith(rest, "Shutdown")) {
    open_.end_clock = timed.clock;
  }
}

void HistoryCapture::Restart() {
  game_ = AnalysedGame();
  history_.RestartAnalysis();
}

void HistoryCapture::ScoreLineRecorded(std::string_view line, std::string_view slot,
                                       const PlayerGame& game, const RecordedGame& recorded) {
  HistoryPlayer player;
  player.name = game.name;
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
