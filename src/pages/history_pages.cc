/*
 * Turns the game history and the player records into static web pages: one for each player, the
 * latest games, the recent rankings, the activity charts, and a script index that ties names to
 * pages. StageHistoryPages drives it all. It builds lookups by id and by name, picks the players
 * whose pages are due, and makes the shared pages in the background while its own thread reads
 * games for the player pages. Pages equal to those in place are not staged. The rest wait as
 * temporary files in a HistoryPages, which removes its player files unless HandOver passed them
 * on.
 */
#include "pages/history_pages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <limits>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/error.h"
#include "base/parallel.h"
#include "base/platform.h"
#include "base/server_files.h"
#include "base/text_ops.h"
#include "pages/page_template.h"
#include "pages/places.h"
#include "pages/ranking.h"
#include "pages/svg_chart.h"
#include "server/number_text.h"
#include "stats/player_database.h"

namespace zelstat {

namespace {

// What a player page lists.
constexpr size_t kLastGames = 20;
// The chart reaches further back than the table of last games: a player with 30 games gets 30 bars
// and 20 rows.
constexpr size_t kFormGames = 50;
// Like kMostMet, applied after sorting, so the cut takes off the lowest counts.
constexpr size_t kMostPlayedMaps = 8;
constexpr size_t kMostMet = 8;
// The letters and digits of a name kept in its page's name.
constexpr size_t kNameInPageName = 24;

// Text from the log for HTML: &, <, >, " and ' as character references,
// control characters (which no page may hold) as U+FFFD; everything else
// as the ranking pages show it, bytes of code page 1252.
std::string Html(std::string_view text) {
  // AppendEscaped sees to the markup characters. This loop only looks for what it must replace
  // itself, the apostrophe and the control characters, and hands over the stretches between them
  // whole: "a'b" is "a" escaped, then &#39;, then "b" escaped.
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The byte was made unsigned first; as a signed char each byte from 0x80 up would be negative
    // and count as a control character. A tab is let through.
    const bool control = (c < 0x20 && c != '\t') || c == 0x7F;
    if (c != '\'' && !control) continue;
    AppendEscaped(out, text.substr(from, i - from));
    out += control ? "&#xFFFD;" : "&#39;";
    // The next stretch starts behind the replaced byte, so the byte itself is not copied as well.
    from = i + 1;
  }
  // What follows the last replaced byte; for a text without any, this is the whole text.
  AppendEscaped(out, text.substr(from));
  return out;
}

// A name for a JavaScript string in the ASCII index file: its characters as
// the page's code page reads them, written as \uXXXX where not plain ASCII.
std::string ScriptString(std::string_view bytes) {
  std::string out = "\"";
  for (char c : bytes) {
    const char32_t character = Cp1252Character(static_cast<unsigned char>(c));
    if (character >= 0x20 && character < 0x7F && character != '"' && character != '\\' &&
        character != '<' && character != '>' && character != '&') {
      out += static_cast<char>(character);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(character));
      out += escape;
    }
  }
  return out + "\"";
}

// Takes off leading spaces only. A text of nothing but spaces becomes empty, where substr would
// throw on the position npos.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

std::string Shown(float value) { return Trimmed(NumberText(value)); }

// Rounds to whole percents: 2 of 3 is 67%. With nothing to divide by, a player without a win or a
// loss gets a dash.
std::string Percent(double part, double whole) {
  if (whole <= 0) return "&ndash;";
  char text[16];
  std::snprintf(text, sizeof text, "%.0f%%", 100 * part / whole);
  return text;
}

// Without deaths there is no ratio: a dash when there were kills, 0 when there were none either.
// Otherwise two decimals, so 10 kills and 4 deaths give 2.50.
std::string Ratio(double kills, double deaths) {
  if (deaths <= 0) return kills > 0 ? "&ndash;" : "0";
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", kills / deaths);
  return text;
}

// Minutes are not carried over into hours, and seconds are padded to two digits: 754 seconds are
// 12:34 and 3700 are 61:40. A game without a known length gets a dash.
std::string Length(const std::optional<long>& seconds) {
  if (!seconds) return "&ndash;";
  char text[24];
  std::snprintf(text, sizeof text, "%ld:%02ld", *seconds / 60, *seconds % 60);
  return text;
}

// "2027-01-04 01:22" of a stored time.
std::string When(const std::string& stored) { return Html(stored.substr(0, 16)); }

// A value that is neither team is worded as no team, so an unexpected number from the history
// still gives a readable cell.
const char* TeamName(int team) {
  return team == kAllies ? "Allies" : team == kAxis ? "Axis" : "no team";
}

// The first two are class names that kStyle colours. It has no rule for "none", so such a cell
// keeps the plain text colour.
const char* TeamClass(int team) {
  return team == kAllies ? "allies" : team == kAxis ? "axis" : "none";
}

// The result of a game: "Allies won", "Axis won" or "Draw".
const char* Result(const PageGame& game) {
  return game.allies > game.axis ? "Allies won" : game.axis > game.allies ? "Axis won" : "Draw";
}

// Any character but w and l gives the dash, so a game without a result for the player is shown as
// neither.
const char* Outcome(char outcome) {
  return outcome == 'w' ? "Win" : outcome == 'l' ? "Loss" : "&ndash;";
}

