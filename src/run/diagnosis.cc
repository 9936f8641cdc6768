/*
 * Works out why a run failed, counted nothing or ended as it did, and puts that into sentences
 * with a remedy for the operator. Small helpers for counts, lists and shell quoting feed the
 * message builders; ErrorAdvice returns its text to the caller, while the Explain and Report
 * functions write prefixed lines to the stream they are given. The log is surveyed by running it
 * once more through the extraction's own line builder and game steps, and the resulting LogSurvey
 * is then turned into reasons. Files are only read, and one that cannot be opened leads to less
 * advice, not to a new error.
 */
#include "run/diagnosis.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>

#include "base/file_io.h"
#include "base/platform.h"
#include "base/text_ops.h"
#include "extract/extraction.h"
#include "extract/game_rule.h"
#include "extract/line_builder.h"
#include "pages/page_template.h"
#include "pages/ranking.h"
#include "stats/record_file.h"

namespace zelstat {

namespace {

namespace fs = std::filesystem;

constexpr char kPrefix[] = "zelstat: ";

// The bytes of a file, or nothing when it cannot be read. Never raises: a
// note must not end a run.
std::optional<std::string> ReadQuietly(const fs::path& path) {
  // Binary mode keeps CR, LF and byte 26 as they stand on every platform; the callers look for
  // exactly these bytes to tell LF files from CR LF ones and to find a Ctrl-Z.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// A count as a whole number where it is one.
std::string Count(double value) {
  // The limit of 1e15 keeps the cast within the range of long long and sends infinity to the other
  // branch. 14.0 gives "14", while 2.5 goes on to the line below and gives "2.500000".
  if (value == std::floor(value) && std::fabs(value) < 1e15)
    return std::to_string(static_cast<long long>(value));
  return std::to_string(value);
}

// Only exactly 1 takes the singular, so 0 reads "0 games". The number itself goes through Count.
std::string Counted(double value, const char* one, const char* many) {
  return Count(value) + " " + (value == 1 ? one : many);
}

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    // The separator goes in front of each item but the first, and the last item gets the "and".
    // With a, b and c: i = 1 adds ", b", and i = 2 adds " and c" because 2 + 1 is the size. An
    // empty list gives "".
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

// "line 3", "lines 3 and 9", "lines 3, 9, 12 and 4 more".
std::string LineList(const std::vector<size_t>& lines) {
  constexpr size_t kShown = 3;
  std::vector<std::string> items;
  for (size_t i = 0; i < lines.size() && i < kShown; ++i) items.push_back(std::to_string(lines[i]));
  // The rest is added as one more item, so that Listed puts the "and" before it. Seven lines
  // starting 3, 9, 12 give three numbers and 7 - 3 = "4 more".
  if (lines.size() > kShown) items.push_back(std::to_string(lines.size() - kShown) + " more");
  return (lines.size() == 1 ? "line " : "lines ") + Listed(items);
}

// `text` as one word for a POSIX shell.
std::string ShellWord(const std::string& text) {
  // Empty text counts as not plain, so it comes out as a pair of single quotes and still holds its
  // place as a word in the command.
  bool plain = !text.empty();
  for (char c : text)
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '/' || c == '.' || c == '_' || c == '-' || c == ':' || c == '\\');
  if (plain) return text;
  std::string word = "'";
  // A single quote cannot stand inside single quotes, so each one closes the quoting, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// What to do about a GAME.DAT that reads as fewer than four lines.
std::string GameTotalsAdvice(const fs::path& path) {
  const std::optional<std::string> bytes = ReadQuietly(path);
  std::string advice = "GAME.DAT has fewer than four lines";
  // Empty is tested before the CR, since an empty file has no CR either and would otherwise be
  // blamed on its line ends.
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
  // Reached only when the file holds something besides zeros and blanks, so its totals are worth
  // keeping. " 12\n 3\n" is told to convert its line ends; the same text with a CR in it is told
  // to restore a backup.
  if (bytes->find('\r') == std::string::npos)
    return advice + "save it with CR LF line ends (unix2dos GAME.DAT does that)";
  return advice + "put it back from a backup";
}

// Which user could not get at `file` in `dir`, and what to do about it.
std::string AccessAdvice(const fs::path& dir, const std::string& file, std::error_code cause) {
  // The checks run from the most specific cause to the most general, and the first that fits gives
  // the whole answer. The permission messages near the end therefore apply only once links, system
  // failures, directories and special files have been ruled out.
  const std::string user = UserName();
  const std::string shown = ShownPath(dir);
  const fs::path path = dir / file;
  std::error_code error;
  // symlink_status looks at the link itself. A status that follows links would fail here with the
  // same error and could not tell that the last part of the path is a link.
  if (cause == std::errc::too_many_symbolic_link_levels &&
      fs::is_symlink(fs::symlink_status(path, error)))
    return file + " in " + shown +
           " is a symbolic link: zelstat writes the database and the pages only as files of "
           "their own, never through a link; put a copy of the file it leads to in its place";
  // A failure that is no refusal of access: the system's own words say what
  // happened.
  if (cause && cause != std::errc::permission_denied &&
      cause != std::errc::operation_not_permitted) {
    // An empty cause does not come this way: with no system code to quote, the checks below look
    // at the file and the directory to find the reason.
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
    // An empty owner means no name to give, so the advice neither names one nor offers a chown.
    // The case of the user owning the file comes next, because running zelstat as that owner would
    // then change nothing.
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
  // Names are compared in upper case because the files may be spelt in any letter case. Only the
  // log and the two templates qualify; links under other names go on to the general checks.
  if ((upper == kServerLog || upper == kHeaderTemplate || upper == kFooterTemplate) &&
      fs::is_symlink(path, error)) {
    // canonical follows the whole chain of links but fails when a part of the way is missing or
    // cannot be entered. The fallback then follows one link only: a relative target is taken from
    // dir, while an absolute one replaces dir in the join.
    fs::path target = fs::canonical(path, error);
    if (error) target = fs::absolute(dir / fs::read_symlink(path, error), error);
    // When the target is no regular file, or cannot be examined, nothing is returned here and the
    // checks below choose the message.
    if (fs::is_regular_file(target, error)) {
      const std::string owner = OwnerName(target), group = GroupName(target);
      const std::string where = ShellWord(target.string());
      std::string advice = file + " in " + shown + " is a link to " + target.string() +
                           ", which user " + user + " could not read";
      if (!owner.empty()) advice += " (it belongs to " + owner + ", group " + group + ")";
      advice += ": give " + user + " read access to it, for example through its group: as root, ";
      // usermod needs the name of a group. Without one the advice can give just the chmod and
      // leave the choice of group to the reader.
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
  // The status follows links, so a link to a pipe or device is caught too. Directories are also
  // not regular files, which is why they are answered before this.
  if (fs::exists(path, error) && !fs::is_regular_file(path, error))
    return file + " in " + shown +
           " is not a regular file (a named pipe, a device or a socket, or a link to one), where "
           "zelstat needs a file: put the file itself there";
  // The directory is tested before the file: where it refuses writing, its owner is the one the
  // remedy must name. Only then does an existing file get its own owner looked up.
  if (!MayWrite(dir)) return "user " + user + " may not write in " + shown + remedy(OwnerName(dir));
  if (fs::exists(path, error))
    return "user " + user + " could not open " + file + " in " + shown + remedy(OwnerName(path));
  return "user " + user + " could not make " + file + " in " + shown;
}

// Reads the log as the extraction builds its lines and follows the capture
// of completed games, counting what it meets.
class LogSurveyor {
 public:
  void Feed(const char* data, size_t size) {
    survey_.bytes += size;
    // The one line builder serves all calls, so a log may be handed over in blocks. It calls Line
    // for the lines it builds, which can be fewer than the line ends in the data, since
    // NoGameReasons treats short lines as not counted.
    lines_.Feed(data, size, [this](std::string_view text) { Line(text); });
  }

  // Call it once, after the last Feed: it adds a game still open to the stopped ones, and a second
  // call would count that game again.
  LogSurvey Finish() {
    if (state_.open()) {
      survey_.log_ends_inside_game = true;
      Stopped(state_);
    }
    size_t most = 0;
    // The map runs through the columns in rising order and only a larger count replaces the
    // choice, so on a tie the leftmost column wins. With counts {1: 4, 10: 4} the result is 1.
    // With no entries the column stays 0.
    for (const auto& [column, count] : start_columns_)
      if (count > most) {
        most = count;
        survey_.usual_start_column = column;
      }
    return survey_;
  }

 private:
  void Line(std::string_view text) {
    ++survey_.lines;
    // The kinds are bits, so each marker is tested on its own and one line can raise more than one
    // counter.
    const std::uint8_t kinds = KindsOf(text);
    const bool start = kinds & kStartLine;
    survey_.starts += start;
    survey_.results += (kinds & kRedMarker) != 0;
    survey_.scores += (kinds & kScoreMarker) != 0;
    survey_.shutdowns += (kinds & kShutdownLine) != 0;
    if (!start) {
      // Only the first "InitGame" in the line is looked at. Columns count from 1: behind a
      // 9-character clock the word is found at 9 and recorded as column 10.
      const size_t at = text.find("InitGame");
      if (at != std::string_view::npos) {
        ++survey_.starts_elsewhere;
        ++start_columns_[at + 1];
      }
    }
    // Advance changes state_ in place, so a game given up at this line has to be taken from
    // step.dropped; state_ has already moved on.
    const GameStep step = Advance(state_, kinds);
    if (step.broken_off) Stopped(step.dropped);
  }

  // A game went no further than `game`.
  void Stopped(const GameState& game) {
    // A game has one phase, so at most one of the three counters goes up, and their sum is the
    // number of games that stopped short. NoGameReasons relies on that sum.
    if (game.phase == GameState::kStarted) ++survey_.games_without_result;
    if (game.phase == GameState::kResult) ++survey_.games_without_score;
    if (game.phase == GameState::kScore) ++survey_.games_without_shutdown;
  }

  LineBuilder lines_;
  LogSurvey survey_;
  GameState state_;
  // How many misplaced "InitGame" words were found at each column, counted from 1; Finish picks
  // the most frequent one.
  std::map<size_t, std::uintmax_t> start_columns_;
};

// A game count for the messages: "1 game", "14 games".
std::string Games(std::uintmax_t count) {
  return Counted(static_cast<double>(count), "game", "games");
}

// Why the score lines without a team got none, with how many lines for
// each reason when there is more than one.
std::string NoTeamReasons(const PlayerDatabase& database, TeamRule rule) {
  struct Reason {
    TeamMiss miss;
    const char* text;
  };
  const char* cut_advice = rule == TeamRule::kModel
                               ? ": the name is too long; zelstat --init --teams=userinfo takes "
                                 "the team from the t\\ field near the line's start"
                               : ": the name is too long";
  // The two joined texts are named variables because the table below keeps bare pointers into
  // them; temporaries would be gone before the text is put together.
  const std::string model_cut =
      std::string("the team model lies beyond the 75 characters kept of the line") + cut_advice;
  const std::string field_cut =
      std::string("the t\\ team field lies beyond the 75 characters kept of the line") + cut_advice;
  const Reason reasons[] = {
      {TeamMiss::kNoModel, "no multi/ or multi_ model in the userinfo"},
      {TeamMiss::kNoModelButTeamField,
       "no multi/ or multi_ model in the userinfo, which names the team in its t\\ field: "
       "zelstat --init --teams=userinfo takes it from there (README: Teams)"},
      {TeamMiss::kModelCut, model_cut.c_str()},
      {TeamMiss::kNoTeamField, "no t\\ team field in the userinfo"},
      {TeamMiss::kTeamFieldCut, field_cut.c_str()},
      {TeamMiss::kOtherTeamValue,
       "a t\\ team field other than 1 (red, Axis) or 2 (blue, Allies): "
       "a spectator"},
      {TeamMiss::kNoUserinfo, "no userinfo line for the player's slot in the game"},
  };
  std::vector<std::pair<std::uint64_t, const char*>> found;
  for (const Reason& reason : reasons) {
    const std::uint64_t games = database.games_without_team(reason.miss);
    if (games > 0) found.push_back({games, reason.text});
  }
  // A single reason needs no number, since the caller's sentence already gives the total. With
  // two, the result has the form "3: first reason; 2: second reason", in the order of the table.
  if (found.size() == 1) return found[0].second;
  std::string text;
  for (const auto& [games, why] : found)
    text += (text.empty() ? "" : "; ") + Count(static_cast<double>(games)) + ": " + why;
  return text;
}

}  // namespace

std::string TeamRuleSummary(TeamRule rule) {
  return rule == TeamRule::kUserinfo
             ? "teams from the userinfo's t\\ field (2 blue: Allies, 1 red: Axis), as ZELCONF.DAT "
               "says"
             : "teams from the player models (multi/ Allies, multi_ Axis), zelstat's default";
}

std::string ShownPath(const fs::path& dir) {
  std::error_code error;
  fs::path path = fs::absolute(dir, error);
  if (error) path = dir;
  path = path.lexically_normal();
  // A path such as "data/" keeps its separator through lexically_normal and then has an empty file
  // name; parent_path drops it. The root has no relative part and is left alone, so "/" stays "/".
  if (path.has_relative_path() && path.filename().empty()) path = path.parent_path();
  return path.string();
}

std::string ErrorAdvice(const RunFailure& error, const fs::path& dir) {
  // A failure that says more than its code says it all.
  if (!error.screen_lines().empty()) return "";
  const std::string& file = error.where();
  const std::string upper = UpperCase(file);
  // The advice joins the name to dir, so it is given only for a bare file name. A name with a
  // separator, or none, gets nothing.
  if (file.empty() || file.find_first_of("/\\") != std::string::npos) return "";
  if (error.code() == kInputPastEnd) {
    if (upper == kGameTotalsFile) return ": " + GameTotalsAdvice(dir / file);
    if (upper == kHeaderTemplate || upper == kFooterTemplate)
      return ": the template ends in blanks after its last line end; end it with a line end "
             "(CR LF)";
    if (IsRecordFileName(upper)) {
      const std::optional<std::string> bytes = ReadQuietly(dir / file);
      // LF without any CR means the record may be whole but is read as one line, so converting it
      // is enough. Otherwise, also when the file cannot be read, the advice is the backup.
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

void ExplainMissingFiles(const Folder& folder, std::ostream& notes) {
  const std::string shown = ShownPath(folder.dir());
  // GAME.DAT must stay last: further down it is removed from the starters by its position.
  const char* const required[] = {kServerLog, kHeaderTemplate, kFooterTemplate, kGameTotalsFile};
  std::vector<std::string> missing, starters;
  for (const char* name : required) {
    if (folder.Exists(name)) continue;
    missing.push_back(name);
    // The log comes from the server and cannot be created by --init, so it is listed as missing
    // but never offered as a starter.
    if (name != kServerLog) starters.push_back(name);
  }
  const std::optional<fs::path> dangling = DanglingLogLink(folder);
  if (dangling) missing.insert(missing.begin(), kServerLog);
  if (missing.empty()) return;
  notes << kPrefix << "looked for ZEL.LOG, ZELHEAD.DAT, ZELFOOT.DAT and GAME.DAT (names in any "
        << "letter case) in " << shown << ": " << Listed(missing)
        << (missing.size() == 1 ? " is" : " are") << " missing\n";
  if (dangling)
    notes << kPrefix << folder.Spelling(kServerLog) << " is a link to " << dangling->string()
          << ", which is not there: a log that was rotated away and that the server has not "
             "written anew yet looks like this; run zelstat again once the server writes its "
             "log\n";
  else if (!folder.Exists(kServerLog))
    notes << kPrefix << "copy the server's log into " << shown << " as ZEL.LOG\n";
  if (starters.empty()) return;
  std::vector<std::string> records;
  for (const std::string& name : folder.Listing())
    if (IsRecordFileName(name)) records.push_back(name);
  // Player records without GAME.DAT mean that a database was there before. Offering --init for it
  // would start the count from nothing beside the old records.
  if (!folder.Exists(kGameTotalsFile) && !records.empty()) {
    notes << kPrefix << "GAME.DAT is missing beside "
          << Counted(static_cast<double>(records.size()), "player record", "player records")
          << ": put it back from a backup (an empty database would write its new players over "
             "them)\n";
    // GAME.DAT is missing here, so it is the last starter. If ZELHEAD.DAT is missing too,
    // {ZELHEAD.DAT, GAME.DAT} shrinks to the template, which --init may still write; if nothing is
    // left, the backup advice stands alone.
    starters.erase(starters.end() - 1);
    if (starters.empty()) return;
  }
  notes << kPrefix << "zelstat --init " << ShellWord(shown) << " writes the missing "
        << Listed(starters) << " (it never writes over a file that is there)\n";
}

LogSurvey SurveyLog(std::string_view bytes) {
  LogSurveyor surveyor;
  surveyor.Feed(bytes.data(), bytes.size());
  return surveyor.Finish();
}

// Meant for a survey in which no game completed; the survey does not record completed games, so
// the caller has to know. The early returns go from an empty log to one without starts, and each
// later test builds on the earlier ones having failed.
std::vector<std::string> NoGameReasons(const LogSurvey& survey) {
  std::vector<std::string> reasons;
  if (survey.bytes == 0) return {"ZEL.LOG is empty"};
  if (survey.lines == 0)
    return {"ZEL.LOG holds no line of 6 characters or more that ends in a line end (LF)"};
  if (survey.starts == 0) {
    if (survey.starts_elsewhere == 0)
      return {
          "the log has no InitGame line: no game started in it (is it the server's game "
          "log?)"};
    // starts_elsewhere is above 0 here, so Finish has set a column of at least 1 and the
    // subtraction cannot wrap. Column 1 gives a clock of 0 characters, column 10 one of 9.
    const size_t clock = survey.usual_start_column - 1;
    return {
        "the log has " +
        Counted(static_cast<double>(survey.starts_elsewhere), "InitGame line", "InitGame lines") +
        ", none at column 8: this log's lines start " +
        (clock == 0 ? std::string("with the event, with no clock in front")
                    : "with a " + std::to_string(clock) + "-character clock") +
        "; zelstat reads the server's game log, whose lines start with a 7-character game "
        "clock such as '  0:00 '"};
  }
  const std::uintmax_t opened =
      survey.games_without_result + survey.games_without_score + survey.games_without_shutdown;
  reasons.push_back(Games(opened) + " started, but none completed");
  if (survey.games_without_result > 0)
    reasons.push_back(Games(survey.games_without_result) +
                      " ended without a `red:` team result line" +
                      (survey.results == 0 ? " (the log has none at column 8)" : ""));
  if (survey.games_without_score > 0)
    reasons.push_back(Games(survey.games_without_score) +
                      " had a team result line but no `score:` line after it");
  if (survey.games_without_shutdown > 0)
    reasons.push_back(Games(survey.games_without_shutdown) +
                      " had score lines but no `Shutdown` line after them");
  if (survey.log_ends_inside_game)
    reasons.push_back("the log ends inside a game; data.tmp keeps its lines");
  return reasons;
}

void ExplainNoCompletedGame(const Folder& folder, std::ostream& notes) {
  if (!folder.Exists(kServerLog)) return;
  std::ifstream in(folder.dir() / folder.Spelling(kServerLog), std::ios::binary);
  if (!in) return;
  constexpr size_t kBlock = size_t{1} << 20;
  // The log is read in blocks of 1 MiB into one heap buffer, so memory use does not grow with the
  // size of the log.
  std::unique_ptr<char[]> block(new char[kBlock]);
  LogSurveyor surveyor;
  while (in) {
    in.read(block.get(), kBlock);
    // The last read usually comes up short and puts the stream into a failed state, yet its bytes
    // are in the buffer. The count must therefore decide whether to feed them, not the stream's
    // state.
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    surveyor.Feed(block.get(), static_cast<size_t>(got));
  }
  for (const std::string& reason : NoGameReasons(surveyor.Finish()))
    notes << kPrefix << "no game completed: " << reason << "\n";
}

std::vector<std::string> TemplateWarnings(std::string_view name, std::string_view bytes) {
  std::vector<std::string> warnings;
  const std::string file(name);
  const size_t z = bytes.find('\x1a');
  if (z != std::string_view::npos) {
    const size_t line = 1 + static_cast<size_t>(std::count(bytes.begin(), bytes.begin() + z, '\n'));
    warnings.push_back(file + " holds a Ctrl-Z (byte 26) on line " + std::to_string(line) +
                       ", where zelstat stops reading it");
    bytes = bytes.substr(0, z);
  }
  if (bytes.find('\r') == std::string_view::npos && bytes.find('\n') != std::string_view::npos) {
    warnings.push_back(file +
                       " has LF line ends without CR, so its lines reach the page joined into "
                       "one: save it with CR LF line ends");
    // The item scan below ends items at a CR, so without one its findings about commas and quotes
    // would say little; the line ends have to be put right first.
    return warnings;
  }
  // Follows text-item reading: an item begins after blanks; one that begins
  // with a double quote runs to the next one; any other ends at a comma or a
  // CR.
  std::vector<size_t> comma_lines, quote_lines;
  // Lines are visited in rising order, so comparing with the last entry is enough to list a line
  // once, however many commas it has.
  auto note = [](std::vector<size_t>& lines, size_t line) {
    if (lines.empty() || lines.back() != line) lines.push_back(line);
  };
  size_t line = 1, pos = 0;
  // Advances one byte and keeps the line number right. It needs pos to be inside bytes; places
  // that skip a byte known not to be LF raise pos directly.
  auto step = [&] {
    if (bytes[pos] == '\n') ++line;
    ++pos;
  };
  while (pos < bytes.size()) {
    while (pos < bytes.size() && bytes[pos] == ' ') ++pos;
    if (pos >= bytes.size()) break;
    if (bytes[pos] == '"') {
      // The line is noted at the opening quote, because the quoted text may run over several lines
      // before it closes. Commas inside it split nothing and are not noted.
      note(quote_lines, line);
      ++pos;
      while (pos < bytes.size() && bytes[pos] != '"') step();
      if (pos < bytes.size()) ++pos;
      while (pos < bytes.size() && bytes[pos] == ' ') ++pos;
      if (pos < bytes.size() && bytes[pos] == ',') {
        note(comma_lines, line);
        ++pos;
      }
      continue;
    }
    while (pos < bytes.size() && bytes[pos] != ',' && bytes[pos] != '\r') step();
    if (pos >= bytes.size()) break;
    // The item ended at a comma or a CR, and only the comma is worth a warning. The delimiter is
    // then skipped, and an LF right behind it goes through step so that the line is counted.
    if (bytes[pos] == ',') note(comma_lines, line);
    ++pos;
    if (pos < bytes.size() && bytes[pos] == '\n') step();
  }
  if (!comma_lines.empty())
    warnings.push_back(file + " " + LineList(comma_lines) +
                       (comma_lines.size() == 1 ? " holds" : " hold") +
                       " a comma, which splits the line on the page and is lost: write &#44; "
                       "instead, or move CSS and scripts into files of their own");
  if (!quote_lines.empty())
    warnings.push_back(file + " " + LineList(quote_lines) +
                       (quote_lines.size() == 1 ? " begins" : " begin") +
                       " with a double quote, which is lost with the next one, and the text "
                       "between them becomes one page line: start the line with something "
                       "else");
  return warnings;
}

void ReportFinishedRun(const Folder& folder, const PlayerDatabase& database, float games,
                       std::ostream& notes, TeamRule team_rule) {
  for (const char* name : {kHeaderTemplate, kFooterTemplate}) {
    if (!folder.Exists(name)) continue;
    const std::optional<std::string> bytes = ReadQuietly(folder.dir() / folder.Spelling(name));
    if (!bytes) continue;
    for (const std::string& warning : TemplateWarnings(folder.Spelling(name), *bytes))
      notes << kPrefix << "warning: " << warning << "\n";
  }
  // The count reads "all 12 score lines" when none of several got a team, "3 of 12 score lines"
  // when some did not, and "1 of 1 score line" for a single one, where "all" would read badly.
  if (database.players_without_team() > 0)
    notes << kPrefix
          << Counted(static_cast<double>(database.players_without_team()), "player", "players")
          << " got no team in "
          << (database.games_without_team() == database.player_games() &&
                      database.player_games() > 1
                  ? "all "
                  : Count(static_cast<double>(database.games_without_team())) + " of ")
          << Counted(static_cast<double>(database.player_games()), "score line", "score lines")
          << " (" << NoTeamReasons(database, team_rule)
          << "): those games are neither won nor lost, and nobody is listed before his games won "
             "or lost reach 10\n";
  const GameTotals& totals = database.totals();
  // Players added is the total now less the total at the start: 40 now and 37 then give "3 players
  // added, 40 in the database".
  notes << kPrefix << "counted " << Counted(games, "game", "games") << "; "
        << Counted(static_cast<double>(totals.players) - database.players_at_start(),
                   "player added", "players added")
        << ", " << Count(totals.players) << " in the database\n";
  notes << kPrefix << TeamRuleSummary(team_rule) << "\n";
  notes << kPrefix << "pages written: "
        << (fs::path(ShownPath(folder.dir())) / folder.Spelling(kGamesPage)).string() << " and "
        << folder.Spelling(kWinsPage) << "\n";
}

// Each kind of uncounted game gives one item and kinds with no game are left out, so the line
// could read "not counted: 2 games broken off by a new start line and 1 game still open at the end
// of the log", followed by its note.
void ReportUncountedGames(const UncountedGames& games, std::ostream& notes) {
  if (!games.any()) return;
  std::vector<std::string> reasons;
  if (games.broken_off > 0)
    reasons.push_back(Games(games.broken_off) + " broken off by a new start line");
  if (games.shut_down > 0)
    reasons.push_back(Games(games.shut_down) +
                      " shut down without a team result line or without a score line after it");
  if (games.open_at_end > 0)
    reasons.push_back(Games(games.open_at_end) +
                      " still open at the end of the log (a later run counts it once it "
                      "completes)");
  notes << kPrefix << "not counted: " << Listed(reasons) << "\n";
}

bool DatabaseCountsGames(const Folder& folder) {
  if (!folder.Exists(kGameTotalsFile)) return false;
  const std::optional<std::string> bytes =
      ReadQuietly(folder.dir() / folder.Spelling(kGameTotalsFile));
  if (!bytes) return false;
  // Only a GAME.DAT of its four lines is read.
  size_t lines = 0;
  // The step of 2 passes over the CR LF just found. Four of them are required, so the search for
  // the first one below cannot fail.
  for (size_t at = bytes->find(kLineEnd); at != std::string::npos;
       at = bytes->find(kLineEnd, at + 2))
    ++lines;
  if (lines < 4) return false;
  const size_t first = bytes->find(kLineEnd);
  const std::string_view games = std::string_view(*bytes).substr(first + 2);
  // A digit other than 0 before anything that cannot be in a number.
  for (const char c : games) {
    // The scan starts at the second line and stops at its CR, which is not among the allowed
    // characters, so later lines are never looked at. " 12" gives true at the 1, " 0" gives false
    // at the CR, and "-3" gives false at the minus sign.
    if (c >= '1' && c <= '9') return true;
    if (c != ' ' && c != '0' && c != '.' && c != '+') return false;
  }
  return false;
}

std::optional<fs::path> DanglingLogLink(const Folder& folder) {
  const fs::path link = folder.dir() / folder.Spelling(kServerLog);
  std::error_code error;
  if (!fs::is_symlink(link, error)) return std::nullopt;
  // exists follows the link, unlike is_symlink above. A missing target is no error to it, so an
  // error means the target could not be examined, and the link is then not reported as dangling.
  if (fs::exists(link, error) || error) return std::nullopt;
  fs::path target = fs::read_symlink(link, error);
  if (error) return std::nullopt;
  // The target is returned as the link stores it, so it may be relative to the link's own
  // directory.
  return target;
}

}  // namespace zelstat
