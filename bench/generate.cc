// Benchmark data generator: writes a server directory as a busy server would
// leave it for zelstat: the log ZEL.LOG made of complete games with a few
// broken-off ones and lines between games, an existing player database
// (GAME.DAT and 1.DAT ... N.DAT) and the page templates.
//
// Everything is drawn from a seeded generator of our own, so the same
// arguments give the same bytes on every machine. The log depends only on
// --seed, --pool and --log-mb, never on --players, so one log can be run
// against databases of different sizes.
//
// The names of the pool and of the database come from one list: database
// record r holds one of the first --players names of that list (shuffled),
// and the log draws its players from the first --pool names, the low ones
// far more often than the high ones (regulars play most). So with a database
// as large as most of the pool, most score lines update an existing record.
//
// Built by the CMake project with -DZELSTAT_BENCH=ON (bench/run.py does that).
// Usage: generate --out DIR [--what all|log|db] [--log-mb N] [--players N]
//                 [--pool N] [--seed N] [--templates DIR]
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

// ---------------------------------------------------------------- random

// xoshiro256** seeded through splitmix64: fixed, portable, fast.
class Random {
 public:
  Random(std::uint64_t seed, std::uint64_t stream) {
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ULL ^ (stream + 0x632BE59BD9B4E019ULL);
    for (std::uint64_t& word : s_) {
      x += 0x9E3779B97F4A7C15ULL;
      std::uint64_t z = x;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
      word = z ^ (z >> 31);
    }
  }

  std::uint64_t Next() {
    const std::uint64_t result = Rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return result;
  }

  // 0 to n - 1 (n > 0).
  std::uint32_t Below(std::uint32_t n) {
    return static_cast<std::uint32_t>(((Next() >> 32) * n) >> 32);
  }
  // lo to hi, both included.
  int Between(int lo, int hi) {
    return lo + static_cast<int>(Below(static_cast<std::uint32_t>(hi - lo + 1)));
  }
  // True with a chance of `percent` in 100.
  bool Chance(std::uint32_t percent) { return Below(100) < percent; }
  // 0 to n - 1, low values far more likely: n * u^2 for a uniform u.
  std::uint32_t Skewed(std::uint32_t n) {
    const std::uint64_t u = Next() >> 32;
    const std::uint64_t square = (u * u) >> 32;
    return static_cast<std::uint32_t>((square * n) >> 32);
  }

 private:
  static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t s_[4];
};

// Separate streams, so that the log and the database do not depend on each
// other's size.
constexpr std::uint64_t kNamesStream = 1;
constexpr std::uint64_t kLogStream = 2;
constexpr std::uint64_t kDatabaseStream = 3;
constexpr std::uint64_t kVariantsStream = 4;

// ---------------------------------------------------------------- output

[[noreturn]] void Fail(const std::string& what) {
  std::cerr << "generate: " << what << ": " << std::strerror(errno) << "\n";
  std::exit(1);
}

// A file written through a large buffer.
class Output {
 public:
  explicit Output(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "wb")) {
    if (file_ == nullptr) Fail(path);
    buffer_.reserve(kBufferSize + 4096);
  }
  ~Output() { Close(); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  std::string& buffer() { return buffer_; }
  std::uint64_t written() const { return written_ + buffer_.size(); }
  void MaybeFlush() {
    if (buffer_.size() >= kBufferSize) Flush();
  }
  void Close() {
    if (file_ == nullptr) return;
    Flush();
    if (std::fclose(file_) != 0) Fail(path_);
    file_ = nullptr;
  }

 private:
  static constexpr size_t kBufferSize = size_t{8} << 20;
  void Flush() {
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
      Fail(path_);
    written_ += buffer_.size();
    buffer_.clear();
  }

  std::string path_;
  std::FILE* file_;
  std::string buffer_;
  std::uint64_t written_ = 0;
};

void AppendInt(std::string& out, long long value) {
  char digits[24];
  int n = 0;
  const bool negative = value < 0;
  unsigned long long v = negative ? 0ULL - static_cast<unsigned long long>(value)
                                  : static_cast<unsigned long long>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (negative) out += '-';
  while (n > 0) out += digits[--n];
}

