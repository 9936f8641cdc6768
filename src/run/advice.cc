#include "run/advice.h"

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
    const std::string what =
        "the system reported \"" + cause.message() + "\" for " + file + " in " + shown;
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
  // Why a user is refused what belongs to `owner`, and the remedy.
  auto remedy = [&](const std::string& owner) {
    if (owner.empty()) return ": give " + user + " the right to read and write there";
    if (owner == user)
      return " (it is his, but its permissions refuse him): chmod -R u+rwX " + ShellWord(shown);
    return " (it belongs to " + owner + "): run zelstat as " + owner + ", or give the directory " +
           "to " + user + " with chown -R " + ShellWord(user) + " " + ShellWord(shown);
  };
  // A file zelstat only reads, linked from elsewhere (the server's log in
  // its own folder): it is the target that must be readable, and changing
  // the statistics directory's owner cannot help.
  const std::string upper = UpperCase(file);
  if ((upper == kServerLog || upper == kHeaderTemplate || upper == kFooterTemplate) &&
      fs::is_symlink(path, error)) {
    fs::path target = fs::canonical(path, error);
    if (error) target = fs::absolute(dir / fs::read_symlink(path, error), error);
    if (fs::is_regular_file(target, error)) {
      const std::string owner = OwnerName(target), group = GroupName(target);
      const std::string where = ShellWord(target.string());
      std::string advice = file + " in " + shown + " is a link to " + target.string() +
                           ", which user " + user + " could not read";
      if (!owner.empty()) advice += " (it belongs to " + owner + ", group " + group + ")";
      advice += ": give " + user + " read access to it, for example through its group: as root, ";
      if (!group.empty())
        advice +=
            "usermod -aG " + ShellWord(group) + " " + ShellWord(user) + " and chmod g+r " + where;
      else
        advice += "chmod g+r " + where + " for a group " + user + " is in";
      return advice + " (each folder on the way needs g+x); or copy the log into " + shown +
             " instead of linking it";
    }
  }
  if (fs::is_directory(path, error))
    return file + " in " + shown + " is a directory, where zelstat needs a file: move it away";
  if (fs::exists(path, error) && !fs::is_regular_file(path, error))
    return file + " in " + shown +
           " is not a regular file (a named pipe, a device or a socket, or a link to one), where "
           "zelstat needs a file: put the file itself there";
  if (!MayWrite(dir)) return "user " + user + " may not write in " + shown + remedy(OwnerName(dir));
  if (fs::exists(path, error))
    return "user " + user + " could not open " + file + " in " + shown + remedy(OwnerName(path));
  return "user " + user + " could not make " + file + " in " + shown;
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
  const std::string& file = error.where();
  const std::string upper = UpperCase(file);
  if (file.empty() || file.find_first_of("/\\") != std::string::npos) return "";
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
