#include "run/advice.h"

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/platform.h"
#include "base/server_files.h"
#include "run/notes.h"
#include "stats/settings.h"

namespace zelstat {

namespace fs = std::filesystem;

namespace {

// What to do about a GAME.DAT that reads as fewer than four lines.
std::string GameTotalsAdvice(const fs::path& path) {
  const std::optional<std::string> bytes = ReadFileQuietly(path);
  std::string advice = "GAME.DAT has fewer than four lines";
  if (bytes && bytes->empty())
    advice = "GAME.DAT is empty";
  else if (bytes && bytes->find('\r') == std::string::npos)
    advice = "GAME.DAT's lines end in LF alone, which zelstat reads as one line";
  advice +=
      "; it needs four lines (players, games played, Allies score, Axis score), each ended by "
      "CR LF: ";
  // A file that holds no total but 0 is a new database.
  if (!bytes || bytes->find_first_not_of("0 \t\r\n") == std::string::npos)
    return advice +
           "for a new database run zelstat --init in a directory without GAME.DAT, or write it "
           "with printf ' 0\\r\\n 0\\r\\n 0\\r\\n 0\\r\\n' >GAME.DAT";
  if (bytes->find('\r') == std::string::npos)
    return advice + "save it with CR LF line ends (unix2dos GAME.DAT does that)";
  return advice + "put it back from a backup";
}

// Which user could not get at `file` in `dir`, and what to do about it.
std::string AccessAdvice(const fs::path& dir, const std::string& file, std::error_code cause) {
  const std::string user = UserName();
  const std::string shown = ShownPath(dir);
  const fs::path path = dir / file;
  std::error_code error;
  if (cause == std::errc::too_many_symbolic_link_levels &&
      fs::is_symlink(fs::symlink_status(path, error)))
    return file + " in " + shown +
           " is a symbolic link: zelstat writes the database and the pages only as files of "
           "their own, never through a link; put a copy of the file it leads to in its place";
  // A failure that is no refusal of access: the system's own words say what
  // happened.
  if (cause && cause != std::errc::permission_denied &&
      cause != std::errc::operation_not_permitted) {
    const std::string what = "the system reported \"" + cause.message() + "\" for " +
                             (file == "." ? "the directory " + shown : file + " in " + shown);
    if (cause == std::errc::io_error)
      return what +
             ": the disk or the file system failed; check it (the system log tells more) and run "
             "zelstat again";
    if (cause == std::errc::read_only_file_system)
      return what +
             ": the file system is mounted read-only; mount it for writing and run "
             "zelstat again";
    return what + "; fix that and run zelstat again";
  }
  // Why a user is refused `what`, which belongs to `owner`, and the remedy.
  // Never to run zelstat as root: its files would be root's, and the next
  // run as the directory's owner (the timer's) is refused them.
  auto remedy = [&](const std::string& owner, const fs::path& what) {
    if (owner.empty()) return ": give " + user + " the right to read and write there";
    if (owner == user)
      return " (it is his, but its permissions refuse him): chmod -R u+rwX " + ShellWord(shown);
    const std::string give = "give the directory and its files to " + user + " with chown -R " +
                             ShellWord(user) + " " + ShellWord(shown) + " (as root)";
    if (BelongsToRoot(what)) return " (it belongs to root): " + give;
    return " (it belongs to " + owner + "): run zelstat as " + owner + " (runuser -u " +
           ShellWord(owner) + " -- zelstat, or its systemd unit), or " + give;
  };
  // The statistics directory itself could not be listed.
  if (file == "." && !MayList(dir))
    return "user " + user + " may not list the directory " + shown + remedy(OwnerName(dir), dir);
  // How to let the user at `where` through its group `group`, with the
  // permissions `bits` for the group. Root's group is not one to join: a
  // group of the user's own is given to the file instead.
  auto through_group = [&](const std::string& group, const std::string& where,
                           const std::string& bits) {
    if (group.empty()) return "chmod g+" + bits + " " + where + " for a group " + user + " is in";
    if (group == "root")
      return "chgrp " + ShellWord(user) + " " + where + " and chmod g+" + bits + " " + where +
             " (a group of " + user + "'s own, as useradd makes it; never add " + user +
             " to the group root)";
    return "usermod -aG " + ShellWord(group) + " " + ShellWord(user) + " and chmod g+" + bits +
           " " + where;
  };
  // A file zelstat only reads, linked from elsewhere (the server's log in
  // its own folder): it is the target that must be readable, and changing
  // the statistics directory's owner cannot help.
  const std::string upper = UpperCase(file);
  if ((upper == kServerLog || upper == kHeaderTemplate || upper == kFooterTemplate) &&
      fs::is_symlink(path, error)) {
    fs::path target = fs::canonical(path, error);
    if (error) target = fs::absolute(dir / fs::read_symlink(path, error), error).lexically_normal();
    if (fs::is_regular_file(target, error)) {
      const std::string owner = OwnerName(target), group = GroupName(target);
      const std::string where = ShellWord(target.string());
      std::string advice = file + " in " + shown + " is a link to " + target.string() +
                           ", which user " + user + " could not read";
      if (!owner.empty()) advice += " (it belongs to " + owner + ", group " + group + ")";
      advice += ": give " + user + " read access to it, for example through its group: as root, " +
                through_group(group, where, "r");
      return advice + " (each folder on the way needs g+x); or copy the log into " + shown +
             " instead of linking it";
    }
    // The folder the link points into may not be read: the first folder on
    // the way that refuses the user.
    fs::path folder = target.root_path();
    for (const fs::path& part : target.parent_path().relative_path()) {
      folder /= part;
      if (MayReach(folder)) continue;
      const std::string owner = OwnerName(folder), group = GroupName(folder);
      const std::string where = ShellWord(folder.string());
      std::string advice = file + " in " + shown + " is a link into the folder " + folder.string() +
                           ", which user " + user + " may not enter";
      if (!owner.empty()) advice += " (it belongs to " + owner + ", group " + group + ")";
      advice += ": give " + user + " read and search access to it through its group: as root, " +
                through_group(group, where, "rx");
      return advice + " (the log in it needs g+r); or copy the log into " + shown +
             " instead of linking it";
    }
  }
  if (fs::is_directory(path, error))
    return file + " in " + shown + " is a directory, where zelstat needs a file: move it away";
  if (fs::exists(path, error) && !fs::is_regular_file(path, error))
    return file + " in " + shown +
           " is not a regular file (a named pipe, a device or a socket, or a link to one), where "
           "zelstat needs a file: put the file itself there";
  if (!MayWrite(dir))
    return "user " + user + " may not write in " + shown + remedy(OwnerName(dir), dir);
  if (fs::exists(path, error))
    return "user " + user + " could not open " + file + " in " + shown +
           remedy(OwnerName(path), path);
  return "user " + user + " could not make " + file + " in " + shown;
}

// About `bytes` for a message: "900 bytes", "24 kB", "3.5 MB".
std::string RoomText(std::uintmax_t bytes) {
  if (bytes < 10000) return std::to_string(bytes) + " bytes";
  if (bytes < 10000000) return std::to_string((bytes + 999) / 1000) + " kB";
  const std::uintmax_t tenths = (bytes + 99999) / 100000;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

// The room a run needs at most beside the files of `dir`: the copy of the
// log's games in its scratch files (at most the log), and what it writes
// beside the files it replaces: the two pages, ZELPOS.DAT and the update of
// GAME.DAT and the records (at most all of them), each about as large as
// the file it replaces.
std::uintmax_t RoomNeeded(const fs::path& dir) {
  std::uintmax_t room = 0;
  std::error_code error;
  for (fs::directory_iterator entry(dir, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string upper = UpperCase(entry->path().filename().string());
    if (upper != kServerLog && upper != UpperCase(kGamesPage) && upper != UpperCase(kWinsPage) &&
        upper != kPositionFile && upper != kGameTotalsFile && !IsRecordFileName(upper))
      continue;
    std::error_code size_error;
    const std::uintmax_t size = fs::file_size(entry->path(), size_error);
    if (!size_error) room += size;
  }
  return room;
}

}  // namespace

std::string ShellWord(const std::string& text) {
  bool plain = !text.empty();
  for (char c : text)
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '/' || c == '.' || c == '_' || c == '-' || c == ':' || c == '\\');
  if (plain) return text;
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

std::string ShownPath(const fs::path& dir) {
  std::error_code error;
  fs::path path = fs::absolute(dir, error);
  if (error) path = dir;
  path = path.lexically_normal();
  if (path.has_relative_path() && path.filename().empty()) path = path.parent_path();
  return path.string();
}

std::string ErrorAdvice(const RunFailure& error, const fs::path& dir) {
  // A failure that says more than its code says it all.
  if (!error.screen_lines().empty()) return "";
  // The directory itself, named in full (it could not be forced to the
  // disk), is advised on as ".".
  const std::string file = error.where() == ShownPath(dir) ? "." : error.where();
  const std::string upper = UpperCase(file);
  if (file.empty() || file.find_first_of("/\\") != std::string::npos) return "";
  // ZELPOS.DAT beyond what a run reads of it (its error names it so):
  // without it the next run says how it counts.
  if (error.code() == kOutOfStringSpace && upper.rfind(std::string(kPositionFile) + " ", 0) == 0)
    return ": " + file.substr(0, std::strlen(kPositionFile)) +
           ", which says how far the server's log was counted, is read whole, and zelstat reads "
           "it only up to that size; nothing was changed: remove it and run zelstat again, which "
           "then says how it counts without it";
  if (error.code() == kInputPastEnd) {
    if (upper == kGameTotalsFile) return ": " + GameTotalsAdvice(dir / file);
    if (upper == kHeaderTemplate || upper == kFooterTemplate)
      return ": the template ends in blanks after its last line end; end it with a line end "
             "(CR LF)";
    if (IsRecordFileName(upper)) {
      const std::optional<std::string> bytes = ReadFileQuietly(dir / file);
      if (bytes && bytes->find('\r') == std::string::npos && bytes->find('\n') != std::string::npos)
        return ": " + file +
               "'s lines end in LF alone, which zelstat reads as one line; a player record needs "
               "six lines (name, score, wins, losses, Allies games, Axis games), each ended by "
               "CR LF: save it with CR LF line ends (unix2dos " +
               ShellWord(file) + " does that)";
      return ": " + file +
             " holds fewer than the six lines of a player record (name, score, wins, losses, "
             "Allies games, Axis games); put it back from a backup";
    }
  }
  // A full disk before the commit was decided (a failure after it says so
  // in its own lines): nothing of the database or the pages changed.
  if (error.code() == kDiskFull)
    return ": there was no room left on the disk (or a file-size limit was reached) while " + file +
           " was written, and nothing was changed; a run needs about " + RoomText(RoomNeeded(dir)) +
           " free beside the database (the log's games copied, the two pages, ZELPOS.DAT and "
           "the update of the records, each written beside the file it replaces): make room and "
           "run zelstat again";
  if (error.code() == kFileNotFound && IsRecordFileName(upper))
    return ": GAME.DAT counts this player, but his record is not there; put it back from a "
           "backup";
  if (error.code() == kPathFileAccessError) return ": " + AccessAdvice(dir, file, error.cause());
  if (error.code() == kPermissionDenied)
    return ": another program holds " + file +
           " (an editor, a backup or the web server?); run zelstat again once it lets go";
  return "";
}

NamedLogState NamedLogStateOf(const ServerLog& log) {
  std::error_code error;
  const fs::file_status status = fs::status(log.path, error);
  if (status.type() == fs::file_type::not_found) return NamedLogState::kMissing;
  if (!ByteSource::OpenIfReadable(log.path, log.shown)) return NamedLogState::kUnreadable;
  return NamedLogState::kReadable;
}

void ExplainMissingFiles(const Folder& folder, const ServerLog& log, const std::string& setting,
                         std::ostream& notes) {
  const std::string shown = ShownPath(folder.dir());
  std::vector<std::string> required, missing, starters;
  for (const char* name : kRequiredFiles) {
    if (name == kServerLog && !log.in_folder) continue;
    required.push_back(name);
    if (folder.Exists(name)) continue;
    missing.push_back(name);
    if (name != kServerLog) starters.push_back(name);
  }
  const std::optional<fs::path> dangling =
      log.in_folder ? DanglingLogLink(folder) : std::optional<fs::path>();
  if (dangling) missing.insert(missing.begin(), kServerLog);
  if (!log.in_folder) {
    const NamedLogState state = NamedLogStateOf(log);
    if (state == NamedLogState::kMissing)
      notes << kNotePrefix << folder.Spelling(kSettingsFile) << " names the server's log "
            << log.shown << " (log=" << setting
            << "), which is not there: correct the path with zelstat --init --log=PATH "
            << ShellWord(shown) << ", or run zelstat again once the server writes its log\n";
    else if (state == NamedLogState::kUnreadable)
      notes << kNotePrefix << folder.Spelling(kSettingsFile) << " names the server's log "
            << log.shown << " (log=" << setting << "), which user " << UserName()
            << " cannot read: give him read access to it (each folder on the way needs x as "
               "well)\n";
  }
  if (missing.empty()) return;
  notes << kNotePrefix << "looked for " << Listed(required) << " (names in any letter case) in "
        << shown << ": " << Listed(missing) << (missing.size() == 1 ? " is" : " are")
        << " missing\n";
  if (dangling)
    notes << kNotePrefix << folder.Spelling(kServerLog) << " is a link to " << dangling->string()
          << ", which is not there: a log that was rotated away and that the server has not "
             "written anew yet looks like this; run zelstat again once the server writes its "
             "log\n";
  else if (log.in_folder && !folder.Exists(kServerLog))
    notes << kNotePrefix << "copy the server's log into " << shown << " as ZEL.LOG\n";
  if (starters.empty()) return;
  std::vector<std::string> records;
  for (const std::string& name : folder.Listing())
    if (IsRecordFileName(name)) records.push_back(name);
  if (!folder.Exists(kGameTotalsFile) && !records.empty()) {
    notes << kNotePrefix << "GAME.DAT is missing beside "
          << Counted(static_cast<double>(records.size()), "player record", "player records")
          << ": put it back from a backup (an empty database would write its new players over "
             "them)\n";
    starters.erase(starters.end() - 1);
    if (starters.empty()) return;
  }
  notes << kNotePrefix << "zelstat --init " << ShellWord(shown) << " writes the missing "
        << Listed(starters) << " (it never writes over a file that is there)\n";
}

std::optional<fs::path> DanglingLogLink(const Folder& folder) {
  const fs::path link = folder.dir() / folder.Spelling(kServerLog);
  std::error_code error;
  if (!fs::is_symlink(link, error)) return std::nullopt;
  if (fs::exists(link, error) || error) return std::nullopt;
  fs::path target = fs::read_symlink(link, error);
  if (error) return std::nullopt;
  return target;
}

}  // namespace zelstat