// The game clock of a log line: minutes right-aligned in three columns, a
// colon, two digits of seconds and a blank, so the event starts at column 8.
void AppendClock(std::string& out, int seconds) {
  const int minutes = seconds / 60;
  const int rest = seconds % 60;
  char field[8] = {' ', ' ', ' ', ':', '0', '0', ' ', '\0'};
  int m = minutes % 1000;
  field[2] = static_cast<char>('0' + m % 10);
  if (m >= 10) field[1] = static_cast<char>('0' + (m / 10) % 10);
  if (m >= 100) field[0] = static_cast<char>('0' + m / 100);
  field[4] = static_cast<char>('0' + rest / 10);
  field[5] = static_cast<char>('0' + rest % 10);
  out.append(field, 7);
}

// ---------------------------------------------------------------- names

// Consonant-vowel syllables: every one two letters long, so a run of them
// reads back one way only and the name cores are all different.
constexpr char kConsonants[] = "bdfgklmnprstvzhj";
constexpr char kVowels[] = "aeio";
constexpr int kSyllables = 64;

// The player-name core of list entry i: two syllables for the first 4096
// entries, three for the next 262144, four after that.
std::string NameCore(std::uint32_t i) {
  int count = 2;
  std::uint64_t span = 64 * 64;
  std::uint64_t rest = i;
  while (rest >= span) {
    rest -= span;
    span *= kSyllables;
    ++count;
  }
  std::string core;
  for (int k = 0; k < count; ++k) {
    const int s = static_cast<int>(rest % kSyllables);
    rest /= kSyllables;
    core += kConsonants[s / 4];
    core += kVowels[s % 4];
  }
  return core;
}

// Colour codes removed the way zelstat removes them: a "^" and the
// character after it are dropped, the character after those two is kept.
std::string StripColourCodes(std::string_view raw) {
  std::string name;
  for (size_t p = 0; p < raw.size(); ++p) {
    if (raw[p] == '^') p += 2;
    if (p < raw.size()) name += raw[p];
  }
  return name;
}

struct Player {
  std::string raw;    // as the server writes it, colour codes included
  std::string plain;  // as the database holds it
};

// The longest raw name: with a two-digit client slot the model text of the
// userinfo line then ends by column 67, which zelstat still examines.
constexpr size_t kMaxRawName = 16;

std::vector<Player> MakeNames(std::uint32_t count, std::uint64_t seed) {
  Random random(seed, kNamesStream);
  static const char* const kPrefixes[] = {"xX_", "Sgt", "Pvt", "Lt", "Dr", "Mr"};
  static const char* const kSuffixes[] = {"_Xx", "er", "ix", "oz", "us"};
  std::vector<Player> names;
  names.reserve(count);
  std::unordered_set<std::string> seen;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string core = NameCore(i);
    // Letter case and decorations; the core stays readable in every form.
    switch (random.Below(4)) {
      case 0:
        core[0] = static_cast<char>(core[0] - 'a' + 'A');
        break;
      case 1:
        for (char& c : core) c = static_cast<char>(c - 'a' + 'A');
        break;
      case 2:
        core[0] = static_cast<char>(core[0] - 'a' + 'A');
        core[core.size() / 2] = static_cast<char>(core[core.size() / 2] - 'a' + 'A');
        break;
      default:
        break;
    }
    std::string plain = core;
    const std::uint32_t decoration = random.Below(100);
    if (decoration < 15)
      plain = std::string(kPrefixes[random.Below(6)]) + "." + core;
    else if (decoration < 30) {
      plain += '_';
      AppendInt(plain, random.Below(100));
    } else if (decoration < 40)
      plain += kSuffixes[random.Below(5)];
    if (decoration >= 15 && decoration < 20 && plain.size() + 4 <= 12) plain = "xX_" + plain;
    // Colour codes: none, one in front, one in front and one inside, or a
    // reset at the end.
    std::string raw = plain;
    const std::uint32_t colour = random.Below(100);
    auto code = [&]() { return std::string("^") + static_cast<char>('0' + random.Below(10)); };
    if (colour < 30) {
      raw = code() + plain;
    } else if (colour < 45) {
      const size_t middle = 1 + random.Below(static_cast<std::uint32_t>(plain.size() - 1));
      raw = code() + plain.substr(0, middle) + code() + plain.substr(middle);
    } else if (colour < 50) {
      raw = plain + "^7";
    }
    if (raw.size() > kMaxRawName) raw = plain;
    if (raw.size() > kMaxRawName || StripColourCodes(raw) != plain || !seen.insert(plain).second) {
      std::cerr << "generate: internal error: name " << i << " (" << plain << ")\n";
      std::exit(1);
    }
    names.push_back({raw, plain});
  }
  return names;
}

