/*
 * Reads a statistics directory into one ExportedDatabase and prints it as JSON or CSV, or prints a
 * table of the game history. ReadDatabase parses the totals and the records first, since places
 * can be worked out only when every player's keys are known; Rank then fills them in through
 * PlacePage, once for each page. The text functions take the finished structure and touch no file.
 * ExportDatabase and CheckDirectory work inside TrapFailures, so whatever is raised on the way
 * becomes an error line and status 1, and both refuse a directory whose journal is present.
 */
#include "run/export.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <limits>
#include <sstream>
#include <system_error>

#include "base/error.h"
#include "base/folder.h"
#include "base/server_files.h"
#include "base/text_ops.h"
#include "pages/places.h"
#include "pages/ranking.h"
#include "run/advice.h"
#include "run/error_trap.h"
#include "server/number_text.h"
#include "stats/history.h"
#include "stats/record_file.h"
#include "stats/settings.h"

namespace zelstat {

namespace {

constexpr char kCsvLineEnd[] = "\r\n";

// A CSV field: as it is, or between double quotes (each double quote
// doubled) when it holds a comma, a double quote or a line end.
std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string field = "\"";
  for (char c : text) field += c == '"' ? std::string("\"\"") : std::string(1, c);
  return field + "\"";
}

// The comparison is negated so that a NaN, for which <= is false, counts as beyond the range too.
bool BeyondSingle(double value) { return !(std::fabs(value) <= std::numeric_limits<float>::max()); }

// A key as the pages take it: in single precision (a value beyond its range
// is too great for any page's count to reach, and counts as not listed).
float PageKey(double value) { return BeyondSingle(value) ? 0 : static_cast<float>(value); }

// The time the file `name` was last written, in seconds since 1970.
std::optional<std::int64_t> WriteTime(const Folder& folder, const char* name) {
  if (!folder.Exists(name)) return std::nullopt;
  std::error_code error;
  const auto written =
      std::filesystem::last_write_time(folder.dir() / folder.Spelling(name), error);
  if (error) return std::nullopt;
  // The file clock's epoch is not fixed by C++17: go through now().
  const auto now = std::chrono::system_clock::now() +
                   std::chrono::duration_cast<std::chrono::system_clock::duration>(
                       written - std::filesystem::file_time_type::clock::now());
  // Despite its name, now holds the write time: for a file written 90 seconds ago the file clocks
  // differ by -90 s, which puts the sum 90 seconds before the present. The cast drops the fraction
  // of a second.
  return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
}

// One page's keys, one for each record: the page key it ranks by, the
// number the pages' script reads from the record's key cell, and the key as
// number text shows it (seven digits), by which the places among all
// players are counted.
struct PageKeys {
  // Entry i belongs to record i + 1 in all three vectors; Add keeps them the same length.
  std::vector<float> ranked;
  std::vector<double> cells;
  std::vector<double> shown;

  // value is used only beyond single precision: at 1e39 page_key has become 0, and shown built
  // from it would treat the greatest count as none.
  void Add(float page_key, double cell, double value) {
    ranked.push_back(page_key);
    cells.push_back(cell);
    // A value beyond single precision (no page can be made then) counts as
    // it is.
    shown.push_back(BeyondSingle(value) ? value : ScriptNumber(NumberText(page_key)));
  }
};

// The places of one page: the listed players in page order, numbered as the
// pages' script numbers them; and every player's place among all.
void PlacePage(const PageKeys& keys, std::vector<ExportedPlayer>& players,
               long ExportedPlayer::*place, long ExportedPlayer::*place_among_all) {
  const std::vector<RankedPlayer> listed = RankPlayers(keys.ranked);
  std::vector<double> rows;
  // Record numbers start at 1, hence the - 1. The cells are put in page order, so that places[i]
  // below belongs to listed[i].
  for (const RankedPlayer& player : listed)
    rows.push_back(keys.cells[static_cast<size_t>(player.record) - 1]);
  const std::vector<long> places = ShownPlaces(rows);
  // A player who is not listed keeps the 0 from ExportedPlayer's initializer, which the exports
  // read as "no place".
  for (size_t i = 0; i < listed.size(); ++i)
    players[static_cast<size_t>(listed[i].record) - 1].*place = places[i];
  const std::vector<long> among_all = PlacesAmongAll(keys.shown);
  for (size_t i = 0; i < players.size(); ++i) players[i].*place_among_all = among_all[i];
}

// The places on both pages and among all players. The first page's key
// cells hold the number text of games played; the second page's hold the
// records' wins lines (`wins_texts`) as they are.
void Rank(std::vector<ExportedPlayer>& players, const std::vector<std::string>& wins_texts) {
  PageKeys by_games, by_wins;
  for (size_t i = 0; i < players.size(); ++i) {
    ExportedPlayer& p = players[i];
    p.games_played = p.wins + p.losses;
    const float wins = PageKey(p.wins);
    // Each count is narrowed before the addition and the sum is narrowed again, so this can differ
    // from games_played: 16777217 wins and no losses give 16777216 here.
    const float games = PageKey(static_cast<double>(wins) + PageKey(p.losses));
    by_games.Add(games, ScriptNumber(NumberText(games)), p.games_played);
    by_wins.Add(wins, ScriptNumber(wins_texts[i]), p.wins);
  }
  // The member pointers choose which two fields are filled, so that both pages are placed by the
  // same code.
  PlacePage(by_games, players, &ExportedPlayer::place_by_games,
            &ExportedPlayer::place_among_all_by_games);
  PlacePage(by_wins, players, &ExportedPlayer::place_by_wins,
            &ExportedPlayer::place_among_all_by_wins);
}

std::string PlaceJson(long place) { return place == 0 ? "null" : std::to_string(place); }
std::string PlaceCsv(long place) { return place == 0 ? "" : std::to_string(place); }

}  // namespace