// The style of the history's pages, in a file of its own beside them
// (kHistoryStyle), so that thousands of player pages do not each carry it.
constexpr char kStyle[] =
    "body { margin: 0; background: #eef1f4; color: #1f2933; font-family: sans-serif; "
    "line-height: 1.4; }\r\n"
    "main { max-width: 60rem; margin: 0 auto; padding: 2rem 1.25rem 3rem; }\r\n"
    ".kicker { margin: 0; color: #52606d; font-size: 0.85rem; font-weight: bold; "
    "text-transform: uppercase; }\r\n"
    "h1 { margin: 0.1rem 0 1rem; font-size: 1.9rem; overflow-wrap: anywhere; }\r\n"
    "h2 { margin: 1.75rem 0 0.5rem; font-size: 1.2rem; }\r\n"
    ".tabs { display: flex; flex-wrap: wrap; gap: 0.5rem; margin: 0 0 1.5rem; }\r\n"
    ".tabs a { padding: 0.35rem 0.9rem; border-radius: 999px; background: #d9e2ec; color: "
    "#243b53; text-decoration: none; font-weight: bold; }\r\n"
    ".tabs a[aria-current=\"page\"] { background: #243b53; color: #ffffff; }\r\n"
    ".totals { display: grid; grid-template-columns: repeat(3, 1fr); gap: 0.75rem; margin: 0 0 "
    "1rem; }\r\n"
    ".tile { padding: 0.8rem 1rem; border-radius: 0.6rem; background: #ffffff; border-top: 4px "
    "solid #9fb3c8; box-shadow: 0 1px 3px #c3ccd6; color: #52606d; }\r\n"
    ".tile b { display: block; font-size: 1.4rem; color: #102a43; }\r\n"
    ".tile.allies { border-top-color: #2f6fb3; }\r\n"
    ".tile.axis { border-top-color: #b83b3b; }\r\n"
    ".board { overflow-x: auto; border-radius: 0.6rem; box-shadow: 0 1px 3px #c3ccd6; "
    "background: #ffffff; }\r\n"
    "table { width: 100%; border-collapse: collapse; background: #ffffff; }\r\n"
    "th { padding: 0.5rem 0.6rem; background: #243b53; color: #ffffff; font-size: 0.85rem; "
    "text-align: left; }\r\n"
    "td { padding: 0.4rem 0.6rem; border-top: 1px solid #e4e7eb; vertical-align: top; }\r\n"
    "td a, td .note { overflow-wrap: anywhere; }\r\n"
    "td.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }\r\n"
    ".allies { color: #2f6fb3; }\r\n"
    ".axis { color: #b83b3b; }\r\n"
    "td.allies, td.axis { font-weight: bold; }\r\n"
    "#zelstat-last-games td:nth-child(4), #zelstat-last-games td:nth-child(n+6) { text-align: "
    "right; font-variant-numeric: tabular-nums; }\r\n"
    "#zelstat-last-games td:nth-child(6) { color: #2f6fb3; }\r\n"
    "#zelstat-last-games td:nth-child(7) { color: #b83b3b; }\r\n"
    ".chart { display: block; max-width: 100%; height: auto; background: #ffffff; "
    "border-radius: 0.6rem; box-shadow: 0 1px 3px #c3ccd6; }\r\n"
    ".note { color: #52606d; font-size: 0.9rem; }\r\n"
    "details { margin: 0.5rem 0; }\r\n"
    "footer { margin-top: 1.5rem; color: #7b8794; font-size: 0.85rem; }\r\n"
    "@media (max-width: 40rem) {\r\n"
    "  main { padding: 1rem 0.6rem 2rem; }\r\n"
    "  h1 { font-size: 1.5rem; }\r\n"
    "  .totals { grid-template-columns: 1fr 1fr; gap: 0.5rem; }\r\n"
    "  th, td { padding: 0.3rem 0.35rem; font-size: 0.85rem; }\r\n"
    "  /* A game takes a few lines: its time, map and result, the scores, each team. */\r\n"
    "  #zelstat-games thead { display: none; }\r\n"
    "  #zelstat-games tr { display: grid; grid-template-columns: 1fr 1fr 1fr; border-top: 2px "
    "solid #9fb3c8; }\r\n"
    "  #zelstat-games td { border-top: 0; text-align: left; }\r\n"
    "  #zelstat-games td.players { grid-column: 1 / -1; }\r\n"
    "  #zelstat-games td[data-label]::before { content: attr(data-label) \" \"; color: "
    "#52606d; font-weight: normal; }\r\n"
    "}\r\n";

// The navigation of every page; `up` leads from the player pages' folder
// to the pages beside it.
std::string Navigation(const std::string& up, const char* current, int recent_days) {
  struct Link {
    const char* file;
    std::string text;
  };
  // The third label is built from the number of days, so the links, the page's title and its text
  // agree when the setting changes.
  const Link links[] = {{kGamesPage, "Most games played"},
                        {kWinsPage, "Most wins"},
                        {kRecentPage, "Last " + std::to_string(recent_days) + " days"},
                        {kLatestGamesPage, "Latest games"},
                        {kActivityPage, "Activity"}};
  std::string nav = "<nav class=\"tabs\" aria-label=\"Pages\">\r\n";
  for (const Link& link : links) {
    nav += "<a href=\"" + up + link.file + "\"";
    // Made a string_view so that the characters are compared; two char pointers would be compared
    // by address. Player pages pass "" as the current page, which equals no file here, so none of
    // their tabs is marked.
    if (std::string_view(link.file) == current) nav += " aria-current=\"page\"";
    nav += ">" + link.text + "</a>\r\n";
  }
  // The place of the rating page (skill.htm, "Best by skill") when it comes.
  nav += "<!-- zelstat: skill -->\r\n</nav>\r\n";
  return nav;
}

// A page's frame: what comes before its body, and after it.
constexpr std::string_view kFrameFoot =
    "<footer>Made by zelstat from the server log.</footer>\r\n</main>\r\n</body>\r\n"
    "</html>\r\n";

// Stands apart from Frame so that WriteRecentPage can send it out before the body exists. The
// title goes into the page as it is, twice, so a caller must pass it already escaped, as
// PlayerPage does with a name.
std::string FrameHead(const std::string& title, const std::string& up, const char* current,
                      int recent_days, const std::string& kicker) {
  return "<!DOCTYPE html>\r\n<html lang=\"en\" data-page=\"history\">\r\n<head>\r\n<meta "
         "charset=\"windows-1252\">\r\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\r\n<title>" +
         title + "</title>\r\n<link rel=\"stylesheet\" href=\"" + up + kHistoryStyle +
         "\">\r\n<script src=\"" + up + kPagesScript +
         "\" defer></script>\r\n</head>\r\n<body>\r\n<main>\r\n<p class=\"kicker\">" + kicker +
         "</p>\r\n<h1>" + title + "</h1>\r\n" + Navigation(up, current, recent_days);
}

std::string Frame(const std::string& title, const std::string& up, const char* current,
                  int recent_days, const std::string& kicker, const std::string& body) {
  const std::string head = FrameHead(title, up, current, recent_days, kicker);
  std::string page;
  // The three lengths are known, so the page is put together in one allocation.
  page.reserve(head.size() + body.size() + kFrameFoot.size());
  page += head;
  page += body;
  page += kFrameFoot;
  return page;
}

// A page written to its staged file piece by piece and compared with the
// page in place on the way, so that a large page is never held whole.
class PageOut {
 public:
  // Without a page in place, or when it cannot be opened, the comparison starts as "not the same",
  // and Differs then says true whatever is written.
  PageOut(FileWriter& out, const std::filesystem::path& in_place) : out_(out) {
    if (!in_place.empty()) old_.open(in_place, std::ios::binary);
    same_ = old_.is_open();
  }
  void operator()(std::string_view bytes) {
    out_.Write(bytes);
    // One difference settles the matter: from then on the old page is read no further, while the
    // writing goes on.
    if (!same_) return;
    held_.resize(bytes.size());
    // The old page is read in steps of the same size as the pieces written, so both stay at the
    // same offset. An old page that ends too soon makes the read fail, which counts as a
    // difference.
    same_ = old_.read(held_.data(), static_cast<std::streamsize>(bytes.size())) &&
            std::memcmp(held_.data(), bytes.data(), bytes.size()) == 0;
  }
  // Once all is written: whether the page differs from the one in place.
  bool Differs() { return !same_ || old_.peek() != std::ifstream::traits_type::eof(); }

