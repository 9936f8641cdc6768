// zelstat export: prints the database of a statistics directory on standard
// output, for tools (a chat bot, a spreadsheet, a script). It only reads: it
// opens no file for writing and takes no lock, so it may run beside the web
// server, a backup or anything else that reads the directory. It refuses a
// database that a run is in the middle of changing (the commit's journal is
// there).
//
// Export format version 3 (README.md, "Exporting the database", describes it
// field by field):
//
//   export --json: one object: "export_version" 3, "team_rule" ("model" or
//   "userinfo"), "listing_threshold" 10, "last_update" (the time the last
//   run wrote the database, UTC, "YYYY-MM-DDThh:mm:ssZ", or null), "totals"
//   {players, games, allies_score, axis_score} and "players": one object per
//   record in record order {number, name, score, wins, losses, axis_games,
//   allies_games, games_played, listed_by_games, listed_by_wins,
//   place_by_games, place_by_wins, place_among_all_by_games,
//   place_among_all_by_wins}. A place on a page is the one the pages' script
//   shows beside the player (equal keys share a place: 1, 1, 1, 4; see
//   pages/places.h), null when the page does not list him; a place among
//   all is his place by the same key among every player, listed or not.
//
//   export --csv [players]: the players table, one heading row, then one
//   row per record, the same fields (a place on a page empty when not
//   listed, the listed flags left out: a place says it). export --csv totals: the totals
//   table, a heading row and one row: players, games, allies_score,
//   axis_score, team_rule, last_update. export --csv games and --csv
//   game-players: the game history's games and score lines (stats/history.h,
//   counted runs only), and --csv ratings the players' skill ratings (name,
//   score, mean, sigma, games; best score first), a heading row of the columns' names, then one row
//   each; names as UTF-8 (the stored bytes with --raw is not offered: the
//   history holds them as a BLOB). CSV as RFC 4180 (CR LF line ends, a
//   field with a comma, a double quote or a line end between double quotes).
//
// Names are decoded from the record's encoding of awkward names (see
// EncodeName in stats/record_file.h) and read as code page 1252 (the
// Windows code page the pages declare), given as UTF-8 in CSV and as \uXXXX
// escapes in JSON, whose text stays ASCII. With --raw, CSV gives the stored
// bytes as they are and JSON gives each byte above 127 as \u00XX, the
// character of that code, so that encoding the string as Latin-1 gives the
// bytes back. The numbers are the values the program reads from the files'
// number texts.
#ifndef ZELSTAT_RUN_EXPORT_H_
#define ZELSTAT_RUN_EXPORT_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "stats/team_rule.h"

namespace zelstat {

inline constexpr int kExportVersion = 3;

enum class ExportFormat { kJson, kCsv };
enum class ExportTable { kPlayers, kTotals, kGames, kGamePlayers, kRatings };

struct ExportOptions {
  std::filesystem::path directory = ".";
  ExportFormat format = ExportFormat::kJson;
  ExportTable table = ExportTable::kPlayers;  // of CSV
  bool raw = false;                           // names as the stored bytes
  std::ostream* out = nullptr;                // the export
  std::ostream* errors = nullptr;             // why there is none
};

// The database as the export gives it.
struct ExportedPlayer {
  long number = 0;
  std::string name;  // the bytes as the player wrote them
  double score = 0, wins = 0, losses = 0, axis_games = 0, allies_games = 0;
  double games_played = 0;  // wins plus losses, as the first page counts it
  // The places shown on zelstat.htm and zelstat2.htm, 0 when not listed.
  long place_by_games = 0, place_by_wins = 0;
  // The places by the same keys among all players.
  long place_among_all_by_games = 0, place_among_all_by_wins = 0;
};
struct ExportedDatabase {
  double players = 0, games = 0, allies_score = 0, axis_score = 0;
  TeamRule team_rule = TeamRule::kModel;
  std::optional<std::int64_t> last_update;  // seconds since 1970, UTC
  std::vector<ExportedPlayer> records;
};

// Reads the database of `dir`. Raises the RunError of a missing or short
// file, or of a number beyond the range the program reads, and a Refusal
// when the commit's journal is there (a run is changing the database).
ExportedDatabase ReadDatabase(const std::filesystem::path& dir);

// The export texts.
std::string ExportJson(const ExportedDatabase& database, bool raw = false);
std::string ExportCsv(const ExportedDatabase& database, ExportTable table = ExportTable::kPlayers,
                      bool raw = false);

// A JSON string for the bytes `text`: between double quotes, with \" and
// \\, and \u00XX for every control byte, DEL and byte above 127.
std::string JsonString(std::string_view text);

// A JSON string of ASCII characters for the text `text`: as JsonString,
// but each character above 127 as its \uXXXX escape (a pair of them beyond
// U+FFFF); a byte that starts no UTF-8 sequence, as a name of the code page
// 1252 the pages use, is that code page's character.
std::string JsonUtf8String(std::string_view text);

// A number as JSON and CSV give it: a whole number in plain digits, any
// other value in the shortest form that reads back as the same double.
std::string ExportNumber(double value);

// "YYYY-MM-DDThh:mm:ssZ" of `seconds` since 1970.
std::string UtcTimeText(std::int64_t seconds);

// Runs the export; returns the exit status (0 done, 1 the database could not
// be read or standard output could not be written; nothing is printed on
// standard output when the database could not be read).
int ExportDatabase(const ExportOptions& options);

// zelstat check: compares the records and GAME.DAT of `dir` with the
// baseline and the history of ZELHIST.DB, and checks the history's
// integrity. Returns 0 when they agree, 1 otherwise (what differs on
// `errors`).
int CheckDirectory(const std::filesystem::path& dir, std::ostream& out, std::ostream& errors);

}  // namespace zelstat

#endif  // ZELSTAT_RUN_EXPORT_H_
