/*
 * Builds the JSON status text of a run and puts it in the statistics directory. A StatusRecord
 * takes the start time when it is constructed, Look notes the directory and the counts before the
 * run, and Write gathers the figures into a RunStatus for StatusJson to render. Look has to come
 * before Write, which returns at once unless the settings file was found. LastSuccessOf reads one
 * value back from the old file, so that a failed run carries it forward.
 */
#include "run/run_status.h"

#include <exception>
#include <system_error>

#include "base/error.h"
#include "base/file_io.h"
#include "base/platform.h"
#include "base/server_files.h"
#include "base/text_ops.h"
#include "run/export.h"
#include "run/notes.h"
#include "stats/record_file.h"
#include "stats/settings.h"

namespace zelstat {

namespace fs = std::filesystem;

namespace {

constexpr int kStatusVersion = 1;
constexpr char kEnd[] = "\r\n";

std::int64_t SecondsOf(std::chrono::system_clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

// A status other than 0 and 2 counts as failed, so a new exit status reads as a failure until it
// gets a case here.
const char* OutcomeOf(int exit_status) {
  switch (exit_status) {
    case 0:
      return "done";
    case 2:
      return "missing-files";
    default:
      return "failed";
  }
}

}  // namespace

std::string StatusJson(const RunStatus& status) {
  // The value goes in as it stands, so callers pass finished JSON: strings already quoted, numbers
  // and null bare. LastSuccessOf searches for this exact spacing of key, colon and value, so the
  // two must change together.
  const auto line = [](const char* key, const std::string& value, bool last = false) {
    return std::string("  \"") + key + "\": " + value + (last ? "" : ",") + kEnd;
  };
  const auto time = [](const std::string& text) {
    return text.empty() ? std::string("null") : "\"" + text + "\"";
  };
  std::string out = std::string("{") + kEnd;
  out += line("status_version", std::to_string(kStatusVersion));
  out += line("program", "\"zelstat\"");
  out += line("version", JsonUtf8String(ZELSTAT_VERSION));
  out += line("started", time(UtcTimeText(status.started)));
  out += line("ended", time(UtcTimeText(status.ended)));
  out += line("outcome", std::string("\"") + OutcomeOf(status.exit_status) + "\"");
  out += line("exit_status", std::to_string(status.exit_status));
  out += line("error", status.error.empty() ? "null" : JsonUtf8String(status.error));
  out += line("games_counted", ExportNumber(status.games_counted));
  out += line("players", status.totals ? ExportNumber(status.totals->players) : "null");
  out += line("games", status.totals ? ExportNumber(status.totals->games) : "null");
  out += line("last_success", time(status.last_success), true);
  return out + "}" + kEnd;
}

// Searches for the key together with the value's opening quote instead of parsing the JSON. A null
// has no such quote, so it is not found and gives "".
std::string LastSuccessOf(std::string_view json) {
  constexpr std::string_view kKey = "\"last_success\": \"";
  const size_t at = json.find(kKey);
  if (at == std::string_view::npos) return "";
  // "YYYY-MM-DDThh:mm:ssZ": digits and the separators in their places.
  const std::string_view text = json.substr(at + kKey.size(), 21);
  constexpr std::string_view kForm = "0000-00-00T00:00:00Z\"";
  // substr returns fewer than 21 characters near the end of the text, so a file cut short is
  // turned away here, before the loop indexes `text`.
  if (text.size() != kForm.size()) return "";
  for (size_t i = 0; i < kForm.size(); ++i)
    if (kForm[i] == '0' ? text[i] < '0' || text[i] > '9' : text[i] != kForm[i]) return "";
  return std::string(text.substr(0, 20));
}

std::string FirstLineFrom(const std::string& notes, size_t from) {
  if (from >= notes.size()) return "";
  const size_t end = notes.find('\n', from);
  return notes.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

StatusRecord::StatusRecord() : started_(std::chrono::system_clock::now()) {}

// Has to run before the database changes: Write subtracts the games noted here from the later
// total.
void StatusRecord::Look(const Folder& folder) {
  wanted_ = folder.Exists(kSettingsFile);
  dir_ = folder.dir();
  if (wanted_) before_ = ReadGameTotalsIfReadable(folder);
}

void StatusRecord::Write(int exit_status, const std::string& error, const Folder* folder,
                         std::ostream& notes) {
  if (!wanted_) return;
  const fs::path temp = dir_ / TemporaryName(kStatusFile);
  try {
    RunStatus status;
    status.started = SecondsOf(started_);
    status.ended = SecondsOf(std::chrono::system_clock::now());
    status.exit_status = exit_status;
    status.error = error;
    status.totals = folder != nullptr ? ReadGameTotalsIfReadable(*folder) : before_;
    // With 120 games before and 134 after, this gives 14. It stays 0 when the run failed or either
    // count is missing.
    if (exit_status == 0 && status.totals && before_)
      status.games_counted = static_cast<double>(status.totals->games) - before_->games;
    // The old file has to be read before the rename below replaces it.
    if (exit_status == 0) {
      status.last_success = UtcTimeText(status.ended);
    } else if (const auto old = ReadFileQuietly(dir_ / kStatusFile)) {
      status.last_success = LastSuccessOf(*old);
    }
    {
      FileWriter out(temp, kStatusFile, FileWriter::kOwnFile, 4096);
      // Served with the pages, to the web server's user.
      SetPublishedMode(temp, dir_ / kStatusFile);
      out.Write(StatusJson(status));
      out.Close();
    }
    // The error_code form lets the failure be thrown under the status file's name instead of the
    // temporary one; the catch below then reports it.
    std::error_code renamed;
    fs::rename(temp, dir_ / kStatusFile, renamed);
    if (renamed) ThrowSystemError(renamed, kStatusFile);
  } catch (...) {
    // The temporary file may not exist if the failure came early, so an error from removing it
    // means nothing.
    std::error_code ignored;
    fs::remove(temp, ignored);
    try {
      notes << kNotePrefix << "the status file " << kStatusFile << " could not be written ("
            << FailureOf(std::current_exception()).what()
            << "); it is outside the database, and this changes nothing else: the run's outcome "
               "and exit status stand\n";
    } catch (...) {
      // Nothing more can be said.
    }
  }
}

}  // namespace zelstat