 private:
  FileWriter& out_;
  std::ifstream old_;
  std::string held_;
  bool same_ = false;
};

// The records' names and places, from the records as the run leaves them.
struct RecordView {
  std::unordered_map<std::string, long> first;  // name -> its first record
  // Indexed by record number less 1, since records are counted from 1 and `first` holds those
  // numbers.
  std::vector<long> games_place, wins_place;    // by record index; 0: not listed
};

// A field that does not read as a number counts as 0, so one damaged record does not stop all the
// pages. Only RunError is caught; anything else goes on up.
float NumberOr0(const std::string& text) {
  try {
    return ToSingle(ReadNumber(text));
  } catch (const RunError&) {
    return 0;
  }
}

RecordView ViewOf(const PageRecords& records) {
  RecordView view;
  // A negative count is raised to 0 before the conversion, which would otherwise make a huge size
  // of it.
  const size_t count = static_cast<size_t>(std::max(records.count, 0L));
  std::vector<float> games(count), wins(count);
  RecordLines lines;
  for (size_t i = 0; i < count; ++i) {
    // A record that cannot be read keeps 0 games and 0 wins and gets no name in `first`. It still
    // holds its slot, so the numbers of the records after it do not shift.
    if (!records.lines(static_cast<long>(i) + 1, lines)) continue;
    // emplace leaves an existing entry alone, so of two records with one name the earlier counts.
    view.first.emplace(lines[0], static_cast<long>(i) + 1);
    wins[i] = NumberOr0(lines[2]);
    // Games played are the wins plus the losses, the same sum the player page shows.
    games[i] = wins[i] + NumberOr0(lines[3]);
  }
  // The places the ranking pages' script shows (places.h).
  auto places = [&](const std::vector<float>& keys, std::vector<long>& place) {
    // Everyone starts at 0, and only those RankPlayers lists get a place. ShownPlaces answers in
    // the order of the keys it is given, so numbers[i] belongs to listed[i], whose record number
    // leads back to the slot.
    place.assign(count, 0);
    const std::vector<RankedPlayer> listed = RankPlayers(keys);
    std::vector<double> shown;
    for (const RankedPlayer& player : listed) shown.push_back(player.key);
    const std::vector<long> numbers = ShownPlaces(shown);
    for (size_t i = 0; i < listed.size(); ++i)
      place[static_cast<size_t>(listed[i].record) - 1] = numbers[i];
  };
  places(games, view.games_place);
  places(wins, view.wins_place);
  return view;
}

// Runs work(from, to) over the ranges of [0, count) kPlayersAPiece at a
// time, on the processors: the pages' work over every player.
constexpr size_t kPlayersAPiece = 1024;
void InPieces(size_t count, const std::function<void(size_t, size_t)>& work) {
  // The division rounds up so that the rest gets a piece too: 2500 players make 3 pieces, 0 to
  // 1024, 1024 to 2048 and 2048 to 2500; none make 0. The pieces run at the same time, so `work`
  // may write only to what belongs to its own range.
  RunInParallel((count + kPlayersAPiece - 1) / kPlayersAPiece,
                [&](size_t piece) {
                  work(piece * kPlayersAPiece, std::min(count, (piece + 1) * kPlayersAPiece));
                },
                CpuThreads());
}

// The games and players of the history, looked up, each player's page name
// made once.
struct HistoryView {
  // A reference, not a copy: the history must outlive the view, and its list of players must stay
  // as it is, since both members below go by positions in it.
  const PagesHistory& history;
  std::vector<std::string> page_names;               // of history.players, in their order
  std::unordered_map<std::int64_t, size_t> players;  // id -> his place in history.players
  // The names get their full size before the threads start. Each thread then fills slots of its
  // own, and the vector never grows under them.
  explicit HistoryView(const PagesHistory& read) : history(read), page_names(read.players.size()) {
    players.reserve(read.players.size());
    for (size_t i = 0; i < read.players.size(); ++i) players.emplace(read.players[i].id, i);
    InPieces(read.players.size(), [&](size_t from, size_t to) {
      for (size_t i = from; i < to; ++i) page_names[i] = PlayerPageName(read.players[i]);
    });
  }
  // A link to a player's page, from a page `up` from the pages beside the
  // ranking pages.
  std::string Link(std::int64_t id, const std::string& up) const {
    std::string link;
    AppendLink(link, id, up);
    return link;
  }
  // Appends nothing for an id the history has no player for. The text it appends is finished HTML,
  // with the name escaped, and callers must not escape it again.
  void AppendLink(std::string& out, std::int64_t id, const std::string& up) const {
    const auto it = players.find(id);
    if (it == players.end()) return;
    out += "<a href=\"";
    out += up;
    out += page_names[it->second];
    out += "\">";
    out += Html(history.players[it->second].name);
    out += "</a>";
  }
};

// `kind` adds a second class for the colour of the tile's edge: "axis" gives class "tile axis",
// the default just "tile". The value goes in as it is, so text from a record is escaped by the
// caller.
std::string Tile(const std::string& value, const std::string& what, const char* kind = "") {
  return std::string("<div class=\"tile") + (*kind ? std::string(" ") + kind : "") + "\"><b>" +
         value + "</b>" + what + "</div>\r\n";
}

