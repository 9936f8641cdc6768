// Replacing several files of the directory as one change: after a commit
// the directory holds either all the old files or all the new ones, even if
// the process is killed or the power fails on the way.
//
// The commit first writes a journal holding the new contents of every file
// (and, for a file already written whole beside its target, the rename that
// puts it in place), closed by a count and a checksum, and forces it to
// disk. From then on the commit is decided: the files are written, each in
// place, the staged files renamed, everything forced to disk, and the
// journal removed. The next run calls RecoverUnfinishedCommit before
// anything else: a whole journal is carried out again to its end, a partial
// one (the commit never began) is dropped. After a run the directory holds
// no journal and no file of the commit's own: a journal lives only from the
// moment a commit is decided until its files are on the disk, within the
// run (or within the recovery of the next run, when this one was killed).
//
// What is on the disk when, on any POSIX file system (one that keeps, after
// a power cut, what fsync, fdatasync, syncfs and a directory's fsync forced,
// and of the rest any part: unforced writes and unforced names each kept or
// lost, a rename kept without its file's data):
//   1. The staged files are written beside their targets: the pages
//      unforced, the writing of each to the disk started while it is
//      written and once it is whole, so that the disk works on them while
//      the run goes on; ZELPOS.DAT whole and fsync'd. Nothing of the
//      database has changed.
//   2. The journal is written but for its end line (its count and
//      checksum), and its writing started. Then each staged file not yet
//      forced is forced with fdatasync, the journal so far with fdatasync,
//      and the directory with fsync: the staged files' contents and names
//      and the journal's body and name are on the disk. Only now is the end
//      line written and the journal fsync'd. A journal is whole only with
//      its end line, and that line is written after everything the journal
//      relies on is on the disk: a journal found later without it (cut
//      short, or torn by unforced writes kept in part) is dropped, and the
//      old database stands. A commit without staged files writes its
//      journal whole and fsyncs it and the directory.
//   3. Each file is written in place (or, with a second name, written beside
//      and renamed over), and the staged files are renamed. A crash here
//      leaves the whole journal of step 2, and the redo writes every file
//      again: writing the same contents twice gives the same file, and a
//      staged file that is gone was renamed (step 1 put it there, only a
//      rename takes it away).
//   4. Everything of step 3 is forced: for a few files (at most 64), each
//      file with fdatasync as it is closed (its writing started for the
//      whole batch first) and then the directory with fsync; for more, the
//      file system once with syncfs, which forces every file's contents and
//      size and every name together. That is done only where syncfs tells
//      the truth, on Linux 5.8 or later (which report through it a failed
//      writing-back of any file since the directory was opened; older
//      kernels report nothing, and a failing disk would pass unnoticed) and
//      on a local file system known to force fully with it (ext4, XFS,
//      Btrfs, ...: OpenFileSystemSync in platform.h; on FUSE or a network
//      mount it may force less than each file's fsync), and only while the
//      data waiting to be written on the system is not far above the
//      commit's own. Anywhere else (Windows too) each file is forced as for
//      a few. Only now is everything the journal holds on the disk without
//      it.
//   5. The journal is removed and the directory fsync'd. If the power fails
//      before, the journal may come back: its redo writes what is there
//      already. The removal is forced before the run ends, so that a
//      journal can never come back later, after a record was edited by
//      hand, and write the record over.
// The recovery of a found journal is steps 3 to 5 over the journal's
// contents, so its own crash leaves the journal, and the redo starts again.
//
// Why syncfs for many files: each fdatasync waits for a commit of the file
// system's own journal, one after the other, so forcing thousands of
// records one by one takes several times as long as writing them unforced
// and forcing the file system once (bench/results.md, "Commit: per-file
// durability against one syncfs"). Its price is that it forces whatever
// else waits to be written on the same file system: the run's scratch
// files, as large as the log, are therefore removed before the commit
// begins (their pages are dropped unwritten); a small commit, whose files
// cost less to force one by one than an unknown amount of other programs'
// writing, keeps the per-file way; and so does a large one when the
// system's unwritten data (Dirty: in /proc/meminfo) is far above the
// commit's own bytes, as a copy or a backup running beside it leaves, whose
// writing syncfs would wait for (bench/results.md, "The commit on a busy
// file system").
//
// Why no journal outlives the run, and the files are not forced lazily by
// a later run: the one file a run may leave beyond the database and the
// pages is ZELPOS.DAT, so a lasting journal would have to live there, and
// its redo after a reboot would have to tell a record the power cut left
// stale from one edited by hand or put back from a backup since (the same
// bytes, for a restored record, and no page cache left to ask). Times and
// inode numbers tell that only with the clock trusted and each file's
// identity recorded after its writing (a second forced write), and a copy of
// the directory on another machine would carry a journal whose redo it must
// never do. The wait it saves is the disk writing the changed blocks, which
// a later run would have to wait for instead (dirty pages stay in the cache
// for minutes). Forcing in the run keeps every directory a run leaves
// whole and final: `zelstat export`, a copy (cp -a) and a hand edit between
// runs see only the database.
//
// Files are written in place rather than renamed over: replacing thousands
// of record files by renames frees thousands of inodes, which costs far more
// than the writes themselves, and the journal already makes the change whole.
// A file with a second name (a hard link, as a backup made with cp -al or
// rsync --link-dest leaves) is the exception: writing it in place would
// change the backup too, so a new file is written beside it and renamed over
// it (forced with the rest in step 4), and the other name keeps the old
// contents.
//
// The game history (ZELHIST.DB, SQLite, stats/history.h, in a directory
// whose settings say history=on) changes in the same decision, and it is
// this commit's journal that decides: the history's own transaction, begun
// before the log is read and given each game of the run as it completes
// (SQLite writes pages of it out early only after its rollback journal
// holds what they replace), is committed before step 2 begins, marked
// unsettled and carrying the digest of the ZELPOS.DAT this commit stages.
// SQLite keeps it with its rollback journal (journal_mode=DELETE) and
// synchronous=EXTRA: the commit returns once the database file is forced
// and the removal of its rollback journal is forced too (with FULL alone a
// power cut could bring the journal back and undo a committed run). After
// the commit the run marks its history run settled. A later run opens the
// history after RecoverUnfinishedCommit and before anything else, and
// settles a run left unsettled by the ZELPOS.DAT it finds: the one that run
// staged means its journal was whole (carried out by the recovery, or
// before the kill), so its games are in the records and the run counts; any
// other means the journal never became whole and the old database stands,
// so the run's rows are removed. Each point of a kill or a power cut:
//   - before the history's commit: SQLite rolls its transaction back at the
//     next open (its own journal), nothing of the run is anywhere;
//   - after it, before the journal is whole: the run is removed, as the
//     records never took it;
//   - after the journal is whole: the recovery puts the staged ZELPOS.DAT in
//     place and the run counts, as the records took it;
//   - after the settling: nothing is left to decide.
// So each game is in the history exactly when it is in the records, and
// `zelstat check` applies the same rule to an unsettled run without
// changing anything. A retry reads the log from the position in place, so
// it counts again only games whose earlier run was removed.
//
// The journal protects against crashes, not against someone who can write
// the directory: it names only files a commit writes (server_files.h), and a
// journal naming anything else is refused and left as it is.
#ifndef ZELSTAT_BASE_COMMIT_H_
#define ZELSTAT_BASE_COMMIT_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/file_io.h"
#include "base/folder.h"

