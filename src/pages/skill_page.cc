/*
 * Builds the whole skill page as one string in memory and then writes it to a staged file.
 * SkillPageText splits the rated players into two lists by their number of rated games and joins
 * the fixed head, the stamp, the tabs, the explanation and up to two tables. AppendTable makes the
 * rows of a table in parallel pieces and joins them in order. BeginSkillPage makes the Replacement
 * that FinishSkillPage later fills with that text, so it has to come first. Nothing here sorts:
 * places follow the order of the list handed in.
 */
#include "pages/skill_page.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "base/parallel.h"
#include "pages/page_template.h"
#include "stats/rating.h"

namespace zelstat {

namespace {

constexpr char kEnd[] = "\r\n";

std::string Escaped(const std::string& text) {
  std::string out;
  AppendEscaped(out, text);
  return out;
}

// Rounds to two decimals and drops the sign of a result that rounds to zero: -0.004 is written as
// "-0.00" and comes back as "0.00", while -0.01 keeps its sign.
std::string Fixed(double value) {
  char text[48];
  // As "%.2f" writes it, without the C library's formatting machinery.
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2).ptr;
  // std::to_chars writes no terminating zero, so the length has to come from the end pointer it
  // returns.
  const std::string_view written(text, static_cast<size_t>(end - text));
  // -0.00 reads as 0.00.
  return written == "-0.00" ? "0.00" : std::string(written);
}

// Leaves main, body and html open; SkillPageText closes them at its end. The class names styled
// here are the ones the markup below uses, so rename them in both places.
constexpr char kHead[] =
    "<!DOCTYPE html>\r\n"
    "<html lang=\"en\">\r\n"
    "<head>\r\n"
    "<meta charset=\"utf-8\">\r\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\r\n"
    "<title>Best by skill</title>\r\n"
    "<style>\r\n"
    "  body { margin: 0; background: #eef1f4; color: #1f2933; font-family: sans-serif; "
    "line-height: 1.4; }\r\n"
    "  main { max-width: 60rem; margin: 0 auto; padding: 2rem 1.25rem 3rem; }\r\n"
    "  .kicker { margin: 0; color: #52606d; font-size: 0.85rem; font-weight: bold; "
    "letter-spacing: 0.06em; text-transform: uppercase; }\r\n"
    "  h1 { margin: 0.1rem 0 0.25rem; font-size: 1.9rem; }\r\n"
    "  h2 { margin: 2rem 0 0.5rem; font-size: 1.2rem; }\r\n"
    "  .stamp { margin: 0 0 1.5rem; color: #52606d; }\r\n"
    "  .tabs { display: flex; flex-wrap: wrap; gap: 0.5rem; margin: 0 0 1.5rem; }\r\n"
    "  .tabs a { padding: 0.35rem 0.9rem; border-radius: 999px; background: #d9e2ec; "
    "color: #243b53; text-decoration: none; font-weight: bold; }\r\n"
    "  .tabs a:hover { background: #bcccdc; }\r\n"
    "  .tabs a[aria-current=\"page\"] { background: #243b53; color: #ffffff; }\r\n"
    "  .rule { margin: 0 0 1rem; color: #243b53; }\r\n"
    "  .board { overflow-x: auto; border-radius: 0.6rem; box-shadow: 0 1px 3px #c3ccd6; "
    "background: #ffffff; }\r\n"
    "  table { width: 100%; border-collapse: collapse; }\r\n"
    "  th { padding: 0.6rem 0.75rem; background: #243b53; color: #ffffff; font-size: 0.85rem; "
    "text-align: right; white-space: nowrap; }\r\n"
    "  td { padding: 0.45rem 0.75rem; border-top: 1px solid #e4e7eb; text-align: right; "
    "font-variant-numeric: tabular-nums; }\r\n"
    "  th.name, td.name { text-align: left; }\r\n"
    "  td.name { font-weight: bold; overflow-wrap: anywhere; }\r\n"
    "  td.place { color: #7b8794; width: 2rem; }\r\n"
    "  th.key { background: #102a43; }\r\n"
    "  td.key { background: #f0f5fb; font-weight: bold; }\r\n"
    "  tbody tr:hover td { background: #e6f0fa; }\r\n"
    "  .provisional td { color: #52606d; }\r\n"
    "  .empty { padding: 1.25rem 1rem; border-radius: 0.6rem; background: #ffffff; "
    "box-shadow: 0 1px 3px #c3ccd6; color: #52606d; }\r\n"
    "  @media (max-width: 40rem) {\r\n"
    "    main { padding: 1rem 0.6rem 2rem; }\r\n"
    "    h1 { font-size: 1.5rem; }\r\n"
    "    th { padding: 0.4rem 0.3rem; font-size: 0.72rem; white-space: normal; }\r\n"
    "    td { padding: 0.35rem 0.3rem; font-size: 0.9rem; }\r\n"
    "    td.place { width: 1.4rem; }\r\n"
    "  }\r\n"
    "</style>\r\n"
    "</head>\r\n"
    "<body>\r\n"
    "<main>\r\n"
    "<p class=\"kicker\">Player rankings</p>\r\n"
    "<h1>Best by skill</h1>\r\n";

// The aria-current attribute marks this page's own tab, and the style rule in kHead selects on it
// to colour that tab.
constexpr char kNavigation[] =
    "<nav class=\"tabs\" aria-label=\"Rankings\">\r\n"
    "  <a href=\"zelstat.htm\">Most games played</a>\r\n"
    "  <a href=\"zelstat2.htm\">Most wins</a>\r\n"
    "  <a href=\"skill.htm\" aria-current=\"page\">Best by skill</a>\r\n"
    "</nav>\r\n";

// Takes both numbers from the constants that the rating code uses, so the text follows when they
// change. The cast drops a fraction, so kConservativeSigmas has to be whole for the sentence to be
// exact.
std::string Explanation() {
  return std::string(
             "<p class=\"rule\" id=\"skill-rule\">The skill rating is each player's "
             "skill as the results of his team games show it, weighed by the strength "
             "of both teams in each: a mean and an uncertainty (&plusmn;), within two "
             "of which his true skill lies in most cases, and which shrinks as his "
             "games confirm it. Players are ranked by their score, the mean less ") +
         std::to_string(static_cast<int>(kConservativeSigmas)) +
         " uncertainties (the skill they have at least, nearly surely); those with fewer "
         "than " +
         std::to_string(kProvisionalGames) + " rated games are provisional and listed apart.</p>" +
         kEnd;
}

// Appends one complete table to `page`, numbering the players from 1 in the order given. `id` and
// `label` go into the markup unescaped, so pass plain literals, as SkillPageText does.
void AppendTable(std::string& page, const std::vector<const PlayerSkill*>& players, const char* id,
                 const char* label, bool provisional) {
  // The board scrolls sideways when the table is too wide; tabindex="0" lets a keyboard user focus
  // it and scroll.
  page += std::string("<div class=\"board\" role=\"region\" aria-label=\"") + label +
          "\" tabindex=\"0\">" + kEnd;
  page += std::string("<table id=\"") + id + "\"" + (provisional ? " class=\"provisional\"" : "") +
          ">" + kEnd;
  page += std::string("<thead>") + kEnd +
          "<tr><th class=\"place\">#</th><th class=\"name\">Name</th><th "
          "class=\"key\">Score</th><th>Skill</th><th>&plusmn;</th><th>Rated games</th></tr>" +
          kEnd + "</thead>" + kEnd + "<tbody>" + kEnd;
  // The rows a piece of players at a time, on the processors.
  constexpr size_t kRowsAPiece = 1024;
  // Rounds up, so a last partial piece gets its string too: 2500 players give 3523 / 1024 = 3
  // pieces, and no players give none. The vector has its full size before the work starts, so no
  // string moves while the pieces are filled.
  std::vector<std::string> pieces((players.size() + kRowsAPiece - 1) / kRowsAPiece);
  // Each call writes only to its own string and just reads the players, so the calls need no lock.
  // The pieces are read right after this, so all of them must be done when it returns.
  RunInParallel(
      pieces.size(),
      [&](size_t piece) {
        std::string& rows = pieces[piece];
        // With 2500 players, piece 2 runs from 2048 up to 2500, not 3072.
        for (size_t i = piece * kRowsAPiece;
             i < std::min(players.size(), (piece + 1) * kRowsAPiece); ++i) {
          const PlayerSkill* p = players[i];
          rows += "<tr><td class=\"place\">";
          // `i` counts through the whole list, so places run on across pieces: piece 1 starts at
          // 1025.
          rows += std::to_string(i + 1);
          rows += "</td><td class=\"name\">";
          // The name is free text, the one cell that could hold markup characters; the others are
          // numbers made here.
          rows += Escaped(p->name_text);
          rows += "</td><td class=\"key\">";
          rows += Fixed(ConservativeScore(p->rating));
          rows += "</td><td>";
          rows += Fixed(p->rating.mean);
          rows += "</td><td>";
          rows += Fixed(p->rating.sigma);
          rows += "</td><td>";
          rows += std::to_string(p->games);
          rows += "</td></tr>";
          rows += kEnd;
        }
      },
      CpuThreads());
  // Joined by index, so the rows keep their order whichever piece was finished first.
  for (const std::string& rows : pieces) page += rows;
  page += std::string("</tbody>") + kEnd + "</table>" + kEnd + "</div>" + kEnd;
}

}  // namespace