// ---------------------------------------------------------------- log

constexpr const char* kWeapons[] = {
    "MOD_KNIFE",         "MOD_SLING",        "MOD_CLUB",           "MOD_PUMP",
    "MOD_REPEATER",      "MOD_DART",         "MOD_MUSKET",         "MOD_SNIPERRIFLE",
    "MOD_BOWGUN",        "MOD_GRENADE",      "MOD_GRENADE_SPLASH", "MOD_MORTAR_SHOT",
    "MOD_ROCKET_SPLASH", "MOD_FLAMETHROWER", "MOD_STORM",          "MOD_DYNAMITE",
    "MOD_AIRSTRIKE",     "MOD_ARTILLERY",    "MOD_MACHINEGUN"};
constexpr const char* kWorldDeaths[] = {"MOD_FALLING", "MOD_TRIGGER_HURT", "MOD_CRUSH", "MOD_WATER",
                                        "MOD_SUICIDE"};
constexpr const char* kItems[] = {
    "weapon_knife",      "weapon_sling",       "weapon_club",     "weapon_pump",
    "weapon_repeater",   "weapon_dart",        "weapon_musket",   "weapon_bowgun",
    "weapon_grenade",    "weapon_mortar_shot", "weapon_storm",    "weapon_flamethrower",
    "weapon_smg",        "weapon_rifle",       "item_health",     "item_health_large",
    "item_health_small", "item_armor_shard",   "item_armor_body", "ammo_smg",
    "ammo_rifle",        "ammo_grenades",      "ammo_cell",       "team_CTF_redflag",
    "team_CTF_blueflag", "item_treasure"};
constexpr const char* kChat[] = {
    "gg",
    "lol",
    "nice shot",
    "medic!",
    "need ammo",
    "cover me",
    "incoming!",
    "who has the docs?",
    "push the north gate",
    "rush them now",
    "defend the radar",
    "sry",
    "thx",
    "np",
    "wtf was that",
    "lag...",
    "haha",
    "brb",
    "ok",
    "follow me to the bunker, they are camping at the second flag",
    "somebody plant the dynamite at the main entrance before the timer runs out please",
    "engineer needed at the tank, it is stuck at the bridge again and we lose time",
    "can we switch teams, the allies have all the good players tonight and it is no fun",
    "anyone up for a clan match on sunday evening? we need two more for the ladder",
    "stop spawn killing",
    "axis win again",
    "allies rule",
    "map vote next?",
    "rofl",
    "where is the medic when you need one",
    "ammo pack please",
    "good game all"};
constexpr const char* kMaps[] = {"zs_shore",     "zs_orchard",     "zs_mill",    "zs_quarry",
                                 "zs_wharf",     "zs_brickfields", "zs_meadows", "zs_bog",
                                 "zs_fen",       "zs_weir",        "zs_granary", "zs_kiln",
                                 "zs_riverbend", "zs_lagoon2",     "zs_cinder",  "zs_millstreams"};
constexpr const char* kHosts[] = {"^1Allied ^7Front ^4Public", "Dockside Nights",
                                  "^3[WWII] ^7Frag Zone",      "Eastern Front Veterans",
                                  "^2Rifle ^7Club ^2Europe",   "Midnight Ops 24/7",
                                  "Riverbend Landing",         "^5Bunker^7Busters"};

template <size_t N>
const char* Pick(Random& random, const char* const (&list)[N]) {
  return list[random.Below(static_cast<std::uint32_t>(N))];
}