ExportedDatabase ReadDatabase(const std::filesystem::path& dir) {
  // With an error code, exists answers false instead of throwing when the look itself fails, and
  // reading goes on.
  std::error_code error;
  if (std::filesystem::exists(dir / kJournalName, error))
    throw Refusal("A run is changing the database!",
                  "a run is changing the database in " + ShownPath(dir) +
                      " (or one was killed while it did): export again once zelstat has run to "
                      "its end there");
  const Folder folder(dir);
  const GameTotals totals = ReadGameTotals(folder);
  ExportedDatabase database;
  database.players = totals.players;
  database.games = totals.games;
  database.allies_score = totals.allies;
  database.axis_score = totals.axis;
  // A negative total means no records and a fraction is dropped: 12.7 reads records 1 to 12, while
  // database.players keeps 12.7.
  const double count = totals.players < 0 ? 0 : std::floor(totals.players);
  std::vector<std::string> wins_texts;
  for (long n = 1; n <= count; ++n) {
    const std::string file = RecordFileName(static_cast<float>(n));
    const RecordLines lines = ReadRecord(folder, file);
    const std::string where = folder.Spelling(file);
    ExportedPlayer player;
    player.number = n;
    player.name = lines[0];
    player.score = ReadNumber(lines[1], where);
    player.wins = ReadNumber(lines[2], where);
    // Kept as text besides the number, because the second page's key cell holds the line itself;
    // the index stays in step with records.
    wins_texts.push_back(lines[2]);
    player.losses = ReadNumber(lines[3], where);
    // The record has the Allies' games before the Axis games; the exports print them the other way
    // round.
    player.allies_games = ReadNumber(lines[4], where);
    player.axis_games = ReadNumber(lines[5], where);
    database.records.push_back(std::move(player));
  }
  Rank(database.records, wins_texts);
  database.team_rule = ReadSettings(folder).teams;
  // Every run that changes the database writes ZELPOS.DAT with it.
  database.last_update = WriteTime(folder, kPositionFile);
  // With neither time to be had, last_update stays empty: null in JSON, an empty field in CSV.
  if (!database.last_update) database.last_update = WriteTime(folder, kGameTotalsFile);
  return database;
}

std::string UtcTimeText(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  const std::tm* utc = std::gmtime(&time);
  // gmtime returns null for a time whose year does not fit its fields. Otherwise it points to
  // storage shared between calls, so the result is formatted at once; 0 gives
  // 1970-01-01T00:00:00Z.
  if (utc == nullptr) return "";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
  return text;
}

std::string ExportNumber(double value) {
  // Negative zero compares equal to 0, so it is printed without its sign.
  if (value == 0) return "0";
  // Below 2 to the 53rd every whole number has a double of its own, so these digits are exact.
  // Greater ones go to the search below and may get an exponent: 1e20 becomes 1e+20.
  if (value == std::floor(value) && std::fabs(value) < 9007199254740992.0) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
  }
  char text[40];
  // Seventeen significant digits are enough for any finite double to read back unchanged, so the
  // search ends with a fitting text at the latest there; 0.1 stops at one digit, 2.25 at three.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

std::string JsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7f) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

