// The pages' reading of the history in a build without SQLite: there is no
// history to read (history_none.cc refuses history=on before it is asked).
#include "base/error.h"
#include "stats/history_pages.h"

namespace zelstat {

PagesPast ReadPagesPast(sqlite3*, int) { return {}; }

RunSkills ReadRunSkills(sqlite3*, const PagesPast&, const PagesHistory&) { return {}; }

std::vector<PlayerSkill> SkillsAfterRun(PagesPast&, RunSkills) { return {}; }

PagesHistory ReadPagesHistory(sqlite3*, int, PagesPast*) {
  throw Refusal(std::string(kHistoryFile) + " cannot be read by this zelstat!",
                "this zelstat was built without SQLite and keeps no game history");
}

struct PlayerGames::Held {};

PlayerGames::PlayerGames(sqlite3* db, const PagesHistory&) : db_(db) {}
PlayerGames::~PlayerGames() = default;
size_t PlayerGames::Ready(const std::vector<std::int64_t>& players, size_t) {
  return players.size();
}
std::vector<PageGame> PlayerGames::Of(std::int64_t) const { return {}; }

}  // namespace zelstat