// InitGame lines as servers write them: 700 to 1000 characters of
// server settings. A fixed set of variants, picked per game.
std::vector<std::string> MakeInitGameLines(std::uint64_t seed) {
  Random random(seed, kVariantsStream);
  std::vector<std::string> lines;
  for (int v = 0; v < 64; ++v) {
    std::string line = "InitGame: ";
    auto cvar = [&](const std::string& key, const std::string& value) {
      line += '\\';
      line += key;
      line += '\\';
      line += value;
    };
    cvar("sv_hostname", Pick(random, kHosts));
    cvar("g_gametype", std::to_string(random.Between(5, 7)));
    cvar("mapname", Pick(random, kMaps));
    cvar("sv_maxclients", "32");
    cvar("sv_privateClients", std::to_string(random.Between(0, 4)));
    cvar("sv_maxRate", std::to_string(random.Between(0, 3) * 5000));
    cvar("sv_minPing", "0");
    cvar("sv_maxPing", std::to_string(random.Between(2, 8) * 100));
    cvar("sv_floodProtect", "1");
    cvar("sv_allowDownload", std::to_string(random.Below(2)));
    cvar("dmflags", "0");
    cvar("fraglimit", "0");
    cvar("timelimit", std::to_string(random.Between(10, 30)));
    cvar("g_maxGameClients", "0");
    cvar("g_friendlyFire", std::to_string(random.Below(2)));
    cvar("g_allowVote", "1");
    cvar("g_warmup", std::to_string(random.Between(0, 60)));
    cvar("g_userTimeLimit", "0");
    cvar("g_userAlliedRespawnTime", "0");
    cvar("g_userAxisRespawnTime", "0");
    cvar("g_redlimbotime", std::to_string(random.Between(2, 4) * 10000));
    cvar("g_bluelimbotime", std::to_string(random.Between(2, 4) * 10000));
    cvar("g_medicChargeTime", "45000");
    cvar("g_engineerChargeTime", "30000");
    cvar("g_LTChargeTime", "40000");
    cvar("g_soldierChargeTime", "20000");
    cvar("g_noTeamSwitching", "0");
    cvar("g_minGameClients", "8");
    cvar("g_antilag", "1");
    cvar("version", "Zsrv 1.41 linux-i386 Dec 04 2002");
    cvar("protocol", "60");
    cvar("g_complaintlimit", "3");
    cvar("g_heavyWeaponRestriction", "100");
    cvar("g_teamForceBalance", "1");
    cvar("sv_pure", "1");
    cvar("gamename", "main");
    const int extra = random.Between(0, 12);
    for (int e = 0; e < extra; ++e)
      cvar("sv_extra" + std::to_string(e), std::to_string(random.Between(0, 99999)) + "_" +
                                               std::to_string(random.Between(0, 99999)));
    lines.push_back(line);
  }
  return lines;
}

struct Slot {
  int client;
  const Player* player;
  int team;  // 1 Allies, 2 Axis
  int model;
};

class LogWriter {
 public:
  LogWriter(Output& out, const std::vector<Player>& names, std::uint32_t pool, std::uint64_t seed)
      : out_(out),
        names_(names),
        pool_(pool),
        random_(seed, kLogStream),
        init_lines_(MakeInitGameLines(seed)) {}

  struct Counts {
    std::uint64_t games = 0, broken = 0, lines = 0, score_lines = 0;
  };

  void Write(std::uint64_t target_bytes) {
    Separator(0);
    while (out_.written() < target_bytes) {
      // About one game in forty breaks off: a map change in warmup, a game
      // of free-for-all without team results, or a server that died.
      const std::uint32_t kind = random_.Below(120);
      if (kind == 0)
        BrokenGame(kMapChange);
      else if (kind == 1)
        BrokenGame(kNoResult);
      else if (kind == 2)
        BrokenGame(kServerDied);
      else
        Game();
      BetweenGames();
      out_.MaybeFlush();
    }
  }

  const Counts& counts() const { return counts_; }

 private:
  enum Broken { kMapChange, kNoResult, kServerDied };

  std::string& Line(int seconds) {
    std::string& b = out_.buffer();
    AppendClock(b, seconds);
    ++counts_.lines;
    return b;
  }
  void End() { out_.buffer() += '\n'; }