namespace {

// The length of the UTF-8 sequence at the start of `text` and its
// character; 0 when the bytes are no such sequence (overlong forms,
// surrogates and characters beyond U+10FFFF included).
size_t Utf8Sequence(std::string_view text, char32_t& character) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  // text must hold at least one byte, since this reads it before the size is checked;
  // JsonUtf8String passes a rest that is never empty.
  const unsigned char first = byte(0);
  size_t length;
  char32_t least;
  // The lead byte tells the length, brings the first bits of the character and sets the least
  // character that needs this length. ASCII bytes and stray continuation bytes end in the last
  // branch, where character is left unset.
  if ((first & 0xE0) == 0xC0) {
    length = 2, least = 0x80, character = first & 0x1Fu;
  } else if ((first & 0xF0) == 0xE0) {
    length = 3, least = 0x800, character = first & 0x0Fu;
  } else if ((first & 0xF8) == 0xF0) {
    length = 4, least = 0x10000, character = first & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    character = (character << 6) | (byte(i) & 0x3Fu);
  }
  // C3 A9 gives 3 << 6 | 0x29 = 0xE9, which is at least 0x80 and passes; C0 80 gives 0 and is
  // turned down as overlong.
  if (character < least || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF))
    return 0;
  return length;
}

}  // namespace

std::string JsonUtf8String(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  // Writes exactly four hex digits, so code must not exceed 0xFFFF: higher bits would be lost.
  // Greater characters are split into two calls below.
  const auto escape = [&](unsigned code) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 15];
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte < 0x20 || byte == 0x7f) {
      escape(byte);
    } else if (byte < 0x80) {
      out += static_cast<char>(byte);
    } else {
      char32_t character;
      const size_t length = Utf8Sequence(text.substr(i), character);
      if (length == 0) {
        escape(static_cast<unsigned>(Cp1252Character(byte)));
      } else if (character > 0xFFFF) {
        // U+1F600 leaves 0xF600 here; its upper bits, 0x3D, give D83D and its lower ten, 0x200,
        // give DE00.
        const char32_t above = character - 0x10000;
        escape(static_cast<unsigned>(0xD800 + (above >> 10)));
        escape(static_cast<unsigned>(0xDC00 + (above & 0x3FF)));
      } else {
        escape(static_cast<unsigned>(character));
      }
      // The loop's own ++i steps over the last byte of the sequence, or over the single byte when
      // length is 0.
      if (length > 0) i += length - 1;
    }
  }
  return out + "\"";
}