// The page of `player`, whose games (oldest first) are `games`.
std::string PlayerPage(const HistoryView& view, const RecordView& records_view,
                       const PageRecords& records, const PagePlayer& player,
                       const std::vector<PageGame>& games, int recent_days) {
  // His line of each of his games, newest first.
  struct Played {
    // Both point into `games`, which the caller keeps for the whole call; nothing is copied.
    const PageGame* game;
    const PageLine* line;
  };
  std::vector<Played> played;
  for (auto g = games.rbegin(); g != games.rend(); ++g) {
    const PageGame& game = *g;
    for (const PageLine& line : game.lines)
      if (line.player == player.id) {
        // Only his first line in a game is taken, so a game counts once in every number below even
        // if it lists him twice.
        played.push_back({&game, &line});
        break;
      }
  }
  const std::string name = Html(player.name);
  std::string body;
  // His six numbers, from his record.
  RecordLines record;
  // Records and history are tied by the name's exact bytes, so the lookup uses the raw name, not
  // the escaped one.
  const auto first = records_view.first.find(player.name);
  const bool has_record = first != records_view.first.end() && records.lines(first->second, record);
  // No place is written as a number here. The places stand in the index file that PlayersIndex
  // makes, so a player who is overtaken keeps a page with the same bytes, and that page need not
  // be written again.
  body += "<p class=\"places\" id=\"zelstat-places\" data-name=\"" + name +
          "\">His places: on <a href=\"../" + kGamesPage +
          "\">Most games played</a> and <a href=\"../" + kWinsPage + "\">Most wins</a>.</p>\r\n";
  if (has_record) {
    // The wins and losses are read as numbers for their sum and the win rate. The other tiles show
    // the record's own text.
    const float wins = NumberOr0(record[2]), losses = NumberOr0(record[3]);
    body += "<div class=\"totals\">\r\n" + Tile(Shown(wins + losses), "games played") +
            Tile(Html(Trimmed(record[1])), "total score") + Tile(Html(Trimmed(record[2])), "wins") +
            Tile(Html(Trimmed(record[3])), "losses") +
            Tile(Html(Trimmed(record[4])), "games as Allies", "allies") +
            Tile(Html(Trimmed(record[5])), "games as Axis", "axis") + "</div>\r\n";
    body += "<p>Win rate " + Percent(wins, wins + losses) + " of the games he won or lost.";
  } else {
    body += "<p>No record of his is in the database.";
  }
  long kills = 0, deaths = 0;
  for (const Played& p : played) {
    kills += p.line->kills;
    deaths += p.line->deaths;
  }
  // Continues the paragraph that both branches above left open, and closes it. The kills and
  // deaths are summed over all his games in the history, not just those listed below.
  body += " In the history: " + std::to_string(played.size()) + " games, " + std::to_string(kills) +
          " kills, " + std::to_string(deaths) + " deaths, " +
          Ratio(static_cast<double>(kills), static_cast<double>(deaths)) +
          " kills a death.</p>\r\n";
  // The rating's place on the page (skill.htm), when it comes.
  body += "<!-- zelstat: skill -->\r\n";
  // His form: his last games, oldest first, a win up and a loss down in
  // the colour of his team.
  const size_t form = std::min(played.size(), kFormGames);
  std::vector<Bar> bars;
  long form_wins = 0, form_losses = 0;
  // `played` is newest first, so counting down gives the oldest first. The test comes before the
  // decrement, which lets an unsigned index reach 0: with 3 games i is 2, 1, 0, and with none the
  // body never runs.
  for (size_t i = form; i-- > 0;) {
    const PageLine& line = *played[i].line;
    Bar& bar = bars.emplace_back();
    // A game without a result gets a short bar of 0.1, so that it keeps a visible place in the row
    // between the wins and losses of height 1.
    bar.value = line.outcome == 'w' ? 1 : line.outcome == 'l' ? -1 : 0.1;
    bar.colour = line.team == kAllies ? kAlliesColour
                 : line.team == kAxis ? kAxisColour
                                      : kNeutralColour;
    form_wins += line.outcome == 'w';
    form_losses += line.outcome == 'l';
  }
  // Used for the chart's description and for the note under it. Games without a result are in the
  // first number only: 10 games may be 6 won and 3 lost.
  const std::string form_text = "Of his last " + std::to_string(form) + " games he won " +
                                std::to_string(form_wins) + " and lost " +
                                std::to_string(form_losses) + ".";
  body += "<h2>Form</h2>\r\n" +
          BarChart("Form over his last " + std::to_string(form) + " games",
                   form_text +
                       " A bar up is a win, down a loss, oldest first; blue as Allies, red "
                       "as Axis.",
                   bars, 0) +
          "\r\n<p class=\"note\">" + form_text +
          " Each bar is a game, oldest on the left: up a win, down a loss, in the colour of his "
          "team (<span class=\"allies\">Allies</span>, <span class=\"axis\">Axis</span>).</p>\r\n";
  // His last games.
  body +=
      "<h2>Last games</h2>\r\n<div class=\"board\">\r\n<table id=\"zelstat-last-games\">\r\n"
      "<thead><tr><th>When (UTC)</th><th>Map</th><th>Team</th><th>Score</th>"
      "<th>Result</th><th>Allies</th><th>Axis</th></tr></thead>\r\n<tbody>\r\n";
  for (size_t i = 0; i < std::min(played.size(), kLastGames); ++i) {
    const PageGame& game = *played[i].game;
    const PageLine& line = *played[i].line;
    // The columns' alignment and the teams' colours come from the style
    // (#zelstat-last-games), so that the rows of many pages stay short.
    body += "<tr><td>" + When(game.when) + "</td><td>" + Html(game.map) + "</td><td class=\"" +
            TeamClass(line.team) + "\">" + TeamName(line.team) + "</td><td>" + Shown(line.score) +
            "</td><td>" + Outcome(line.outcome) + "</td><td>" + Shown(game.allies) + "</td><td>" +
            Shown(game.axis) + "</td></tr>\r\n";
  }
  body += "</tbody>\r\n</table>\r\n</div>\r\n";
  // His maps, and who he played with and against.
  std::map<std::string, std::pair<long, long>> maps;            // games, wins
  std::unordered_map<std::int64_t, std::pair<long, long>> met;  // with, against
  for (const Played& p : played) {
    // A map seen for the first time starts at two zeros.
    auto& map = maps[p.game->map];
    ++map.first;
    map.second += p.line->outcome == 'w';
    // Without his team there is no telling friend from opponent. The game still counted for its
    // map just above, but it is left out of both lists of players.
    if (p.line->team == kNoTeam) continue;
    for (const PageLine& other : p.game->lines) {
      if (other.player == player.id || other.team == kNoTeam) continue;
      // `first` is a shared team and `second` an opposing one, added up over the games, so one
      // player can stand in both lists.
      auto& count = met[other.player];
      (other.team == p.line->team ? count.first : count.second)++;
    }
  }
  std::vector<std::pair<std::string, std::pair<long, long>>> by_games(maps.begin(), maps.end());
  // The std::map gave the maps in the order of their names, and a stable sort keeps that order
  // among maps with as many games.
  std::stable_sort(by_games.begin(), by_games.end(),
                   [](const auto& a, const auto& b) { return a.second.first > b.second.first; });
  body +=
      "<h2>Maps he plays most</h2>\r\n<div class=\"board\">\r\n<table id=\"zelstat-maps\">"
      "\r\n<thead><tr><th>Map</th><th>Games</th><th>Wins</th></tr></thead>\r\n<tbody>\r\n";
  for (size_t i = 0; i < std::min(by_games.size(), kMostPlayedMaps); ++i)
    body += "<tr><td>" + (by_games[i].first.empty() ? "&ndash;" : Html(by_games[i].first)) +
            "</td><td class=\"n\">" + std::to_string(by_games[i].second.first) +
            "</td><td class=\"n\">" + std::to_string(by_games[i].second.second) + "</td></tr>\r\n";
  body += "</tbody>\r\n</table>\r\n</div>\r\n";
  // Both tables come from the same counts: the first pass takes the games on his side, the second
  // those against him.
  for (const bool with : {true, false}) {
    std::vector<std::pair<std::int64_t, long>> most;
    for (const auto& [other, count] : met) {
      const long times = with ? count.first : count.second;
      if (times > 0) most.emplace_back(other, times);
    }
    // An unordered map yields its entries in no fixed order, so equal counts are settled by the
    // id. Without that the same data could give different bytes, and the page would be written
    // anew for nothing.
    std::sort(most.begin(), most.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    body += std::string("<h2>") + (with ? "Most often with him" : "Most often against him") +
            "</h2>\r\n<div class=\"board\">\r\n<table id=\"zelstat-" + (with ? "with" : "against") +
            "\">\r\n<thead><tr><th>Player</th><th>Games</th></tr></thead>\r\n<tbody>\r\n";
    for (size_t i = 0; i < std::min(most.size(), kMostMet); ++i)
      body += "<tr><td>" + view.Link(most[i].first, "") + "</td><td class=\"n\">" +
              std::to_string(most[i].second) + "</td></tr>\r\n";
    body += "</tbody>\r\n</table>\r\n</div>\r\n";
  }
  // Links from one player page to another stay in the folder: the links
  // above are made for it ("" up, the page name's folder taken off below).
  std::string page = Frame(name, "../", "", recent_days, "Player", body);
  const std::string folder = std::string(kPlayersFolder) + "/";
  // Page names carry the folder, so a link made for the top pages would look for that folder
  // inside itself. The 6 is the length of href and its equals sign and quote; only the folder's
  // name behind them is cut. Links that begin with ../ do not match, and a name's text cannot, as
  // its quotes are escaped.
  for (size_t at = page.find("href=\"" + folder); at != std::string::npos;
       at = page.find("href=\"" + folder, at))
    page.erase(at + 6, folder.size());
  return page;
}

std::string LatestGamesPage(const HistoryView& view, int recent_days) {
  const std::vector<PageGame>& games = view.history.games;
  std::string body =
      "<p>The last " + std::to_string(kLatestGames) +
      " games counted, newest first, with their server, each team's players and their scores. "
      "Times are when zelstat counted the game (UTC).</p>\r\n<div class=\"board\">\r\n<table "
      "id=\"zelstat-games\">\r\n<thead><tr><th>When (UTC)</th><th>Map</th><th>Length</th>"
      "<th>Result</th><th>Allies</th><th>Axis</th><th>Allies players</th><th>Axis players</th>"
      "</tr></thead>\r\n<tbody>\r\n";
  size_t shown = 0;
  // Walks back from the newest game and stops at the limit or at the oldest game, whichever comes
  // first.
  for (auto g = games.rbegin(); g != games.rend() && shown < kLatestGames; ++g, ++shown) {
    // The Allies, the Axis and the players whose team was not known.
    std::string teams[3];
    for (const PageLine& line : g->lines) {
      // Anything but the two teams goes into the third list, so no player of a game is dropped.
      std::string& list = teams[line.team == kAllies ? 0 : line.team == kAxis ? 1 : 2];
      if (!list.empty()) list += ", ";
      list += view.Link(line.player, "") + " " + Shown(line.score);
    }
    // The table has no column for players without a team, so they follow the Axis list in its
    // cell, on a line of their own with a label.
    if (!teams[2].empty()) teams[1] += "<br><span class=\"note\">No team:</span> " + teams[2];
    const std::string server =
        g->server.empty() ? "" : "<br><span class=\"note\">" + Html(g->server) + "</span>";
    // On a narrow screen kStyle hides the table's head and shows each cell's data-label in front
    // of it, so the labels must go on saying what the head says.
    body += "<tr><td>" + When(g->when) + "</td><td>" + Html(g->map) + server +
            "</td><td class=\"n\" data-label=\"Length\">" + Length(g->seconds) + "</td><td>" +
            Result(*g) + "</td><td class=\"n allies\" data-label=\"Allies\">" + Shown(g->allies) +
            "</td><td class=\"n axis\" data-label=\"Axis\">" + Shown(g->axis) +
            "</td><td class=\"players\" data-label=\"Allies\">" + teams[0] +
            "</td><td class=\"players\" data-label=\"Axis\">" + teams[1] + "</td></tr>\r\n";
  }
  body += "</tbody>\r\n</table>\r\n</div>\r\n";
  return Frame("Latest games", "", kLatestGamesPage, recent_days, "The server", body);
}

void WriteRecentPage(const HistoryView& view, const RecordView& records_view, int recent_days,
                     PageOut& out) {
  const PagesHistory& history = view.history;
  // Equal keys stand in record order, as on the ranking pages: each
  // player's record looked up once.
  std::vector<std::pair<long, const RecentSums*>> by_record;
  by_record.reserve(history.recent.size());
  for (const RecentSums& s : history.recent) {
    // Two steps, from id to name and from name to record number. When either is missing the player
    // gets the largest number and sorts behind all who have a record.
    const auto player = view.players.find(s.player);
    const auto it = player == view.players.end()
                        ? records_view.first.end()
                        : records_view.first.find(history.players[player->second].name);
    by_record.emplace_back(
        it == records_view.first.end() ? std::numeric_limits<long>::max() : it->second, &s);
  }
  // Players without a record all share one key; the stable sort leaves them in the history's
  // order.
  std::stable_sort(by_record.begin(), by_record.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const RecentSums*> sums;
  sums.reserve(by_record.size());
  for (const auto& entry : by_record) sums.push_back(entry.second);
  std::vector<float> games, wins;
  for (const RecentSums* s : sums) {
    // Filled in the order of `sums`, so a ranked player's record number less 1 is his index in
    // `sums` and in `rows` too.
    games.push_back(s->wins + s->losses);
    wins.push_back(s->wins);
  }
  // A player's row is the same in both tables: made once, on the
  // processors, into one text a piece of players (few allocations: the
  // threads' heaps are new).
  std::vector<std::string> pieces((sums.size() + kPlayersAPiece - 1) / kPlayersAPiece);
  std::vector<std::string_view> rows(sums.size());
  InPieces(sums.size(), [&](size_t from, size_t to) {
    // `from` is a multiple of the piece size, so the division gives this piece's own string, which
    // no other thread touches.
    std::string& piece = pieces[from / kPlayersAPiece];
    piece.reserve((to - from) * 256);
    // Views cannot be taken while the string grows, as it may move its text. Each row's end is
    // noted and the views are cut when the piece is finished: rows of 200 and 210 bytes leave the
    // ends 200 and 410, and the views 0 to 200 and 200 to 410. `pieces` must stay untouched as
    // long as `rows` is used.
    std::vector<size_t> ends;
    for (size_t i = from; i < to; ++i) {
      const RecentSums& s = *sums[i];
      piece += "<tr><td>";
      view.AppendLink(piece, s.player, "");
      // The order of these values is the order of the table's headings below.
      for (const float value :
           {s.wins + s.losses, s.score, s.wins, s.losses, s.axis_games, s.allies_games}) {
        piece += "</td><td class=\"n\">";
        piece += Shown(value);
      }
      piece += "</td></tr>\r\n";
      ends.push_back(piece.size());
    }
    size_t begin = 0;
    for (size_t i = from; i < to; ++i) {
      rows[i] = std::string_view(piece).substr(begin, ends[i - from] - begin);
      begin = ends[i - from];
    }
  });
  // Both rankings at once.
  std::vector<RankedPlayer> listed[2];
  // Each of the two tasks writes its own element of `listed`, so they need no lock.
  RunInParallel(
      2, [&](size_t i) { listed[i] = RankPlayers(i == 0 ? games : wins); }, 2);
  std::string body = "<p class=\"rule\" id=\"zelstat-recent-rule\">The games of the last " +
                     std::to_string(recent_days) + " days (counted since " +
                     When(history.recent_since) +
                     " UTC), ranked as the ranking pages rank all games: on games played the "
                     "players with at least 10 games won or lost, on wins those with at least 10 "
                     "wins. " +
                     std::to_string(sums.size()) + " players played in these days.</p>\r\n";
  out(FrameHead("Last " + std::to_string(recent_days) + " days", "", kRecentPage, recent_days,
                "Who is best lately"));
  for (const bool by_games : {true, false}) {
    const std::vector<RankedPlayer>& ranked = listed[by_games ? 0 : 1];
    body += std::string("<h2>") + (by_games ? "Most games played" : "Most wins") +
            "</h2>\r\n<div class=\"board\">\r\n<table id=\"zelstat-recent-" +
            (by_games ? "games" : "wins") +
            "\">\r\n<thead><tr><th>Name</th><th>Games played</th><th>Total score</th><th>Wins</th>"
            "<th>Losses</th><th>Axis games</th><th>Allies games</th></tr></thead>\r\n<tbody>\r\n";
    // The first time this holds the rule and the first table's opening, the second time the end of
    // the first table and the opening of the second. The rows go out straight from their pieces,
    // without being gathered into one text.
    out(body);
    for (const RankedPlayer& player : ranked) out(rows[static_cast<size_t>(player.record) - 1]);
    body = "</tbody>\r\n</table>\r\n</div>\r\n";
    if (ranked.empty()) body += "<p class=\"note\">Nobody is listed in these days yet.</p>\r\n";
  }
  // The end of the second table, which no further turn of the loop sends.
  out(body);
  out(kFrameFoot);
}

std::string ActivityPage(const PagesHistory& history, int recent_days) {
  std::vector<Bar> games, players;
  long total = 0, played = 0;
  for (const DayActivity& day : history.days) {
    // The label leaves out the first five characters of the day, the year and its dash: 2027-01-04
    // becomes 01-04.
    games.push_back({static_cast<double>(day.games), kAlliesColour, Html(day.day.substr(5))});
    players.push_back({static_cast<double>(day.players), kAxisColour, Html(day.day.substr(5))});
    total += day.games;
    // Counts the days that had a game, for the sentence "7 games on 3 days".
    played += day.games > 0;
  }
  constexpr size_t kDaysALabel = 15;
  std::vector<Bar> hours;
  for (size_t h = 0; h < 24; ++h)
    hours.push_back({static_cast<double>(history.hours[h]), kNeutralColour, std::to_string(h)});
  const std::string span = std::to_string(kActivityDays) + " days";
  std::string body = "<p>The server's games over the last " + span + ": " + std::to_string(total) +
                     (total == 1 ? " game on " : " games on ") + std::to_string(played) +
                     (played == 1 ? " day" : " days") +
                     ". A game counts on the day and the hour zelstat counted it (UTC).</p>\r\n";
  body +=
      "<h2>Games a day</h2>\r\n" +
      BarChart("Games a day", "Games counted on each day of the last " + span, games, kDaysALabel) +
      "\r\n<h2>Players a day</h2>\r\n" +
      BarChart("Players a day", "Distinct players on each day of the last " + span, players,
               kDaysALabel) +
      "\r\n<h2>Games by the hour of the day</h2>\r\n" +
      BarChart("Games by the hour", "Games counted in each hour of the day, 0 to 23 UTC", hours,
               3) +
      "\r\n";
  body +=
      "<details>\r\n<summary>The numbers of the charts</summary>\r\n<div class=\"board\">\r\n"
      "<table id=\"zelstat-activity\">\r\n<thead><tr><th>Day</th><th>Games</th>"
      "<th>Players</th></tr></thead>\r\n<tbody>\r\n";
  // The table leaves out the days without a game. The charts above keep a bar for each day of the
  // history's list, so that their distances stay true.
  for (const DayActivity& day : history.days)
    if (day.games > 0)
      body += "<tr><td>" + Html(day.day) + "</td><td class=\"n\">" + std::to_string(day.games) +
              "</td><td class=\"n\">" + std::to_string(day.players) + "</td></tr>\r\n";
  body +=
      "</tbody>\r\n</table>\r\n</div>\r\n<div class=\"board\">\r\n<table "
      "id=\"zelstat-hours\">\r\n<thead><tr><th>Hour (UTC)</th><th>Games</th></tr></thead>"
      "\r\n<tbody>\r\n";
  for (size_t h = 0; h < 24; ++h)
    body += "<tr><td>" + std::to_string(h) + "</td><td class=\"n\">" +
            std::to_string(history.hours[h]) + "</td></tr>\r\n";
  body += "</tbody>\r\n</table>\r\n</div>\r\n</details>\r\n";
  return Frame("Activity", "", kActivityPage, recent_days, "The server", body);
}

// The index file: each name the records hold with a page, its page and its
// places on the two ranking pages (0: not listed).
std::string PlayersIndex(const HistoryView& view, const RecordView& records_view) {
  std::string index =
      "/* zelstat-players.js: the player pages of the game history, by the names the ranking "
      "pages show, for zelstat.js: name: [page, place on Most games played, place on Most "
      "wins], 0 for none. */\r\nvar zelstatPlayers = {\r\n";
  const std::vector<PagePlayer>& players = view.history.players;
  std::vector<std::string> pieces((players.size() + kPlayersAPiece - 1) / kPlayersAPiece);
  InPieces(players.size(), [&](size_t from, size_t to) {
    std::string& piece = pieces[from / kPlayersAPiece];
    for (size_t p = from; p < to; ++p) {
      // A player of the history without a record is still listed, with 0 for both places.
      const auto record = records_view.first.find(players[p].name);
      long games = 0, wins = 0;
      if (record != records_view.first.end()) {
        const size_t i = static_cast<size_t>(record->second) - 1;
        games = records_view.games_place[i];
        wins = records_view.wins_place[i];
      }
      // The comma goes before each entry but the very first of all, so the test is on p and not on
      // `from`: player 1024 opens the second piece with a comma. Joined in order, the pieces need
      // nothing between them and leave no comma at the end.
      if (p > 0) piece += ",\r\n";
      piece += ScriptString(players[p].name);
      piece += ": [\"";
      // Written without ScriptString: behind the folder a page name has only digits, small
      // letters, a dash and .htm.
      piece += view.page_names[p];
      piece += "\", ";
      piece += std::to_string(games);
      piece += ", ";
      piece += std::to_string(wins);
      piece += "]";
    }
  });
  // Joined in the order of the pieces, not in that of the threads' finishing, so the same players
  // give the same file.
  for (const std::string& piece : pieces) index += piece;
  index += "\r\n};\r\n";
  return index;
}

// Whether the file at `path` holds `bytes`.
bool Holds(const std::filesystem::path& path, const std::string& bytes) {
  std::error_code error;
  // The size settles most changes without reading the file. Any failure, here or in the reading,
  // answers false, and the page is then written.
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size != bytes.size()) return false;
  const std::optional<std::string> held = ReadFileQuietly(path);
  return held && *held == bytes;
}

}  // namespace