  void Separator(int seconds) {
    Line(seconds) += "------------------------------------------------------------";
    End();
  }

  void BetweenGames() {
    Separator(clock_);
    clock_ = 0;
    Separator(0);
    if (random_.Chance(20)) {
      const int n = random_.Between(1, 3);
      for (int i = 0; i < n; ++i) {
        std::string& b = Line(0);
        b += "say: ";
        b += names_[random_.Skewed(pool_)].raw;
        b += ": ";
        b += Pick(random_, kChat);
        End();
      }
    }
  }

  void Tick() { clock_ += static_cast<int>(random_.Below(4)); }

  void StartGame(int player_count) {
    clock_ = 0;
    std::string& b = Line(0);
    b += init_lines_[random_.Below(static_cast<std::uint32_t>(init_lines_.size()))];
    End();
    // Distinct client slots and distinct players.
    int clients[32];
    for (int i = 0; i < 32; ++i) clients[i] = i;
    for (int i = 31; i > 0; --i)
      std::swap(clients[i], clients[random_.Below(static_cast<std::uint32_t>(i + 1))]);
    slots_.clear();
    chosen_.clear();
    while (static_cast<int>(slots_.size()) < player_count) {
      const std::uint32_t index = random_.Skewed(pool_);
      if (std::find(chosen_.begin(), chosen_.end(), index) != chosen_.end()) continue;
      chosen_.push_back(index);
      const int team = static_cast<int>(slots_.size() % 2) + 1;
      slots_.push_back({clients[slots_.size()], &names_[index], team, random_.Between(1, 9)});
    }
    for (const Slot& slot : slots_) {
      std::string& c = Line(clock_);
      c += "ClientConnect: ";
      AppendInt(c, slot.client);
      End();
      Userinfo(slot);
      Line(clock_) += "ClientBegin: ";
      AppendInt(out_.buffer(), slot.client);
      End();
      Tick();
    }
  }

  // The line zelstat takes the team from: the model text "multi/" (Allies)
  // or "multi_" (Axis) stands within the first 67 characters.
  void Userinfo(const Slot& slot) {
    std::string& b = Line(clock_);
    b += "ClientUserinfoChanged: ";
    AppendInt(b, slot.client);
    b += " n\\";
    b += slot.player->raw;
    b += "\\t\\";
    AppendInt(b, slot.team);
    const char* model = slot.team == 1 ? "multi/allied_" : "multi_axis_";
    b += "\\model\\";
    b += model;
    AppendInt(b, slot.model);
    b += "\\hmodel\\";
    b += model;
    AppendInt(b, slot.model);
    b += "\\g_redteam\\\\g_blueteam\\\\c1\\4\\c2\\5\\hc\\100\\w\\0\\l\\0\\tt\\0\\tl\\0";
    End();
  }

  void BodyLine() {
    Tick();
    const std::uint32_t what = random_.Below(1000);
    const Slot& a = slots_[random_.Below(static_cast<std::uint32_t>(slots_.size()))];
    if (what < 450) {
      const Slot& v = slots_[random_.Below(static_cast<std::uint32_t>(slots_.size()))];
      std::string& b = Line(clock_);
      b += "Kill: ";
      if (what < 20) {
        b += "1022 ";
        AppendInt(b, v.client);
        b += " 22: <world> killed ";
        b += v.player->raw;
        b += " by ";
        b += Pick(random_, kWorldDeaths);
      } else {
        const std::uint32_t weapon = random_.Below(sizeof kWeapons / sizeof kWeapons[0]);
        AppendInt(b, a.client);
        b += ' ';
        AppendInt(b, v.client);
        b += ' ';
        AppendInt(b, static_cast<long long>(weapon) + 1);
        b += ": ";
        b += a.player->raw;
        b += " killed ";
        b += v.player->raw;
        b += " by ";
        b += kWeapons[weapon];
      }
      End();
    } else if (what < 820) {
      std::string& b = Line(clock_);
      b += "Item: ";
      AppendInt(b, a.client);
      b += ' ';
      b += Pick(random_, kItems);
      End();
    } else if (what < 990) {
      std::string& b = Line(clock_);
      b += what < 920 ? "say: " : "sayteam: ";
      b += a.player->raw;
      b += ": ";
      b += Pick(random_, kChat);
      End();
    } else {
      // A player changes teams: a new userinfo line for the slot.
      Slot& s = slots_[random_.Below(static_cast<std::uint32_t>(slots_.size()))];
      s.team = 3 - s.team;
      Userinfo(s);
    }
  }