namespace zelstat {

struct PendingFile {
  std::string name;   // as the program names it; an existing entry's spelling is kept
  std::string bytes;  // the file's new contents
};

// The most a journal may hold: a commit whose journal would be larger is
// refused before it changes anything, and a larger journal found at the
// start is no journal of a commit (it is refused and left as it is, never
// read into memory).
inline constexpr std::uintmax_t kJournalLimit = std::uintmax_t{1} << 30;

// Raised when a commit fails after it was decided, or the recovery of a
// journal found at the start fails (kInRecovery): the journal holds the
// whole update, and the next run finishes writing it.
class UnfinishedCommit : public RunError {
 public:
  explicit UnfinishedCommit(const RunError& cause);
  enum InRecovery { kInRecovery };
  UnfinishedCommit(const RunError& cause, InRecovery);
};

// Replaces the files and renames the staged files as one change. A failure
// before the journal is whole raises its RunError, and nothing has changed
// (the staged files are removed); a failure after it raises
// UnfinishedCommit. Returns the count of files that had another name (a
// hard link) and were replaced instead of written in place.
//
// `removed` names files the change removes (player pages of players no
// longer in the game history): each goes with the rest, a file already gone
// being no failure. A staged file or a removed one may be a player page in
// its folder (IsPlayerPageName): that folder's names are forced with the
// directory's wherever the directory's are.
size_t CommitFiles(Folder& folder, const std::vector<PendingFile>& files,
                   const std::vector<StagedFile>& staged = {},
                   const std::vector<std::string>& removed = {});

// The journal of a commit: the files with their new contents, the staged
// files to rename over their targets.
struct JournalFile {
  std::string name;        // the file's spelling in the directory
  std::string_view bytes;  // its new contents
};

struct Journal {
  std::vector<JournalFile> files;
  std::vector<StagedFile> renames;
  std::vector<std::string> removals;
  bool whole = false;        // false: cut short or damaged, its commit never began
  std::string foreign_name;  // a name no commit writes, if the journal holds one
};

// The bytes of the journal of `files` and `renames` (kJournalName in
// server_files.h). Its layout, which ReadJournal reads and nothing else:
//
//   zelstat commit 3 LF                      the header, this line exactly
//   file <size> <name> LF                    per file, in the commit's order:
//   <exactly size bytes> LF                    its new contents, then an LF
//   rename <temp> <target> LF                per staged file, after every file:
//                                              <temp> (TemporaryName of
//                                              <target>) is renamed over it
//   remove <name> LF                         per file removed, after every
//                                              rename
//   end <count> <checksum> LF                the last line: the count of file
//                                              rename and remove entries, and the
//                                              checksum (ChecksumOf, 16
//                                              lower-case hexadecimal digits)
//                                              of every byte before this line
//
// Numbers are decimal without sign or leading zero, fields are one blank
// apart, names are as the directory spells them (no blank in a name a
// commit writes). Anything else — another header, a number written another
// way, a rename before a file, bytes after the end line, a wrong count or
// checksum — makes the journal not whole.
std::string JournalBytes(const std::vector<JournalFile>& files,
                         const std::vector<StagedFile>& renames,
                         const std::vector<std::string>& removals = {});

// Takes a journal's bytes apart as far as its layout goes. The files'
// contents point into `bytes`.
Journal ReadJournal(std::string_view bytes);

enum class Recovery {
  kNone,       // no journal was there
  kCompleted,  // an interrupted commit was carried out to its end
  kDropped,    // a journal cut short (its commit never began) was removed
};

// What a recovery did besides its outcome.
struct RecoveryReport {
  size_t linked = 0;  // files replaced because they had another name
};

// Completes a commit whose journal is whole, or drops one whose journal is
// not; then removes every temporary file a killed run left behind. Raises
// the error of a write or removal that fails, and a Refusal for a whole journal
// that names a file no commit writes (the journal is left as it is).
// `folder`'s index is kept up to date with what the recovery changes, so
// that the run goes on with the one reading of the directory. A failure
// while a whole journal is carried out raises UnfinishedCommit (kInRecovery).
Recovery RecoverUnfinishedCommit(Folder& folder, RecoveryReport* report = nullptr);

}  // namespace zelstat

#endif  // ZELSTAT_BASE_COMMIT_H_