std::string PlayerPageName(const PagePlayer& player) {
  // The id alone makes the page name unique; the letters behind it are for people. Player 12
  // called "^1Bob [X]" gets 12-bobx.htm in the folder, and one whose name has no ASCII letter or
  // digit just 12.htm.
  std::string name = std::string(kPlayersFolder) + "/" + std::to_string(player.id);
  std::string kept;
  for (size_t i = 0; i < player.name.size() && kept.size() < kNameInPageName; ++i) {
    const char c = player.name[i];
    // A colour code (^ and its character) is left out with its character.
    if (c == '^' && i + 1 < player.name.size()) {
      // Steps over the character behind the ^, and `continue` drops the ^ itself. A ^ at the very
      // end has nothing behind it and is dropped below like any other sign.
      ++i;
      continue;
    }
    if (c >= 'A' && c <= 'Z')
      kept += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      kept += c;
  }
  if (!kept.empty()) name += "-" + kept;
  return name + ".htm";
}

std::unordered_set<std::string> PlayerPagesInPlace(const std::filesystem::path& directory) {
  std::unordered_set<std::string> pages;
  const std::filesystem::path dir = directory / kPlayersFolder;
  std::error_code error;
  // A folder that does not exist yet, as before the first player page, gives an empty set and no
  // error.
  if (!std::filesystem::is_directory(dir, error)) return pages;
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    // Built with the folder and a plain slash, the form PlayerPageName gives, so the names can be
    // looked up in each other's lists.
    const std::string name = std::string(kPlayersFolder) + "/" + it->path().filename().string();
    // Other files in the folder stay out of the set, and so out of what StageHistoryPages compares
    // it with to find pages to remove.
    if (IsPlayerPageName(name)) pages.insert(name);
  }
  return pages;
}

