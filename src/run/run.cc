#include "run/run.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <future>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "base/commit.h"
#include "base/error.h"
#include "base/file_io.h"
#include "base/folder.h"
#include "base/hash.h"
#include "base/platform.h"
#include "extract/extraction.h"
#include "pages/history_pages.h"
#include "pages/ranking.h"
#include "pages/skill_page.h"
#include "run/advice.h"
#include "run/console.h"
#include "run/directory_owner.h"
#include "run/error_trap.h"
#include "run/log_survey.h"
#include "run/notes.h"
#include "run/rotation_notes.h"
#include "run/run_status.h"
#include "run/summary.h"
#include "server/item_reader.h"
#include "server/log_position.h"
#include "server/shell.h"
#include "stats/analysis.h"
#include "stats/history.h"
#include "stats/history_pages.h"
#include "stats/position_file.h"
#include "stats/record_file.h"
#include "stats/settings.h"

namespace zelstat {

namespace {

constexpr char kBusyMessage[] = "Another zelstat run is working in this directory!";

// Whether `item` is `upper` (upper-case ASCII) with its letters in either
// case: UpperCase(item) == upper, without making the upper-case copy.
bool SameIgnoringCase(std::string_view item, std::string_view upper) {
  if (item.size() != upper.size()) return false;
  for (size_t i = 0; i < item.size(); ++i)
    if (UpperCaseLetter(item[i]) != upper[i]) return false;
  return true;
}

// Lists the directory into zel.chk, takes the listing as a reading of it
// gives it (the bytes written, not read back) and reports each
// required file it does not name (ZEL.LOG only when the settings name no
// other log, which must then be there and readable). True when all are
// there; then each is also checked to be a file the run can read (a
// regular file of a sensible size: the log is read in blocks, the rest
// whole), so that a FIFO, a device or a directory stops the run here,
// before anything is changed.
bool CheckRequiredFiles(Folder& folder, const ServerLog& log, Console& console) {
  constexpr size_t kCount = std::size(kRequiredFiles);
  bool seen[kCount] = {};
  {
    const std::string listing = RunCommandForOutput(folder, "dir /b *.* > zel.chk");
    const std::string listing_name = folder.Spelling(kListing);
    ItemReader in(listing, listing_name);
    // One item's room for all of them: a listing of half a million records
    // is read without a string for each.
    std::string item;
    while (!in.AtEnd()) {
      if (!in.TryRead(item)) throw RunError(kInputPastEnd, listing_name);
      for (size_t i = 0; i < kCount; ++i)
        if (SameIgnoringCase(item, kRequiredFiles[i])) seen[i] = true;
    }
  }
  bool all = true;
  // A log link that points at nothing is no log.
  static_assert(std::string_view(kRequiredFiles[0]) == kServerLog);
  if (!log.in_folder)
    seen[0] = true;
  else if (seen[0] && DanglingLogLink(folder))
    seen[0] = false;
  for (size_t i = 0; i < kCount; ++i) {
    if (seen[i]) continue;
    console.PrintLine(std::string(kRequiredFiles[i]) + " is missing!");
    all = false;
  }
  if (!log.in_folder) {
    const NamedLogState state = NamedLogStateOf(log);
    if (state != NamedLogState::kReadable) {
      console.PrintLine(log.shown +
                        (state == NamedLogState::kMissing ? " is missing!" : " cannot be read!"));
      all = false;
    }
  }
  folder.Remove(kListing);
  if (all)
    for (const char* name : kRequiredFiles)
      if (name != kServerLog || log.in_folder)
        CheckFileToRead(folder, name, name == kServerLog ? kNoSizeLimit : kWholeFileLimit);
  return all;
}

// Where this run's counting goes on from, as ZELPOS.DAT and the options
// say.
struct CountingBase {
  // How far the log was counted; nothing when the run counts the whole log.
  std::optional<LogPosition> position;
  // --keep-position took GAME.DAT's new values: ZELPOS.DAT is to name them
  // even when no game completes.
  bool totals_accepted = false;
};

// The two ways on that a set-up directory offers when ZELPOS.DAT cannot say
// how far the log was counted.
constexpr char kWaysOnWithoutPosition[] =
    ", and nothing was changed: run zelstat --from-log-end to count only what the server writes "
    "from now on (when the database holds the log's games already), or zelstat --whole-log to "
    "count the whole log again (after putting back a database older than the log)";
// The server's log this run reads: ZEL.LOG, or the file the settings name
// (a relative path is taken from the statistics directory).
ServerLog LogOf(const Folder& folder, const DirectorySettings& settings) {
  if (settings.log.empty()) return FolderLog(folder);
  std::filesystem::path path(settings.log);
  if (path.is_relative()) path = folder.dir() / path;
  // Absolute, so that the rotated logs beside it are named by their paths.
  const std::string shown = ShownPath(path);
  return {shown, shown, false};
}

// The position ZELPOS.DAT holds (`position_record`), when it is one of ours:
// how far the log was counted. Nothing when the run counts the whole log:
// there is no record, or GAME.DAT was reset to no players since, or GAME.DAT
// cannot be read (the run then raises its error where a first run does, in
// the analysis). A GAME.DAT
// changed by hand while it counts players stops the run before anything
// changes, unless the operator said which way to go on; so does, in a
// directory set up by --init (`set_up`), a record that is missing or not
// ours beside a GAME.DAT that counts games. A bare directory counts the
// whole log then, as it always has.
CountingBase CountedBefore(const Folder& folder, const PositionFile& position_record,
                           const RunOptions& options, bool set_up, std::ostream& diagnostics) {
  const std::optional<LogPosition>& position = position_record.position();
  if (!position) {
    // The games GAME.DAT counts, when it can be read and counts any.
    const std::optional<GameTotals> totals =
        options.whole_log || options.all_logs ? std::nullopt : ReadGameTotalsIfReadable(folder);
    const bool counts_games = totals && totals->games > 0;
    const std::string games = counts_games ? Counted(totals->games, "game", "games") : "";
    if (!position_record.exists()) {
      if (!counts_games) return {};
      if (set_up)
        throw Refusal("GAME.DAT counts games, but " + std::string(kPositionFile) + " is missing!",
                      std::string(kPositionFile) +
                          ", which says how far the server's log"
                          " was counted, is missing though " +
                          folder.Spelling(kGameTotalsFile) + " counts " + games +
                          kWaysOnWithoutPosition);
      diagnostics << "zelstat: " << kPositionFile
                  << " is missing though GAME.DAT counts games: the whole log is counted "
                     "(if it holds games counted before, they are counted again)\n";
      return {};
    }
    if (set_up && counts_games)
      throw Refusal(folder.Spelling(kPositionFile) + " is not a position record of zelstat!",
                    folder.Spelling(kPositionFile) + " is not a position record of zelstat, so " +
                        "it cannot say how far the server's log was counted, though " +
                        folder.Spelling(kGameTotalsFile) + " counts " + games +
                        kWaysOnWithoutPosition);
    diagnostics << "zelstat: " << folder.Spelling(kPositionFile)
                << " is not a position record of zelstat: the whole log is counted\n";
    return {};
  }
  if (options.whole_log || options.all_logs) {
    diagnostics << "zelstat: " << (options.all_logs ? "--all-logs" : "--whole-log")
                << ": the first " << position->counted.length << " bytes of the log, which "
                << folder.Spelling(kPositionFile) << " says were counted, are counted again\n";
    return {};
  }
  // GAME.DAT is compared by its values: the same values written with other
  // blanks or line ends are no change.
  const std::string totals_bytes = ReadWholeFile(folder, kGameTotalsFile);
  if (DigestOf(totals_bytes) == position->totals) return {position};
  const std::optional<GameTotals> totals = ReadGameTotalsIfReadable(folder);
  if (!totals) return {};
  if (DigestOf(GameTotalsBytes(*totals)) == position->totals) return {position};
  if (options.keep_position) {
    diagnostics << "zelstat: " << folder.Spelling(kGameTotalsFile) << " has changed since "
                << folder.Spelling(kPositionFile)
                << " was written; --keep-position: counting goes on after the recorded "
                   "position, and the runs after this one take GAME.DAT's new values\n";
    return {position, true};
  }
  if (totals->players == 0) {
    diagnostics << "zelstat: " << folder.Spelling(kGameTotalsFile)
                << " counts no players (a database reset): the whole log is counted\n";
    return {};
  }
  throw Refusal(folder.Spelling(kGameTotalsFile) + " has changed since the last run!",
                folder.Spelling(kGameTotalsFile) + " has changed since " +
                    folder.Spelling(kPositionFile) +
                    " was written, and nothing was changed now: run zelstat --whole-log to "
                    "count the whole log again (after putting back a database older than the "
                    "log), or zelstat --keep-position to go on counting after the recorded "
                    "position (after fixing a total by hand)");
}

// Removes the scratch files zel.tmp and data.tmp where they are empty (a
// run that captured nothing); one that holds the lines of a game still open
// stays.
void RemoveEmptyScratchFiles(Folder& folder) {
  for (const char* name : {kCompletedGames, kGameScratch}) {
    if (!folder.Exists(name)) continue;
    std::error_code error;
    if (std::filesystem::file_size(folder.dir() / folder.Spelling(name), error) == 0 && !error)
      folder.Remove(name);
  }
}

// Replaces ZELPOS.DAT alone, through the commit (all of it or nothing, on
// the disk when this returns): `position` with the digest of GAME.DAT as it
// stands, and the record index `records` kept. With `history`, a run without
// games is recorded in it first (GAME.DAT's new values taken by
// --keep-position become its baseline), in the same decision as the commit.
void CommitPositionAlone(Folder& folder, LogPosition position, const RecordIndex& records,
                         GameHistory* history) {
  const GameTotals totals = ReadGameTotals(folder);
  position.totals = DigestOf(GameTotalsBytes(totals));
  CheckMayWrite(folder, kPositionFile);
  Digest digest;
  const std::unique_ptr<Replacement> file =
      WritePositionFile(folder, position, records.block(), history != nullptr ? &digest : nullptr);
  if (history != nullptr) history->RecordRun(folder, {}, digest, totals);
  CommitFiles(folder, {}, {file->HandOver()});
  if (history != nullptr) history->Settle();
}

// The progress of a reading of the log that counts nothing: no games row,
// only the transient progress of the file.
class EndFinding : public Progress {
 public:
  explicit EndFinding(Console& console) : console_(console) {}
  void ShowGamesRow(float) override {}
  void ShowAnalysisHeading() override {}
  void ShowTotalsRows(const GameTotals&) override {}
  void ShowAnalysisCompleted() override {}
  void ShowPageHeading(RankingPage) override {}
  void ShowFileProgress(std::string_view what, std::uintmax_t done, std::uintmax_t size) override {
    console_.ShowFileProgress(what, done, size);
  }
  void ClearFileProgress() override { console_.ClearFileProgress(); }
  void MaybeDraw() override { console_.MaybeDraw(); }

