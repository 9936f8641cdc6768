// The page skill.htm, "Best by skill", written where the game history is
// kept: the rated players (stats/rating.h) ordered by their conservative
// score (mean less three uncertainties), each with his mean, its
// uncertainty and the rated games they rest on. The players with at least
// kProvisionalGames rated games are ranked; the others follow in a table
// of their own, as provisional. A page of its own (it uses no template):
// UTF-8, CR LF line ends, staged and committed with the ranking pages.
#ifndef ZELSTAT_PAGES_SKILL_PAGE_H_
#define ZELSTAT_PAGES_SKILL_PAGE_H_

#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/file_io.h"
#include "base/folder.h"
#include "base/server_files.h"
#include "stats/history.h"

namespace zelstat {

// The page's bytes for `skills` (best conservative score first), updated
// at `stamp` (UpdateStamp).
std::string SkillPageText(const std::vector<PlayerSkill>& skills, const std::string& stamp);

// Begins the page's staged file (error 75 where it may not be written),
// then writes the page's bytes (SkillPageText) to it, on any thread; the
// commit it is handed over to puts it in place.
std::unique_ptr<Replacement> BeginSkillPage(Folder& folder);
void FinishSkillPage(Replacement& page, const std::string& text);

}  // namespace zelstat

#endif  // ZELSTAT_PAGES_SKILL_PAGE_H_