// Defined here so that RecordView can stay in this file's unnamed namespace while the class holds
// it by pointer.
struct PageRecordsView::Held {
  RecordView view;
};

PageRecordsView::PageRecordsView(const PageRecords& records)
    : held_(std::make_unique<Held>(Held{ViewOf(records)})) {}

// Has to stand behind the definition of Held: the unique_ptr deletes it, and that needs the
// complete type.
PageRecordsView::~PageRecordsView() = default;

HistoryPages::~HistoryPages() {
  if (handed_over_) return;
  // The error is taken and dropped because a destructor must not throw; a file that cannot be
  // removed does not keep the others from being tried.
  std::error_code ignored;
  for (const StagedFile& file : players_) std::filesystem::remove(dir_ / file.temp, ignored);
}

std::vector<StagedFile> HistoryPages::HandOver() {
  std::vector<StagedFile> files;
  for (const std::unique_ptr<Replacement>& page : top_) files.push_back(page->HandOver());
  files.insert(files.end(), players_.begin(), players_.end());
  // Set last: if filling the list throws, the player files still belong to this object and its
  // destructor removes them. Afterwards they are the caller's.
  handed_over_ = true;
  return files;
}

HistoryPages StageHistoryPages(Folder& folder, PagesHistory& history, sqlite3* connection,
                               const PageRecords& records, const PageRecordsView& made_view,
                               const std::unordered_set<std::string>& in_place, int recent_days) {
  // Made first, so that an exception from any later step destroys it and takes the player files
  // already listed in it along. The directory is set at once because that clean-up needs it.
  HistoryPages staged;
  staged.dir_ = folder.dir();
  const HistoryView view(history);
  // The players whose pages are missing are made too (a first run, pages
  // removed by hand); the pages in place that are none of these players'
  // are removed, which is only looked for where there are such pages.
  std::vector<char> in_folder_now(history.players.size());
  InPieces(history.players.size(), [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) in_folder_now[i] = in_place.count(view.page_names[i]) > 0;
  });
  size_t kept_in_place = 0;
  std::vector<std::int64_t> wanted;
  size_t run_at = 0;
  for (size_t i = 0; i < history.players.size(); ++i) {
    // Walks two lists side by side, so both must be in rising order of id. With players 2, 3, 5, 7
    // and the run's 3, 7 the mark waits at 3 for players 2 and 3, moves on to 7 at player 5, and
    // matches again at 7.
    const std::int64_t id = history.players[i].id;
    while (run_at < history.in_run.size() && history.in_run[run_at] < id) ++run_at;
    const bool in_run = run_at < history.in_run.size() && history.in_run[run_at] == id;
    kept_in_place += in_folder_now[i] != 0;
    // A page is due when its player was in this run's games or has no page in place. The ids stay
    // in the order of history.players.
    if (in_run || !in_folder_now[i]) wanted.push_back(id);
  }
  history.wanted = std::move(wanted);
  // Made after history.wanted is filled in, as it is built over the same history.
  PlayerGames player_games(connection, history);
  const RecordView& records_view = made_view.held().view;
  // The pages beside the ranking pages, made and written beside the player
  // pages, compared with the pages in place on the way: each one's staged
  // file is begun here (the folder's names are this thread's), and dropped
  // where the page stands as it was.
  struct Top {
    const char* name;
    std::unique_ptr<Replacement> file;
    std::filesystem::path in_folder;
    bool changed = false;
  };
  Top top[] = {{kLatestGamesPage, nullptr, {}, false},
               {kRecentPage, nullptr, {}, false},
               {kActivityPage, nullptr, {}, false},
               {kPlayersIndex, nullptr, {}, false},
               {kHistoryStyle, nullptr, {}, false}};
  for (Top& page : top) {
    // Left empty when there is no such page yet, which PageOut takes as a difference, so the new
    // page is kept. Spelling gives the name as the folder has it.
    if (folder.Exists(page.name)) page.in_folder = folder.dir() / folder.Spelling(page.name);
    CheckMayWrite(folder, page.name);
    page.file = std::make_unique<Replacement>(folder, page.name, Replacement::kPublished);
  }
  // launch::async starts the work now, on another thread, while this one goes on to the player
  // pages. These tasks touch neither the folder's names nor the database connection. Each index
  // below stands for the row of `top` with the same number, so the two lists must change together.
  auto tops = std::async(std::launch::async, [&] {
    RunInParallel(
        std::size(top),
        [&](size_t i) {
          Top& page = top[i];
          PageOut out(page.file->out(), page.in_folder);
          if (i == 0) out(LatestGamesPage(view, recent_days));
          if (i == 1) WriteRecentPage(view, records_view, recent_days, out);
          if (i == 2) out(ActivityPage(history, recent_days));
          if (i == 3) out(PlayersIndex(view, records_view));
          if (i == 4) out(kStyle);
          page.changed = out.Differs();
          // A page that came out the same is left unfinished and goes away with `top` when this
          // function ends.
          if (page.changed) page.file->FinishUnforced();
        },
        CpuThreads());
  });
  // (Whatever ends this, `tops` is waited for before what it uses goes.)
  // The player pages, made on a few threads, each page written whole and
  // closed, for the commit to force.
  const std::filesystem::path dir = folder.dir() / kPlayersFolder;
  std::error_code error;
  // The folder is made only when there is a page to put in it.
  if (!history.wanted.empty() && !std::filesystem::is_directory(dir, error)) {
    std::filesystem::create_directory(dir, error);
    if (error) ThrowSystemError(error, kPlayersFolder);
  }
  // A group of players at a time (as PlayerGames readies them, its
  // reading on this thread, the connection's): their games and pages made
  // on a few threads, each page written whole and closed, for the commit to
  // force.
  size_t next = 0;
  while (next < history.wanted.size()) {
    // Gives the end of the group it made ready, so the group is next up to `to`. The pages below
    // ask player_games.Of only for players of this group, and all of them are finished before the
    // next call.
    const size_t to = player_games.Ready(history.wanted, next);
    std::vector<const PagePlayer*> wanted;
    std::vector<const std::string*> names;
    for (size_t i = next; i < to; ++i) {
      // `at` would throw for an id that is not there, but the ids were taken from the same list of
      // players.
      const size_t at = view.players.at(history.wanted[i]);
      wanted.push_back(&history.players[at]);
      names.push_back(&view.page_names[at]);
    }
    next = to;
    // One slot for each page of the group, both here and for the failures, so the threads share no
    // slot and the order of the players is kept.
    std::vector<std::optional<StagedFile>> made(wanted.size());
    std::vector<std::exception_ptr> failures(wanted.size());
    constexpr size_t kPagesAPiece = 16;
    const size_t pieces = (wanted.size() + kPagesAPiece - 1) / kPagesAPiece;
    RunInParallel(pieces, [&](size_t piece) {
      for (size_t i = piece * kPagesAPiece; i < std::min(wanted.size(), (piece + 1) * kPagesAPiece);
           ++i) {
        // The exception is held in its slot and the loop goes on, so the other pages of the group
        // are still made and can be listed below before anything is thrown.
        try {
          const std::string& name = *names[i];
          const std::string bytes = PlayerPage(view, records_view, records, *wanted[i],
                                               player_games.Of(wanted[i]->id), recent_days);
          // The set is asked first, which spares the disk for a page that is not there. For an
          // unchanged page the slot in `made` stays empty, so nothing is staged for it.
          if (in_place.count(name) > 0 && Holds(folder.dir() / name, bytes)) continue;
          const std::string temp = TemporaryName(name);
          FileWriter out(folder.dir() / temp, name, FileWriter::kOwnFile, bytes.size() + 1);
          SetPublishedMode(folder.dir() / temp, folder.dir() / name);
          out.Write(bytes);
          // Its writing to the disk starts now, so that little is left for
          // the commit's forcing.
          out.StartWriteback();
          out.Close();
          made[i] = StagedFile{temp, name, nullptr, true};
        } catch (...) {
          failures[i] = std::current_exception();
        }
      }
    });
    // The finished files are listed before any failure is thrown on. In the other order they would
    // be unknown to `staged`, and its destructor would leave them lying in the folder.
    for (std::optional<StagedFile>& file : made)
      if (file) staged.players_.push_back(std::move(*file));
    // The first failure in the order of the players is the one reported; the others of the group
    // are dropped.
    for (const std::exception_ptr& failure : failures)
      if (failure) std::rethrow_exception(failure);
  }
  // Waits for the background pages and throws what went wrong there. Only after it may `changed`
  // and `file` be read here, as the other thread writes them until then.
  tops.get();
  for (Top& page : top)
    if (page.changed) staged.top_.push_back(std::move(page.file));
  // The pages of players no longer in the history: in place, and none of
  // the players'.
  if (kept_in_place < in_place.size()) {
    // Looked for only when the counts differ: with 10 pages in place and 9 of them belonging to
    // players, one is nobody's. Building this set for every player is thus spared on an ordinary
    // run. The pages are only listed here; none is deleted.
    const std::unordered_set<std::string> kept(view.page_names.begin(), view.page_names.end());
    for (const std::string& name : in_place)
      if (kept.count(name) == 0) staged.removed_.push_back(name);
    // The set has no fixed order, and sorting gives the list the same order on every run.
    std::sort(staged.removed_.begin(), staged.removed_.end());
  }
  return staged;
}

}  // namespace zelstat
