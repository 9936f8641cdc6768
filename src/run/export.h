// zelstat export: prints the database of a statistics directory (the four
// totals of GAME.DAT and every player record 1.DAT to N.DAT) on standard
// output, as JSON or as CSV. It only reads: it opens no file for writing and
// takes no lock, so it may run beside the web server, a backup or anything
// else that reads the directory. It refuses a database that a run is in the
// middle of changing (the commit's journal is there).
//
// Names are exported as stored, decoded from the record's encoding of
// awkward names (see EncodeName in stats/record_file.h). Their bytes are not
// necessarily UTF-8: JSON gives each byte above 127 as \u00XX, the character
// of that code (ISO-8859-1), so encoding the string as Latin-1 gives the
// bytes back; CSV gives the bytes as they are. The numbers are the values
// the program reads from the files' number texts.
#ifndef ZELSTAT_RUN_EXPORT_H_
#define ZELSTAT_RUN_EXPORT_H_

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace zelstat {

enum class ExportFormat { kJson, kCsv };

struct ExportOptions {
  std::filesystem::path directory = ".";
  ExportFormat format = ExportFormat::kJson;
  std::ostream* out = nullptr;     // the export
  std::ostream* errors = nullptr;  // why there is none
};

// The database as the export gives it.
struct ExportedPlayer {
  long number = 0;
  std::string name;  // the bytes as the player wrote them
  double score = 0, wins = 0, losses = 0, axis_games = 0, allies_games = 0;
};
struct ExportedDatabase {
  double players = 0, games = 0, allies_score = 0, axis_score = 0;
  std::vector<ExportedPlayer> records;
};

// Reads the database of `dir`. Raises the RunError of a missing or short
// file, or of a number beyond the range the program reads.
ExportedDatabase ReadDatabase(const std::filesystem::path& dir);

// The export texts.
std::string ExportJson(const ExportedDatabase& database);
std::string ExportCsv(const ExportedDatabase& database);

// A JSON string for the bytes `text`: between double quotes, with \" and
// \\, and \u00XX for every control byte, DEL and byte above 127.
std::string JsonString(std::string_view text);

// A number as JSON and CSV give it: a whole number in plain digits, any
// other value in the shortest form that reads back as the same double.
std::string ExportNumber(double value);

// Runs the export; returns the exit status (0 done, 1 the database could not
// be read; nothing is printed on standard output then).
int ExportDatabase(const ExportOptions& options);

}  // namespace zelstat

#endif  // ZELSTAT_RUN_EXPORT_H_
