// Page templates: the operator's header ZELHEAD.DAT and footer ZELFOOT.DAT
// frame each ranking page. Both are read with text-item reading, each item
// becoming one page line (so a comma starts a new line, and leading blanks
// and TABs and trailing blanks vanish). In the header the tokens ZELUPD
// (the update stamp), ZELAXS, ZELALS (the Axis and Allies score totals),
// ZELGAM (games played) and ZELPLA (players) are replaced wherever they
// stand; the footer is copied unchanged.
#ifndef ZELSTAT_PAGES_PAGE_TEMPLATE_H_
#define ZELSTAT_PAGES_PAGE_TEMPLATE_H_

#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/file_io.h"
#include "base/folder.h"
#include "server/game_totals.h"

namespace zelstat {

// One header item with its tokens replaced: the stamp as it stands, each
// number as its number text followed by one blank. The clock is read for
// each ZELUPD replaced.
std::string ExpandHeaderItem(std::string_view item, const GameTotals& totals, const Clock& clock);

// Writes the expanded header items as page lines. Raises error 53 when the
// template is missing and 62 when it ends in blanks after its last line end.
void WriteHeader(const Folder& folder, FileWriter& page, const GameTotals& totals,
                 const Clock& clock);

// Writes the footer items unchanged as page lines.
void WriteFooter(const Folder& folder, FileWriter& page);

// Appends `text` with the bytes markup gives a meaning (& < > ") as their
// character references, the other bytes as they are.
void AppendEscaped(std::string& out, std::string_view text);

}  // namespace zelstat

#endif  // ZELSTAT_PAGES_PAGE_TEMPLATE_H_