  void Body(int lines) {
    for (int i = 0; i < lines; ++i) BodyLine();
  }

  void ScoreLines() {
    std::vector<std::pair<int, const Slot*>> scores;
    for (const Slot& slot : slots_) scores.push_back({random_.Between(-3, 70), &slot});
    std::stable_sort(scores.begin(), scores.end(),
                     [](const auto& x, const auto& y) { return x.first > y.first; });
    for (const auto& [score, slot] : scores) {
      std::string& b = Line(clock_);
      b += "score: ";
      AppendInt(b, score);
      b += "  ping: ";
      AppendInt(b, random_.Between(20, 250));
      b += "  client: ";
      AppendInt(b, slot->client);
      b += ' ';
      b += slot->player->raw;
      End();
      ++counts_.score_lines;
    }
  }

  void Game() {
    StartGame(random_.Between(10, 32));
    // Up to about 990 lines a game, within the 1024 lines zelstat's game
    // table holds.
    Body(random_.Between(150, 850));
    Line(clock_) += "Exit: Timelimit hit.";
    End();
    std::string& b = Line(clock_);
    b += "red:";
    AppendInt(b, random_.Between(0, 12));
    b += "  blue:";
    AppendInt(b, random_.Between(0, 12));
    End();
    ScoreLines();
    Body(random_.Between(0, 3));
    Line(clock_) += "ShutdownGame:";
    End();
    ++counts_.games;
  }

  void BrokenGame(Broken kind) {
    StartGame(random_.Between(10, 32));
    switch (kind) {
      case kMapChange:
        Body(random_.Between(0, 40));
        Line(clock_) += "ShutdownGame:";
        End();
        break;
      case kNoResult:
        Body(random_.Between(150, 600));
        Line(clock_) += "Exit: Fraglimit hit.";
        End();
        ScoreLines();
        Line(clock_) += "ShutdownGame:";
        End();
        break;
      case kServerDied:
        Body(random_.Between(20, 600));
        break;
    }
    ++counts_.broken;
  }

  Output& out_;
  const std::vector<Player>& names_;
  std::uint32_t pool_;
  Random random_;
  std::vector<std::string> init_lines_;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> chosen_;
  int clock_ = 0;
  Counts counts_;
};

// ---------------------------------------------------------------- database

void WriteNumberLine(std::string& b, long long value) {
  if (value >= 0) b += ' ';
  AppendInt(b, value);
  b += "\r\n";
}

void WriteDatabase(const std::string& dir, const std::vector<Player>& names, std::uint32_t players,
                   std::uint64_t seed) {
  Random random(seed, kDatabaseStream);
  std::vector<std::uint32_t> order(players);
  for (std::uint32_t i = 0; i < players; ++i) order[i] = i;
  for (std::uint32_t i = players; i > 1; --i) std::swap(order[i - 1], order[random.Below(i)]);
  long long team_games = 0, allies = 0, axis = 0;
  std::string b;
  for (std::uint32_t r = 0; r < players; ++r) {
    const Player& player = names[order[r]];
    // Regulars (low list entries) have played more.
    const long long games = order[r] < 2000 ? random.Between(20, 400) : random.Between(0, 60);
    const long long allied = games / 2 + random.Between(0, static_cast<int>(games % 2));
    const long long wins = games == 0 ? 0 : random.Between(0, static_cast<int>(games));
    const long long losses =
        games - wins == 0 ? 0 : random.Between(0, static_cast<int>(games - wins));
    b.clear();
    b += player.plain;
    b += "\r\n";
    WriteNumberLine(b, games * random.Between(0, 25) - random.Between(0, 10));
    WriteNumberLine(b, wins);
    WriteNumberLine(b, losses);
    WriteNumberLine(b, allied);
    WriteNumberLine(b, games - allied);
    team_games += games;
    allies += games * 3;
    axis += games * 3 + random.Between(0, 5);
    const std::string path = dir + "/" + std::to_string(r + 1) + ".DAT";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(b.data(), 1, b.size(), f) != b.size() || std::fclose(f) != 0)
      Fail(path);
  }
  // About twenty players a game.
  const long long games = team_games / 20;
  b.clear();
  WriteNumberLine(b, players);
  WriteNumberLine(b, games);
  WriteNumberLine(b, games == 0 ? 0 : allies / 20);
  WriteNumberLine(b, games == 0 ? 0 : axis / 20);
  Output totals(dir + "/GAME.DAT");
  totals.buffer() = b;
  totals.Close();
}

