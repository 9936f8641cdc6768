#include "run/export.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <system_error>

#include "base/commit.h"
#include "base/error.h"
#include "base/folder.h"
#include "base/number_text.h"
#include "run/diagnosis.h"
#include "stats/record_file.h"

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

}  // namespace

ExportedDatabase ReadDatabase(const std::filesystem::path& dir) {
  std::error_code error;
  if (std::filesystem::exists(dir / kJournalName, error))
    throw RunError(kPermissionDenied, kJournalName);
  const Folder folder(dir);
  const GameTotals totals = ReadGameTotals(folder);
  ExportedDatabase database;
  database.players = totals.players;
  database.games = totals.games;
  database.allies_score = totals.allies;
  database.axis_score = totals.axis;
  const double count = totals.players < 0 ? 0 : std::floor(totals.players);
  for (long n = 1; n <= count; ++n) {
    const std::string file = RecordFileName(static_cast<float>(n));
    const RecordLines lines = ReadRecord(folder, file);
    const std::string where = folder.Spelling(file);
    ExportedPlayer player;
    player.number = n;
    player.name = lines[0];
    player.score = ReadNumber(lines[1], where);
    player.wins = ReadNumber(lines[2], where);
    player.losses = ReadNumber(lines[3], where);
    player.allies_games = ReadNumber(lines[4], where);
    player.axis_games = ReadNumber(lines[5], where);
    database.records.push_back(std::move(player));
  }
  return database;
}

std::string ExportNumber(double value) {
  if (value == 0) return "0";
  if (value == std::floor(value) && std::fabs(value) < 9007199254740992.0) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
  }
  char text[40];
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

std::string ExportJson(const ExportedDatabase& database) {
  std::string out =
      "{\n  \"export_version\": 1,\n  \"totals\": {\"players\": " + ExportNumber(database.players) +
      ", \"games\": " + ExportNumber(database.games) +
      ", \"allies_score\": " + ExportNumber(database.allies_score) +
      ", \"axis_score\": " + ExportNumber(database.axis_score) + "},\n";
  out += "  \"players\": [";
  for (size_t i = 0; i < database.records.size(); ++i) {
    const ExportedPlayer& p = database.records[i];
    out += i == 0 ? "\n" : ",\n";
    out += "    {\"number\": " + std::to_string(p.number) + ", \"name\": " + JsonString(p.name) +
           ", \"score\": " + ExportNumber(p.score) + ", \"wins\": " + ExportNumber(p.wins) +
           ", \"losses\": " + ExportNumber(p.losses) +
           ", \"axis_games\": " + ExportNumber(p.axis_games) +
           ", \"allies_games\": " + ExportNumber(p.allies_games) + "}";
  }
  out += database.records.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

std::string ExportCsv(const ExportedDatabase& database) {
  std::string out = std::string("players,games,allies_score,axis_score") + kCsvLineEnd +
                    ExportNumber(database.players) + "," + ExportNumber(database.games) + "," +
                    ExportNumber(database.allies_score) + "," + ExportNumber(database.axis_score) +
                    kCsvLineEnd + kCsvLineEnd;
  out += std::string("number,name,score,wins,losses,axis_games,allies_games") + kCsvLineEnd;
  for (const ExportedPlayer& p : database.records)
    out += std::to_string(p.number) + "," + CsvField(p.name) + "," + ExportNumber(p.score) + "," +
           ExportNumber(p.wins) + "," + ExportNumber(p.losses) + "," + ExportNumber(p.axis_games) +
           "," + ExportNumber(p.allies_games) + kCsvLineEnd;
  return out;
}

int ExportDatabase(const ExportOptions& options) {
  std::ostream& out = options.out != nullptr ? *options.out : std::cout;
  std::ostream& errors = options.errors != nullptr ? *options.errors : std::cerr;
  try {
    const ExportedDatabase database = ReadDatabase(options.directory);
    out << (options.format == ExportFormat::kJson ? ExportJson(database) : ExportCsv(database))
        << std::flush;
    return out ? 0 : 1;
  } catch (...) {
    const RunFailure error = FailureOf(std::current_exception());
    if (error.where() == kJournalName) {
      errors << "zelstat: a run is changing the database in " << ShownPath(options.directory)
             << " (or one was killed while it did): export again once zelstat has run to its "
                "end there\n";
    } else {
      errors << "zelstat: " << error.what() << ErrorAdvice(error, options.directory) << "\n";
    }
  }
  return 1;
}

}  // namespace zelstat
