// The checks a test makes of a server directory after a run: that the
// database holds together (as bloaty's CheckConsistency does for its
// output) and that the position record names what is there.
#ifndef ZELSTAT_TESTS_DATABASE_CHECK_H_
#define ZELSTAT_TESTS_DATABASE_CHECK_H_

#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/folder.h"
#include "base/hash.h"
#include "base/server_files.h"
#include "scratch_dir.h"
#include "server/log_position.h"
#include "stats/record_file.h"
#include "visible.h"

namespace zelstat_test {

// The name of the entry of `dir` that `name` reaches without regard to
// letter case, or "" when there is none.
inline std::string EntryNamed(const fs::path& dir, std::string_view name) {
  const std::string wanted = zelstat::UpperCase(name);
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string found = entry.path().filename().string();
    if (zelstat::UpperCase(found) == wanted) return found;
  }
  return "";
}

// The record number of a player record file name ("17.DAT" gives 17), or 0
// for any other name.
inline long RecordNumber(const std::string& name) {
  if (!zelstat::IsRecordFileName(name) || name.size() > 13) return 0;
  return std::stol(name.substr(0, name.find('.')));
}

// The files a commit writes besides the pages: the records, GAME.DAT and
// the position record.
inline bool IsDatabaseFile(const std::string& name) {
  const std::string upper = zelstat::UpperCase(name);
  return RecordNumber(name) > 0 || upper == "GAME.DAT" || upper == "ZELPOS.DAT";
}

inline bool IsPage(const std::string& name) {
  const std::string upper = zelstat::UpperCase(name);
  return upper == "ZELSTAT.HTM" || upper == "ZELSTAT2.HTM";
}

inline bool IsHidden(const std::string& name) {
  return name.compare(0, zelstat::kHiddenPrefix.size(), zelstat::kHiddenPrefix) == 0;
}

// The database files and the pages of `dir`, with their bytes: what a run
// commits, and a failed run must leave as it was.
inline std::map<std::string, std::string> DatabaseAndPages(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (IsDatabaseFile(name) || IsPage(name))
      files[name] = entry.is_regular_file() ? ReadBytes(entry.path()) : "<not a file>";
  }
  return files;
}

// The program's hidden files left in `dir`.
inline std::set<std::string> HiddenEntries(const fs::path& dir) {
  std::set<std::string> hidden;
  for (const auto& entry : fs::directory_iterator(dir))
    if (IsHidden(entry.path().filename().string())) hidden.insert(entry.path().filename().string());
  return hidden;
}

// What is wrong with the database of `dir`, or "" when it holds together:
// GAME.DAT reads as four totals whose players count is a whole number N, the
// player records are exactly 1.DAT to N.DAT (one file each), and each reads
// as the six lines of a record. With `only_beside`, the directory holds
// nothing but the database and those names. The names the records hold go
// to `names`, in record order, when it is given.
inline std::string DatabaseFault(const fs::path& dir,
                                 const std::set<std::string>* only_beside = nullptr,
                                 std::vector<std::string>* names = nullptr) {
  try {
    const zelstat::Folder folder(dir);
    const zelstat::GameTotals totals = zelstat::ReadGameTotals(folder);
    if (totals.players < 0 || std::floor(totals.players) != totals.players)
      return "GAME.DAT's players count " + std::to_string(totals.players) + " is not a count";
    const long count = static_cast<long>(totals.players);
    std::map<long, std::string> records;
    std::string fault;
    for (const std::string& name : folder.Listing()) {
      if (const long number = RecordNumber(name); number > 0) {
        if (!records.emplace(number, name).second) fault += " two files for record " + name + ";";
        if (number > count) fault += " " + name + " is beyond the players count;";
      } else if (only_beside != nullptr && zelstat::UpperCase(name) != "GAME.DAT" &&
                 only_beside->count(name) == 0) {
        fault += " \"" + Visible(name) + "\" is not a file of the database;";
      }
    }
    for (long n = 1; n <= count; ++n) {
      if (records.count(n) == 0) {
        fault += " " + std::to_string(n) + ".DAT is missing;";
        continue;
      }
      const zelstat::RecordLines lines = zelstat::ReadRecord(folder, records.at(n));
      if (names != nullptr) names->push_back(lines[0]);
    }
    if (!fault.empty())
      fault = "GAME.DAT counts " + std::to_string(count) + " players, but" + fault;
    return fault;
  } catch (const zelstat::RunError& error) {
    return std::string("the database does not read back: ") + error.what();
  }
}

// What is wrong with the position record ZELPOS.DAT of `dir`, or "" when it
// names the GAME.DAT there and a part of ZEL.LOG there (the log's first
// bytes, by their digest) that ends just after a line end.
inline std::string PositionFault(const fs::path& dir) {
  const std::string name = EntryNamed(dir, zelstat::kPositionFile);
  if (name.empty()) return "ZELPOS.DAT is missing";
  const std::optional<zelstat::LogPosition> position =
      zelstat::ParseLogPosition(ReadBytes(dir / name));
  if (!position) return "ZELPOS.DAT is not a position record";
  const std::string game = EntryNamed(dir, "GAME.DAT");
  if (game.empty() || zelstat::DigestOf(ReadBytes(dir / game)) != position->totals)
    return "ZELPOS.DAT does not name the GAME.DAT of the directory";
  const std::string log_name = EntryNamed(dir, "ZEL.LOG");
  const std::string log = log_name.empty() ? "" : ReadBytes(dir / log_name);
  const std::uintmax_t length = position->counted.length;
  if (length > log.size()) return "ZELPOS.DAT counts beyond the end of ZEL.LOG";
  if (zelstat::DigestOf(std::string_view(log).substr(0, length)) != position->counted.digest)
    return "ZELPOS.DAT does not name the first " + std::to_string(length) + " bytes of ZEL.LOG";
  if (length > 0 && log[length - 1] != '\n') return "ZELPOS.DAT counts to inside a line";
  return "";
}

}  // namespace zelstat_test

#endif  // ZELSTAT_TESTS_DATABASE_CHECK_H_