constexpr char kHeader[] =
    "<html><head><title>Server statistics</title></head>\r\n"
    "<body bgcolor=\"#000000\" text=\"#FFFFFF\">\r\n"
    "<h1>Allies and Axis server statistics</h1>\r\n"
    "<p>Updated ZELUPD. Players ZELPLA games ZELGAM</p>\r\n"
    "<p>Allies ZELALS / Axis ZELAXS</p>\r\n"
    "<table border=\"0\" cellspacing=\"1\">\r\n"
    "<tr><th>Name</th><th>Games</th><th>Score</th><th>Wins</th><th>Losses</th>"
    "<th>Axis</th><th>Allies</th></tr>\r\n";
constexpr char kFooter[] = "</table>\r\n</body></html>\r\n";

bool CopyIfPresent(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  Output out(to);
  out.buffer() = bytes.str();
  out.Close();
  return true;
}

void WriteTemplates(const std::string& dir, const std::string& templates) {
  for (const auto& [name, fallback] :
       {std::pair<const char*, const char*>{"ZELHEAD.DAT", kHeader}, {"ZELFOOT.DAT", kFooter}}) {
    const std::string to = dir + "/" + name;
    if (!templates.empty() && CopyIfPresent(templates + "/" + name, to)) continue;
    Output out(to);
    out.buffer() = fallback;
    out.Close();
  }
}

// ---------------------------------------------------------------- main

[[noreturn]] void Usage() {
  std::cerr << "usage: generate --out DIR [--what all|log|db] [--log-mb N] [--players N]\n"
               "                [--pool N] [--seed N] [--templates DIR]\n";
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, what = "all", templates;
  std::uint64_t log_mb = 64, seed = 1;
  std::uint32_t players = 20000, pool = 25000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) Usage();
    const std::string value = argv[++i];
    char* end = nullptr;
    const unsigned long long number = std::strtoull(value.c_str(), &end, 10);
    const bool numeric = end != value.c_str() && *end == '\0';
    if (arg == "--out")
      dir = value;
    else if (arg == "--what")
      what = value;
    else if (arg == "--templates")
      templates = value;
    else if (arg == "--log-mb" && numeric)
      log_mb = number;
    else if (arg == "--seed" && numeric)
      seed = number;
    else if (arg == "--players" && numeric && number < 10000000)
      players = static_cast<std::uint32_t>(number);
    else if (arg == "--pool" && numeric && number >= 32 && number < 10000000)
      pool = static_cast<std::uint32_t>(number);
    else
      Usage();
  }
  if (dir.empty() || (what != "all" && what != "log" && what != "db")) Usage();
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) Fail(dir);

  const std::vector<Player> names = MakeNames(std::max(players, pool), seed);
  if (what != "db") {
    Output log(dir + "/ZEL.LOG");
    LogWriter writer(log, names, pool, seed);
    writer.Write(log_mb << 20);
    log.Close();
    const auto& c = writer.counts();
    std::cout << "ZEL.LOG: " << log.written() << " bytes, " << c.lines << " lines, " << c.games
              << " complete games, " << c.broken << " broken-off games, " << c.score_lines
              << " score lines\n";
  }
  if (what != "log") {
    WriteDatabase(dir, names, players, seed);
    WriteTemplates(dir, templates);
    std::cout << "database: " << players << " players\n";
  }
  return 0;
}