// The object is put together by hand, so any free text added to it must go through a string
// function as the names do; the other quoted values are the rule's name and the time.
std::string ExportJson(const ExportedDatabase& database, bool raw) {
  std::string out = "{\n  \"export_version\": " + std::to_string(kExportVersion) + ",\n";
  out += std::string("  \"team_rule\": \"") + TeamRuleName(database.team_rule) + "\",\n";
  out += "  \"listing_threshold\": " + ExportNumber(kListingThreshold) + ",\n";
  out += "  \"last_update\": " +
         (database.last_update ? "\"" + UtcTimeText(*database.last_update) + "\""
                               : std::string("null")) +
         ",\n";
  out += "  \"totals\": {\"players\": " + ExportNumber(database.players) +
         ", \"games\": " + ExportNumber(database.games) +
         ", \"allies_score\": " + ExportNumber(database.allies_score) +
         ", \"axis_score\": " + ExportNumber(database.axis_score) + "},\n";
  out += "  \"players\": [";
  for (size_t i = 0; i < database.records.size(); ++i) {
    const ExportedPlayer& p = database.records[i];
    // The separator stands before each player but the first, because JSON allows no comma after
    // the last one.
    out += i == 0 ? "\n" : ",\n";
    out += "    {\"number\": " + std::to_string(p.number) +
           ", \"name\": " + (raw ? JsonString(p.name) : JsonUtf8String(Cp1252ToUtf8(p.name))) +
           ", \"score\": " + ExportNumber(p.score) + ", \"wins\": " + ExportNumber(p.wins) +
           ", \"losses\": " + ExportNumber(p.losses) +
           ", \"axis_games\": " + ExportNumber(p.axis_games) +
           ", \"allies_games\": " + ExportNumber(p.allies_games) +
           ", \"games_played\": " + ExportNumber(p.games_played) +
           ", \"listed_by_games\": " + (p.place_by_games != 0 ? "true" : "false") +
           ", \"listed_by_wins\": " + (p.place_by_wins != 0 ? "true" : "false") +
           ", \"place_by_games\": " + PlaceJson(p.place_by_games) +
           ", \"place_by_wins\": " + PlaceJson(p.place_by_wins) +
           ", \"place_among_all_by_games\": " + std::to_string(p.place_among_all_by_games) +
           ", \"place_among_all_by_wins\": " + std::to_string(p.place_among_all_by_wins) + "}";
  }
  out += database.records.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

// Any table but kTotals gets the players' columns here; ExportDatabase deals with the history
// tables before it would call this.
std::string ExportCsv(const ExportedDatabase& database, ExportTable table, bool raw) {
  if (table == ExportTable::kTotals)
    return std::string("players,games,allies_score,axis_score,team_rule,last_update") +
           kCsvLineEnd + ExportNumber(database.players) + "," + ExportNumber(database.games) + "," +
           ExportNumber(database.allies_score) + "," + ExportNumber(database.axis_score) + "," +
           TeamRuleName(database.team_rule) + "," +
           (database.last_update ? UtcTimeText(*database.last_update) : "") + kCsvLineEnd;
  // The heading and the row below are separate lists in the same order: a column added or moved in
  // one must follow in the other.
  std::string out =
      std::string(
          "number,name,score,wins,losses,axis_games,allies_games,games_played,place_by_games,"
          "place_by_wins,place_among_all_by_games,place_among_all_by_wins") +
      kCsvLineEnd;
  for (const ExportedPlayer& p : database.records)
    out += std::to_string(p.number) + "," + CsvField(raw ? p.name : Cp1252ToUtf8(p.name)) + "," +
           ExportNumber(p.score) + "," + ExportNumber(p.wins) + "," + ExportNumber(p.losses) + "," +
           ExportNumber(p.axis_games) + "," + ExportNumber(p.allies_games) + "," +
           ExportNumber(p.games_played) + "," + PlaceCsv(p.place_by_games) + "," +
           PlaceCsv(p.place_by_wins) + "," + std::to_string(p.place_among_all_by_games) + "," +
           std::to_string(p.place_among_all_by_wins) + kCsvLineEnd;
  return out;
}

namespace {

// For the paths that do not go through ReadDatabase, which makes this test itself; again is the
// advice put into the message.
void RefuseChangingDatabase(const std::filesystem::path& dir, const char* again) {
  std::error_code error;
  if (std::filesystem::exists(dir / kJournalName, error))
    throw Refusal("A run is changing the database!",
                  "a run is changing the database in " + ShownPath(dir) +
                      " (or one was killed while it did): " + again +
                      " once zelstat has run to its end there");
}

std::string HistoryCsv(const HistoryTable& table) {
  std::string out;
  for (size_t i = 0; i < table.columns.size(); ++i)
    out += (i == 0 ? "" : ",") + CsvField(table.columns[i]);
  out += kLineEnd;
  for (const auto& row : table.rows) {
    // A cell without a value and one with an empty text both come out as an empty field.
    for (size_t i = 0; i < row.size(); ++i)
      out += (i == 0 ? "" : ",") + (row[i] ? CsvField(*row[i]) : std::string());
    out += kLineEnd;
  }
  return out;
}

}  // namespace

int CheckDirectory(const std::filesystem::path& dir, std::ostream& out, std::ostream& errors) {
  return TrapFailures(dir, errors, [&] {
    RefuseChangingDatabase(dir, "check again");
    const Folder folder(dir);
    // Written to errors only once the check has returned: if CheckHistory raises, what was
    // gathered is dropped and the trap's line stands alone, while text already sent to out stays.
    std::ostringstream problems;
    const bool good = CheckHistory(folder, out, problems);
    errors << problems.str();
    out << std::flush;
    return good ? 0 : 1;
  });
}

int ExportDatabase(const ExportOptions& options) {
  std::ostream& out = options.out != nullptr ? *options.out : std::cout;
  std::ostream& errors = options.errors != nullptr ? *options.errors : std::cerr;
  return TrapFailures(options.directory, errors, [&] {
    // These tables are printed as CSV whatever options.format says, and options.raw has no effect
    // on them.
    if (options.table == ExportTable::kGames || options.table == ExportTable::kGamePlayers ||
        options.table == ExportTable::kRatings) {
      RefuseChangingDatabase(options.directory, "export again");
      const Folder folder(options.directory);
      out << HistoryCsv(ReadHistoryTable(folder, options.table == ExportTable::kGames ? "games"
                                                 : options.table == ExportTable::kRatings
                                                     ? "ratings"
                                                     : "game-players"))
          << std::flush;
      // The flush above brings a full disk or a closed output to light in the stream's state now,
      // while the status can still become 1.
      if (out) return 0;
      errors << "zelstat: could not write the export to standard output\n";
      return 1;
    }
    // The database is read whole, and its text built, before the first byte goes out, so a failed
    // read leaves the output empty. JSON holds totals and players together, so options.table
    // matters only to CSV here.
    const ExportedDatabase database = ReadDatabase(options.directory);
    out << (options.format == ExportFormat::kJson ? ExportJson(database, options.raw)
                                                  : ExportCsv(database, options.table, options.raw))
        << std::flush;
    if (out) return 0;
    errors << "zelstat: could not write the export to standard output\n";
    return 1;
  });
}

}  // namespace zelstat
