/*
 * Words the notes on where counting started and which rotated logs took part. ExplainStart takes
 * its case from the finished extraction and stays silent when the log was simply read whole.
 * ExplainUncountedRotatedLogs looks up the rotated logs itself and prints a shell command for the
 * user, without running it or touching the database.
 */
#include "run/rotation_notes.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "base/inflate.h"
#include "run/advice.h"
#include "run/notes.h"

namespace zelstat {

namespace fs = std::filesystem;

namespace {

// "a", "a, then b, then c".
std::string OneAfterAnother(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", then ") + name;
  return text;
}

// Where a link `log` leads, or "" when it is no link.
std::string LinkTarget(const ServerLog& log) {
  // The queries below report failure through this code instead of throwing. symlink_status looks
  // at the link itself, where status would follow it and not report a link.
  std::error_code error;
  if (!fs::is_symlink(fs::symlink_status(log.path, error))) return "";
  fs::path target = fs::read_symlink(log.path, error);
  if (error) return "";
  // A relative target counts from the directory holding the link, not the working directory:
  // /srv/ZEL.LOG leading to logs/a.log gives /srv/logs/a.log. Only this one link is followed, and
  // lexically_normal folds ".." as text, without looking at the disk.
  if (target.is_relative()) target = log.path.parent_path() / target;
  const fs::path absolute = fs::absolute(target, error);
  return (error ? target : absolute).lexically_normal().string();
}

bool AnyCompressed(const std::vector<std::string>& names) {
  // The size test must come first: on a shorter name size() - 3 would wrap and compare would
  // throw.
  for (const std::string& name : names)
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0) return true;
  return false;
}

}  // namespace

void ExplainStart(const Extraction& extraction, const ServerLog& log, std::ostream& notes) {
  switch (extraction.start) {
    case CountingStart::kWholeLog:
      break;
    case CountingStart::kResumed:
      notes << kNotePrefix << log.shown << ": the first " << extraction.start_at
            << " bytes were counted by an earlier run; only the rest was read\n";
      break;
    case CountingStart::kRotated: {
      // Needs at least one name in rotated_logs. The first is the log counted in part before; the
      // others follow it, and the current log comes last: ZEL.LOG.2 and ZEL.LOG.1 read as the rest
      // of ZEL.LOG.2, then ZEL.LOG.1, then ZEL.LOG.
      std::vector<std::string> newer(extraction.rotated_logs.begin() + 1,
                                     extraction.rotated_logs.end());
      newer.push_back(log.shown);
      notes << kNotePrefix << log.shown << " was rotated: the rest of "
            << extraction.rotated_logs.front() << " after the " << extraction.start_at
            << " bytes counted before was read first, then " << OneAfterAnother(newer) << "\n";
      break;
    }
    case CountingStart::kAllLogs: {
      std::vector<std::string> read = extraction.rotated_logs;
      read.push_back(log.shown);
      notes << kNotePrefix << "--all-logs: " << OneAfterAnother(read)
            << " were read whole, as one stream\n";
      break;
    }
    case CountingStart::kCutShort:
      notes << kNotePrefix << log.shown
            << " no longer holds all of the part counted before (its end was lost, as a crash "
               "of the machine loses it): counting went on at byte "
            << extraction.start_at << ", after the last game counted that it still holds\n";
      break;
    case CountingStart::kNotFound: {
      notes << kNotePrefix << log.shown << " does not start with the part counted before, ";
      if (extraction.looked_at.empty()) {
        // For a link the note also names the target, so that the reader knows both places where a
        // rotated log could have stood.
        const std::string target = LinkTarget(log);
        notes << "and there is no rotated log (" << log.shown << ".1 or " << log.shown
              << ".1.gz) beside it"
              << (target.empty() ? "" : " or beside " + target + ", which it links to");
      } else {
        notes << "and no rotated log looked at does (" << Listed(extraction.looked_at)
              << (AnyCompressed(extraction.looked_at) && !Inflater::Available()
                      ? "; this zelstat reads no compressed log"
                      : "")
              << ")";
      }
      notes << ": the whole log is counted, and the games written after the part counted "
               "before, in logs rotated away since, may be lost\n";
      notes << kNotePrefix
            << "to lose none, run zelstat at least once between two rotations and keep the "
               "rotated logs beside the log until a run has read them (logrotate's rotate "
               "count; logs compressed to .gz are read too); to count games lost now, put "
               "back the database of a backup made before this run and the log that holds "
               "them beside "
            << log.shown << " under its rotated name, and run zelstat again\n";
      break;
    }
  }
}

void ExplainUncountedRotatedLogs(const Folder& folder, const ServerLog& log, std::ostream& notes) {
  const std::vector<std::vector<RotatedLog>> chains = RotatedLogs(folder, log);
  std::vector<std::string> oldest_first;
  // Each chain is walked backwards to put its oldest log first. The chains keep their own order,
  // so with two of them the list is oldest first within each, not across both.
  for (const std::vector<RotatedLog>& chain : chains)
    for (auto rotated = chain.rbegin(); rotated != chain.rend(); ++rotated)
      oldest_first.push_back(rotated->shown);
  if (oldest_first.empty()) return;
  notes << kNotePrefix << Listed(oldest_first) << (oldest_first.size() == 1 ? " was" : " were")
        << " not counted: a first run counts " << log.shown
        << " alone, and the rotated logs beside it are read only after a rotation that a run "
           "has seen\n";
  // The database started again, then everything counted once: every
  // rotated log from the oldest on, then the log (--all-logs).
  const std::string reset = "printf ' 0\\r\\n 0\\r\\n 0\\r\\n 0\\r\\n' >GAME.DAT";
  // The parts are joined with && so that a failed cd stops the command before the redirection
  // empties a GAME.DAT in some other directory. The doubled backslashes above leave \r and \n for
  // the shell's printf to turn into CR LF.
  const std::string command =
      "cd " + ShellWord(ShownPath(folder.dir())) + " && " + reset + " && zelstat --all-logs";
  notes << kNotePrefix
        << "to count their games too, once, if GAME.DAT counted no game before this run (the "
           "database is counted again from the oldest rotated log on): "
        << command << "\n";
}

}  // namespace zelstat
