#include "run/init.h"

#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <tuple>

#include "base/error.h"
#include "base/file_io.h"
#include "base/folder.h"
#include "base/platform.h"
#include "pages/ranking.h"
#include "run/advice.h"
#include "run/directory_owner.h"
#include "run/error_trap.h"
#include "run/starter_files.h"
#include "stats/record_file.h"

namespace zelstat {

namespace {

namespace fs = std::filesystem;

// What each file is, for the report.
const char* Purpose(const std::string& name) {
  const std::string upper = UpperCase(name);
  if (upper == kGameTotalsFile) return "an empty database (four lines \" 0\", each ended by CR LF)";
  if (upper == kHeaderTemplate) return "the example page header";
  if (upper == kFooterTemplate) return "the example page footer";
  return "the pages' script: sortable columns and a player search";
}

// The player record files of the directory, in byte order.
std::vector<std::string> RecordFiles(const Folder& folder) {
  std::vector<std::string> records;
  for (const std::string& name : folder.Listing()) {
    if (IsRecordFileName(name)) records.push_back(name);
  }
  return records;
}

// Writes `bytes` as the new file `name` (a temporary file renamed into
// place, so that a failure leaves no half file), published or private (see
// Replacement).
void WriteNewFile(Folder& folder, const std::string& name, const std::string& bytes,
                  Replacement::Access access = Replacement::kPrivate) {
  Replacement file(folder, name, access);
  file.out().Write(bytes);
  file.Commit();
}

// Whether the directory holds games counted by a team rule: player records,
// or a GAME.DAT whose games count is not 0 (or that cannot be read).
bool HoldsCountedGames(const Folder& folder) {
  if (!RecordFiles(folder).empty()) return true;
  if (!folder.Exists(kGameTotalsFile)) return false;
  try {
    return ReadGameTotals(folder).games != 0;
  } catch (...) {
    return true;
  }
}

// Records the team rule of --teams= and the log of --log= in ZELCONF.DAT,
// keeping the settings it does not change; a directory without the file gets
// one with the default rule, so that it is a set-up directory (its runs
// write their status and never count the log again without being told).
// False when it was held back.
bool RecordSettings(Folder& folder, const InitOptions& options, std::ostream& out) {
  DirectorySettings settings;
  std::string unreadable;
  try {
    settings = ReadSettings(folder);
  } catch (const RunFailure& error) {
    settings.stored = true;
    unreadable = error.what();
  }
  const std::string name = folder.Spelling(kSettingsFile);
  DirectorySettings next = settings;
  bool change = !settings.stored;
  if (options.teams) {
    const TeamRule wanted = *options.teams;
    if (settings.stored && unreadable.empty() && settings.teams == wanted) {
      out << "  left  " << name << ": it says teams=" << TeamRuleName(wanted) << " already\n";
    } else {
      const bool other_rule = unreadable.empty() ? settings.teams != wanted : true;
      if (other_rule && !options.change_teams && HoldsCountedGames(folder)) {
        out << "  held back " << kSettingsFile << ": this directory holds games counted with "
            << (unreadable.empty() ? std::string("teams=") + TeamRuleName(settings.teams)
                                   : "settings zelstat cannot read (" + unreadable + ")")
            << ", and counting on with teams=" << TeamRuleName(wanted)
            << " would mix two rules in its totals; start a new statistics directory, or add "
               "--change-teams to change the rule anyway\n";
        return false;
      }
      next.teams = wanted;
      change = true;
    }
  }
  if (options.log) {
    if (!unreadable.empty() && !options.teams) {
      out << "  held back " << kSettingsFile << ": it holds settings zelstat cannot read ("
          << unreadable << "); mend or remove it, then run zelstat --init --log= again\n";
      return false;
    }
    if (settings.stored && unreadable.empty() && settings.log == *options.log) {
      out << "  left  " << name << ": it says log=" << *options.log << " already\n";
    } else {
      next.log = *options.log;
      change = true;
    }
  }
  if (options.history) {
    if (!unreadable.empty() && !options.teams && !options.log) {
      out << "  held back " << kSettingsFile << ": it holds settings zelstat cannot read ("
          << unreadable << "); mend or remove it, then run zelstat --init --history= again\n";
      return false;
    }
    if (settings.history == *options.history && (settings.stored || !*options.history)) {
      if (settings.stored)
        out << "  left  " << name << ": it says history=" << (settings.history ? "on" : "off")
            << " already\n";
    } else {
      next.history = *options.history;
      change = true;
    }
  }
  // A new ZELCONF.DAT keeps the game history unless told not to.
  if (!settings.stored && !options.history) next.history = true;
  if (!change) return true;
  const bool there = folder.Exists(kSettingsFile);
  WriteNewFile(folder, there ? name : kSettingsFile, SettingsBytes(next));
  out << (there ? "  changed " : "  wrote ") << (there ? name : kSettingsFile)
      << ": the settings, ";
  if (options.teams || !there) out << "teams=" << TeamRuleName(next.teams);
  if (options.log) out << (options.teams || !there ? ", " : "") << "log=" << next.log;
  if (options.history || (!there && next.history))
    out << (options.teams || options.log || !there ? ", " : "")
        << "history=" << (next.history ? "on" : "off");
  out << "\n";
  if (options.history && *options.history && there)
    out << "  note  the next run takes the records as they stand then as the history's "
           "baseline\n";
  if (options.log) {
    std::error_code error;
    if (!fs::exists(fs::path(next.log), error))
      out << "  note  " << next.log
          << " is not there (yet): every run stops before it counts until it is\n";
  }
  return true;
}

// Progress that shows nothing: --init writes the pages without the screen.
class QuietProgress : public Progress {
 public:
  void ShowGamesRow(float) override {}
  void ShowAnalysisHeading() override {}
  void ShowTotalsRows(const GameTotals&) override {}
  void ShowAnalysisCompleted() override {}
  void ShowPageHeading(RankingPage) override {}
  void ShowFileProgress(std::string_view, std::uintmax_t, std::uintmax_t) override {}
  void ClearFileProgress() override {}
  void MaybeDraw() override {}
};

// Writes the ranking pages that are missing, from the templates and the
// database as they stand (for a new database: the header, no row, the
// footer), so that a web server has a page to serve before the first game
// is counted. The runs replace them.
void WriteMissingPages(Folder& folder, std::ostream& out) {
  const bool games_missing = !folder.Exists(kGamesPage);
  const bool wins_missing = !folder.Exists(kWinsPage);
  if (!games_missing && !wins_missing) {
    out << "  left  " << folder.Spelling(kGamesPage) << " and " << folder.Spelling(kWinsPage)
        << ": they are there already\n";
    return;
  }
  if (!folder.Exists(kGameTotalsFile) || !folder.Exists(kHeaderTemplate) ||
      !folder.Exists(kFooterTemplate))
    return;
  QuietProgress quiet;
  RankingPages pages;
  try {
    pages = WriteRankingPages(folder, quiet, nullptr, ReadGameTotals(folder), SystemClock);
  } catch (...) {
    // Not a fault of --init: the first run writes them, or says what stops it.
    const RunFailure error = FailureOf(std::current_exception());
    out << "  left out " << kGamesPage << " and " << kWinsPage << ": " << error.what()
        << "; the first run writes them\n";
    return;
  }
  for (const auto& [missing, page, name] :
       {std::tuple{games_missing, pages.games.get(), kGamesPage},
        std::tuple{wins_missing, pages.wins.get(), kWinsPage}}) {
    if (!missing) continue;
    page->Commit();
    out << "  wrote " << name
        << ": the ranking page as the templates and the database give it until the first run\n";
  }
}

int Init(const InitOptions& options, std::ostream& out) {
  const fs::path& dir = options.directory;
  const std::string shown = ShownPath(dir);
  std::error_code error;
  if (!fs::exists(dir, error)) {
    fs::create_directories(dir, error);
    if (error) ThrowSystemError(error, shown);
    out << "Made the directory " << shown << ".\n";
  } else if (!fs::is_directory(dir, error)) {
    throw Refusal("Not a directory!", shown + " is not a directory");
  }
  const std::unique_ptr<DirectoryLock> lock = LockDirectory(dir, kLockName);
  if (!lock)
    throw Refusal("Another zelstat run is working in this directory!",
                  "another zelstat run is working in " + shown + "; nothing was written");
  Folder folder(dir);
  const StarterFiles starters = FindStarterFiles(options.starter_directories);

  out << "zelstat --init in " << shown << ":\n";
  int status = 0;
  std::vector<StarterFile> files;
  files.push_back({kGameTotalsFile, GameTotalsBytes(GameTotals{})});
  for (const StarterFile& file : starters.files) files.push_back(file);
  for (const StarterFile& file : files) {
    if (folder.Exists(file.name)) {
      out << "  left  " << folder.Spelling(file.name) << ": it is there already\n";
      continue;
    }
    if (UpperCase(file.name) == kGameTotalsFile) {
      const std::vector<std::string> records = RecordFiles(folder);
      if (!records.empty()) {
        out << "  held back " << file.name << ": " << records.front()
            << (records.size() > 1 ? " and " + std::to_string(records.size() - 1) + " more" : "")
            << " hold player records, and an empty database would write its new players over "
               "them; put GAME.DAT back from a backup\n";
        status = 1;
        continue;
      }
    }
    // The pages' script is served with the pages.
    WriteNewFile(folder, file.name, file.bytes,
                 UpperCase(file.name) == UpperCase(kPagesScript) ? Replacement::kPublished
                                                                 : Replacement::kPrivate);
    out << "  wrote " << file.name << ": " << Purpose(file.name) << "\n";
  }
  if (!RecordSettings(folder, options, out)) status = 1;
  if (status == 0) WriteMissingPages(folder, out);
  if (starters.directory.empty())
    out << "The example files are the copy built into zelstat (no example server directory was "
           "found).\n";
  else
    out << "The example files came from " << ShownPath(starters.directory) << ".\n";
  if (status == 0 && options.log)
    out << "Next: run zelstat in " << shown << "; it reads " << *options.log << ".\n";
  else if (status == 0 && !folder.Exists(kServerLog))
    out << "Next: name the server's log with zelstat --init --log=PATH " << shown
        << " (or put it there as ZEL.LOG) and run zelstat there.\n";
  else if (status == 0)
    out << "Next: run zelstat in " << shown << ".\n";
  return status;
}

}  // namespace

int InitDirectory(const InitOptions& options) {
  std::ostream& out = options.out != nullptr ? *options.out : std::cout;
  std::ostream& errors = options.errors != nullptr ? *options.errors : std::cerr;
  return TrapFailures(
      options.directory, errors,
      [&] {
        // Into an existing directory of another user, as that user.
        RunAsDirectoryOwner(options.directory, errors);
        return Init(options, out);
      },
      [&](const RunFailure&) { out << std::flush; });
}

}  // namespace zelstat