 private:
  Console& console_;
};

// --from-log-end: counts nothing, and records in ZELPOS.DAT the log's end
// (the end of its last completed game: a game still open is counted once it
// completes) with GAME.DAT as it stands, so that the next run counts only
// what the server writes after it.
// Removes the scratch files zel.tmp and data.tmp through the command
// interpreter, as the server directory's own scripts would.
void RemoveScratchFiles(Folder& folder) {
  for (const char* name : {kCompletedGames, kGameScratch})
    RunCommand(folder, std::string("if exist ") + name + " del " + name);
}

int RecordLogEnd(Folder& folder, const ServerLog& log, Console& console, std::ostream& diagnostics,
                 const PositionFile& position_record, TeamRule teams) {
  console.Clear();
  console.ShowBanner();
  console.PrintLine("Finding the end of the log (no game is counted)...");
  EndFinding progress(console);
  const Extraction extraction = ExtractCompletedGames(folder, log, progress);
  RemoveScratchFiles(folder);
  CommitPositionAlone(folder, {extraction.counted, Digest(), extraction.earlier},
                      position_record.index(), nullptr);
  diagnostics << "zelstat: --from-log-end: " << folder.Spelling(kPositionFile) << " now says the "
              << "first " << extraction.counted.length << " bytes of " << log.shown
              << " were counted (it holds "
              << Counted(extraction.completed, "completed game", "completed games")
              << ", none counted now); the next run counts only what comes "
                 "after\n";
  const std::optional<LogPosition>& before = position_record.position();
  if (before && (before->counted.length != extraction.counted.length ||
                 !(before->counted.digest == extraction.counted.digest)))
    diagnostics << "zelstat: --from-log-end: before, it said the first " << before->counted.length
                << " bytes were counted; games completed after them and before the end recorded "
                   "now are not counted\n";
  ReportTeamRule(teams, diagnostics);
  console.ShowDone();
  return kExitDone;
}

// Says once that files with a second name were replaced, not written
// through.
void ReportLinkedFiles(size_t count, std::ostream& diagnostics) {
  diagnostics << "zelstat: " << count << (count == 1 ? " file" : " files")
              << " of the database had another name (a hard link, as a backup made with cp -al "
                 "leaves): each was replaced by a new file, and the other name keeps the old "
                 "contents\n";
}

int RunPhases(Folder& folder, Console& console, std::ostream& diagnostics,
              const RunOptions& options) {
  console.ShowCheckingFiles();
  // The team rule and the log of this directory; a settings file it cannot
  // read stops the run before anything is counted.
  const DirectorySettings settings = ReadSettings(folder);
  const ServerLog log = LogOf(folder, settings);
  if (!CheckRequiredFiles(folder, log, console)) {
    ExplainMissingFiles(folder, log, settings.log, diagnostics);
    return kExitMissingFile;
  }

  // ZELPOS.DAT is read once: its position says where counting may resume,
  // its index stands in for the record files that kept their stamps.
  const PositionFile position_record = PositionFile::Read(folder);
  // The game history, where the settings keep one: opened, and the run a
  // killed run left in it settled, before anything is counted; a history
  // that cannot be used stops the run here.
  // What the history's pages read of it before the run's games go in (it
  // outlives the history's thread, which reads it in).
  PagesPast pages_past;
  std::unique_ptr<GameHistory> history;
  if (settings.history) history = std::make_unique<GameHistory>(folder, position_record.bytes());
  // The player pages in place, listed while the log is read (nothing
  // changes them before the commit).
  std::future<std::unordered_set<std::string>> player_pages_in_place;
  if (history)
    player_pages_in_place =
        std::async(std::launch::async, [&dir = folder.dir()] { return PlayerPagesInPlace(dir); });
  if (options.from_log_end)
    return RecordLogEnd(folder, log, console, diagnostics, position_record, settings.teams);
  const CountingBase base =
      CountedBefore(folder, position_record, options, settings.stored, diagnostics);
  const std::optional<LogPosition>& counted_before = base.position;
  console.Clear();
  console.ShowBanner();
  console.ShowParsingHeading();
  // The games are analysed as they complete, while the log is still read;
  // the history takes their full lines on the way and what the analysis
  // added, and its rows go in as the games complete, in a transaction
  // begun now and committed just before the commit's journal (commit.h
  // gives the order and why it counts each game once).
  if (history)
    history->StartRecording(folder,
                            [&pages_past, days = settings.recent_days](sqlite3* connection) {
                              pages_past = ReadPagesPast(connection, days);
                            });
  const std::unique_ptr<HistoryCapture> games =
      history ? std::make_unique<HistoryCapture>(*history, nullptr) : nullptr;
  // The analysis' settings, given once: the early analysis finishes with
  // them when it has to give up.
  EarlyAnalysis early(folder, {settings.teams, position_record.index(), games.get()});
  CompletedGameListener* listener = &early;
  if (games) {
    games->HandOnTo(&early);
    listener = games.get();
  }
  const Extraction extraction =
      ExtractCompletedGames(folder, log, console, counted_before, listener, options.all_logs);
  ExplainStart(extraction, log, diagnostics);
  if (!position_record.exists() && !options.all_logs)
    ExplainUncountedRotatedLogs(folder, log, diagnostics);
  if (extraction.completed == 0) {
    // A log read whole without a completed game: say why, when it shows.
    if (extraction.start == CountingStart::kWholeLog ||
        extraction.start == CountingStart::kNotFound)
      ExplainNoCompletedGame(log, diagnostics);
    else
      ReportUncountedGames(extraction.uncounted, diagnostics);
    // A position moved into the newest log after a rotation is kept, and
    // GAME.DAT's new values taken by --keep-position are kept for the runs
    // after this one (in the history too, as its new baseline): one
    // ZELPOS.DAT that holds both when both happen.
    if (extraction.moved || base.totals_accepted)
      CommitPositionAlone(
          folder,
          extraction.moved ? LogPosition{extraction.counted, Digest(), {}} : *counted_before,
          position_record.index(), base.totals_accepted ? history.get() : nullptr);
    // The scratch files a first run in a bare directory leaves stay as they
    // always did; elsewhere an empty one goes.
    if (settings.stored || counted_before) RemoveEmptyScratchFiles(folder);
    ReportTeamRule(settings.teams, diagnostics);
    console.ShowDone();
    return kExitDone;
  }

  const AnalysisResult analysis = early.Finish(console);
  PlayerDatabase* const database = analysis.database.get();
  // The history's last games and the run's own rows go in while the pages
  // are written; its transaction is committed before the commit's journal
  // is written, with the digest of the ZELPOS.DAT the commit puts in place.
  // The history's pages are read and made on the history's thread once the
  // run's rows are in, through its connection (stats/history_pages.h says
  // why), while the ranking pages are made here: they read the records as
  // the analysis left them, as the ranking pages do, and are staged for the
  // one commit.
  std::unordered_set<std::string> player_pages;
  // The page by skill: its staged file begun here, written on the
  // history's thread.
  std::string skill_stamp;
  std::unique_ptr<Replacement> skill_page;
  std::optional<HistoryPages> history_pages;
  const PageRecords page_records{static_cast<long>(std::max(database->totals().players, 0.0f)),
                                 [&folder, &database](long n, RecordLines& lines) {
                                   if (database->Lines(n, lines)) return true;
                                   // A record that cannot be read stops the
                                   // ranking pages with its error; the
                                   // history's pages leave its numbers out.
                                   try {
                                     ReadRecordItems(folder, RecordFileName(static_cast<float>(n)),
                                                     kRecordLines, lines);
                                     return true;
                                   } catch (const RunError&) {
                                     return false;
                                   }
                                 }};
  // The records' names and places for the history's pages, made while the
  // history reads what its pages need.
  std::future<std::unique_ptr<PageRecordsView>> page_records_view;
  if (history)
    page_records_view = std::async(std::launch::async, [&page_records] {
      return std::make_unique<PageRecordsView>(page_records);
    });
  // The history goes (its thread joined) before what its reading uses.
  struct HistoryFirst {
    std::unique_ptr<GameHistory>& history;
    ~HistoryFirst() { history.reset(); }
  } history_first{history};
  if (history) {
    player_pages = player_pages_in_place.get();
    skill_stamp = UpdateStamp(options.clock());
    skill_page = BeginSkillPage(folder);
    history->EndGames(
        {extraction.read, options.whole_log || options.all_logs}, database->totals(),
        [&](sqlite3* connection) {
          PagesHistory read = ReadPagesHistory(connection, settings.recent_days, &pages_past);
          // The page by skill, from the ratings as the run leaves them, is
          // made beside the history's pages.
          auto skill_text = std::async(
              std::launch::async, [&page = *skill_page, &stamp = skill_stamp, &past = pages_past,
                                   run = ReadRunSkills(connection, pages_past, read)]() mutable {
                FinishSkillPage(page, SkillPageText(SkillsAfterRun(past, std::move(run)), stamp));
              });
          history_pages =
              StageHistoryPages(folder, read, connection, page_records, *page_records_view.get(),
                                player_pages, settings.recent_days);
          skill_text.get();
        });
  }
  StagedPosition staged_position(
      folder, *database,
      {extraction.counted, DigestOf(GameTotalsBytes(database->totals())), extraction.earlier},
      history != nullptr);
  RankingPages pages =
      WriteRankingPages(folder, console, database, database->totals(), options.clock);

  // The one change of the run: the database, the position record and both
  // pages.
  staged_position.Wait();
  CheckMayWrite(folder, kPositionFile);
  const StagedFile position_file = staged_position.HandOver();
  // The history's thread is done with the records (its pages) once its
  // recording is finished.
  if (history) history->FinishRecording(staged_position.digest());
  const std::vector<PendingFile> files = database->ChangedFiles();
  database->ReleaseRecords();
  ReturnFreedMemory();
  // With the history, the page by skill (made on the history's thread),
  // staged and committed with the ranking pages and the history's.
  std::vector<StagedFile> staged = {pages.games->HandOver(), pages.wins->HandOver(), position_file};
  if (history) staged.push_back(skill_page->HandOver());
  // The scratch files go before the commit forces anything: their pages in
  // the cache (as large as the log) are dropped unwritten instead of being
  // written out with the commit's files.
  RemoveScratchFiles(folder);
  std::vector<std::string> removed;
  if (history_pages) {
    for (StagedFile& file : history_pages->HandOver()) staged.push_back(std::move(file));
    removed = history_pages->removed();
  }
  const size_t linked = CommitFiles(folder, files, staged, removed);
  if (history) history->Settle();
  if (linked > 0) ReportLinkedFiles(linked, diagnostics);

  ReportFinishedRun(folder, analysis, extraction.completed, diagnostics, settings.teams);
  ReportUncountedGames(extraction.uncounted, diagnostics);
  console.ShowDone();
  return kExitDone;
}

}  // namespace

int Run(const RunOptions& options) {
  std::ostream& screen = options.screen != nullptr ? *options.screen : std::cout;
  // Standard error's lines wait for the end of the run, below the final screen.
  HeldLines diagnostics(options.diagnostics != nullptr ? *options.diagnostics : std::cerr);
  Console console(screen, options.terminal, options.colour);
  console.Clear();
  // The status file of a set-up directory, written once the outcome is
  // known, before the lock is given up.
  StatusRecord status_record;
  std::string error_line;
  std::unique_ptr<DirectoryLock> lock;
  // Gives the lock up, saying so when its file stays (before the line of a
  // failure, which ends standard error).
  auto release = [&] {
    if (!lock) return;
    const std::string failure = lock->Release();
    lock.reset();
    if (!failure.empty())
      diagnostics << "zelstat: the lock file " << kLockName << " could not be removed (" << failure
                  << "); it does no harm, as the next run takes it over, but remove it by hand "
                     "for a directory that holds only the database\n";
  };
  // The error trap: every failure of the run ends here, and only here.
  const int status = TrapFailures(
      options.directory, diagnostics,
      [&] {
        // Started as root in the directory of another user: goes on as him
        // before anything is read or written.
        RunAsDirectoryOwner(options.directory, diagnostics);
        // One run at a time in a directory: a second one touches nothing.
        lock = LockDirectory(options.directory, kLockName);
        if (!lock)
          throw Refusal(
              kBusyMessage,
              std::string("another run holds the lock of this directory (") + kLockName + ")");
        // The one reading of the directory in a run; the recovery and the
        // phases keep it up to date with what they change.
        Folder folder(options.directory);
        RecoveryReport recovered;
        if (RecoverUnfinishedCommit(folder, &recovered) == Recovery::kCompleted) {
          diagnostics << "zelstat: finished the database update of an interrupted run ("
                      << kJournalName << ")\n";
          if (recovered.linked > 0) ReportLinkedFiles(recovered.linked, diagnostics);
        }
        status_record.Look(folder);
        const auto notes_before = static_cast<size_t>(diagnostics.tellp());
        const int done = RunPhases(folder, console, diagnostics, options);
        status_record.Write(
            done, done == kExitMissingFile ? FirstLineFrom(diagnostics.str(), notes_before) : "",
            &folder, diagnostics);
        release();
        return done;
      },
      [&](const RunFailure& failure) {
        status_record.Write(kExitFailed, error_line, nullptr, diagnostics);
        release();
        if (failure.code() != 0) console.ShowError(failure.code());
        for (const std::string& line : failure.screen_lines()) console.PrintLine(line);
      },
      &error_line);
  console.Finish();
  return status;
}

}  // namespace zelstat