std::string SkillPageText(const std::vector<PlayerSkill>& skills, const std::string& stamp) {
  // Pointers into `skills`, which save copying the players and hold only while that vector is
  // unchanged. Each list keeps the order of `skills`, and each table counts its places from 1.
  std::vector<const PlayerSkill*> ranked, provisional;
  for (const PlayerSkill& p : skills)
    (p.games >= kProvisionalGames ? ranked : provisional).push_back(&p);
  std::string page = kHead;
  page += "<p class=\"stamp\">Last updated " + stamp + "</p>" + kEnd;
  page += kNavigation;
  page += Explanation();
  // With nobody ranked, a sentence stands in for the table; the provisional heading and table
  // appear only if they have players.
  if (ranked.empty())
    page += std::string("<p class=\"empty\">No player has ") + std::to_string(kProvisionalGames) +
            " rated games yet.</p>" + kEnd;
  else
    AppendTable(page, ranked, "skill-table", "Players by skill", false);
  if (!provisional.empty()) {
    page += std::string("<h2>Provisional</h2>") + kEnd;
    AppendTable(page, provisional, "provisional-table", "Provisional ratings", true);
  }
  page += std::string("</main>") + kEnd + "</body>" + kEnd + "</html>" + kEnd;
  return page;
}

std::unique_ptr<Replacement> BeginSkillPage(Folder& folder) {
  // Checked before the Replacement is made, so that a page that may not be written is refused
  // first.
  CheckMayWrite(folder, kSkillPage);
  return std::make_unique<Replacement>(folder, kSkillPage, Replacement::kPublished);
}

// The write-back setting comes before the write so that it covers the whole text, and finishing
// comes last, once all bytes are handed over.
void FinishSkillPage(Replacement& page, const std::string& text) {
  page.out().WriteBackAsWritten();
  page.out().Write(text);
  page.FinishUnforced();
}

}  // namespace zelstat
