#include "run/run.h"

#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "base/commit.h"
#include "base/error.h"
#include "base/file_io.h"
#include "base/folder.h"
#include "base/item_reader.h"
#include "base/platform.h"
#include "base/shell.h"
#include "extract/capture.h"
#include "extract/extraction.h"
#include "pages/ranking.h"
#include "run/console.h"
#include "run/diagnosis.h"
#include "stats/analysis.h"

namespace zelstat {

namespace {

constexpr char kListing[] = "zel.chk";
constexpr char kBusyMessage[] = "Another zelstat run is working in this directory!";

struct RequiredFile {
  const char* name;
  const char* missing;
};

constexpr RequiredFile kRequiredFiles[] = {
    {"ZEL.LOG", "ZEL.LOG is missing!"},
    {"ZELHEAD.DAT", "ZELHEAD.DAT is missing!"},
    {"ZELFOOT.DAT", "ZELFOOT.DAT is missing!"},
    {"GAME.DAT", "GAME.DAT is missing!"},
};

// Lists the directory into zel.chk, reads the listing back and reports each
// required file it does not name. True when all four are there.
bool CheckRequiredFiles(Folder& folder, Console& console) {
  console.PrintLine("Checking files...");
  RunCommand(folder, "dir /b *.* > zel.chk");
  bool seen[4] = {false, false, false, false};
  {
    const std::string listing = ReadWholeFile(folder, kListing);
    ItemReader in(listing, folder.Spelling(kListing));
    while (!in.AtEnd()) {
      const std::string upper = UpperCase(in.Read());
      for (int i = 0; i < 4; ++i)
        if (upper == kRequiredFiles[i].name) seen[i] = true;
    }
  }
  bool all = true;
  for (int i = 0; i < 4; ++i) {
    if (seen[i]) continue;
    console.PrintLine(kRequiredFiles[i].missing);
    all = false;
  }
  folder.Remove(kListing);
  return all;
}

int RunPhases(Folder& folder, Console& console, std::ostream& diagnostics,
              const RunOptions& options) {
  if (!CheckRequiredFiles(folder, console)) {
    ExplainMissingFiles(folder, diagnostics);
    return kExitMissingFile;
  }

  console.Clear();
  console.ShowBanner();
  console.PrintLine("Parsing logfile for completed games...");
  const float completed = ExtractCompletedGames(folder, console);
  if (completed == 0) {
    ExplainNoCompletedGame(folder, diagnostics);
    console.PrintLine("Done.");
    return kExitDone;
  }

  const std::unique_ptr<PlayerDatabase> database = AnalyseCompletedGames(folder, console);
  if (!database) {
    console.PrintLine(kFractionalPlayersMessage);
    diagnostics << "zelstat: the players count of GAME.DAT is not a whole number; nothing was "
                   "changed\n";
    return kExitFailed;
  }
  WriteRankingPages(folder, console, database.get(), database->totals(), options.clock);

  RunCommand(folder, "if exist zel.tmp del zel.tmp");
  RunCommand(folder, "if exist data.tmp del data.tmp");
  ReportFinishedRun(folder, *database, completed, diagnostics);
  console.PrintLine("Done.");
  return kExitDone;
}

}  // namespace

int Run(const RunOptions& options) {
  std::ostream& screen = options.screen != nullptr ? *options.screen : std::cout;
  // Standard error's lines wait for the end of the run, below the final screen.
  HeldLines diagnostics(options.diagnostics != nullptr ? *options.diagnostics : std::cerr);
  Console console(screen, options.terminal, options.colour);
  console.Clear();
  int status;
  // The error trap: every run-time error of the run ends here.
  try {
    // One run at a time in a directory: a second one touches nothing.
    const std::unique_ptr<DirectoryLock> lock = LockDirectory(options.directory, kLockName);
    if (!lock) {
      screen << kBusyMessage << "\n" << std::flush;
      diagnostics << "zelstat: another run holds the lock of this directory (" << kLockName
                  << ")\n";
      return kExitFailed;
    }
    RecoverUnfinishedCommit(options.directory);
    Folder folder(options.directory);
    status = RunPhases(folder, console, diagnostics, options);
  } catch (const Interruption& stop) {
    console.PrintLine(std::string("Interrupted by ") + SignalName(stop.signal()) + "!");
    diagnostics << "zelstat: interrupted by " << SignalName(stop.signal()) << "\n";
    status = kExitFailed;
  } catch (const RunError& error) {
    console.ShowError(error.code());
    diagnostics << "zelstat: " << error.what() << ErrorAdvice(error, options.directory) << "\n";
    status = kExitFailed;
  } catch (const std::system_error& error) {
    // A file-system call that reported its failure as an exception.
    console.ShowError(CodeForSystemError(error.code()));
    diagnostics << "zelstat: " << ErrorMessage(CodeForSystemError(error.code())) << " ("
                << error.what() << ")\n";
    status = kExitFailed;
  } catch (const std::bad_alloc&) {
    console.ShowError(kOutOfMemory);
    diagnostics << "zelstat: " << ErrorMessage(kOutOfMemory) << " (memory)\n";
    status = kExitFailed;
  }
  console.Finish();
  return status;
}

}  // namespace zelstat
