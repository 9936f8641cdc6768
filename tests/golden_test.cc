// The golden cases of tests/golden: each folder is one run of the program in
// a server directory (input/ before, expected/ after, the screen and the exit
// status). One parameterised test walks the folders found at run time, so a
// new case is a new folder. The comparison rules are those of
// tests/golden/README.md.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/folder.h"
#include "base/server_files.h"
#include "program_run.h"
#include "server_fixture.h"
#include "visible.h"

namespace zelstat_test {
namespace {

const fs::path kGoldenDir = fs::path(ZELSTAT_SOURCE_DIR) / "tests" / "golden";

std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  if (fs::is_directory(kGoldenDir))
    for (const auto& entry : fs::directory_iterator(kGoldenDir))
      if (entry.is_directory()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every update stamp (yyyy-mm-dd hh:mm:ss) replaced by one placeholder.
std::string WithoutStamps(const std::string& page) {
  constexpr char kShape[] = "dddd-dd-dd dd:dd:dd";
  constexpr size_t kLength = sizeof kShape - 1;
  auto stamp_at = [&](size_t at) {
    for (size_t i = 0; i < kLength; ++i) {
      const unsigned char c = static_cast<unsigned char>(page[at + i]);
      if (kShape[i] == 'd' ? !std::isdigit(c) : c != kShape[i]) return false;
    }
    return true;
  };
  std::string out;
  size_t at = 0;
  while (at < page.size()) {
    if (at + kLength <= page.size() && stamp_at(at)) {
      out += "<stamp>";
      at += kLength;
    } else {
      out += page[at++];
    }
  }
  return out;
}

// Where two byte strings first differ, with a little of each side there.
std::string Difference(const std::string& expected, const std::string& actual) {
  const auto mismatch =
      std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
  const size_t at = static_cast<size_t>(mismatch.first - expected.begin());
  const size_t from = at < 20 ? 0 : at - 20;
  return "sizes " + std::to_string(expected.size()) + " expected, " +
         std::to_string(actual.size()) + " actual; first difference at byte " + std::to_string(at) +
         ": expected \"" + Visible(expected.substr(from, 60)) + "\", actual \"" +
         Visible(actual.substr(from, 60)) + "\"";
}

// The entries of a directory by their upper-case name.
std::map<std::string, std::string> ByUpperName(const fs::path& dir) {
  std::map<std::string, std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    names[zelstat::UpperCase(name)] = name;
  }
  return names;
}

class GoldenTest : public testing::TestWithParam<std::string> {};

TEST_P(GoldenTest, RunMatchesCase) {
  const std::string name = GetParam();
  const fs::path folder = kGoldenDir / name;
  ScratchDir dir;
  dir.CopyIn(folder / "input");
  const ProgramRun run = RunProgram(dir);

  // The screen: row 1 only by its start when it is the title, the rest equal.
  const std::vector<std::string> expected_rows = Lines(ReadBytes(folder / "expected.screen"));
  const std::vector<std::string> rows = Lines(run.screen);
  EXPECT_EQ(rows.size(), expected_rows.size()) << "case " << name << ": rows of the screen\n"
                                               << run.screen;
  for (size_t i = 0; i < std::min(rows.size(), expected_rows.size()); ++i) {
    if (i == 0 && expected_rows[0].rfind(kTitleStart, 0) == 0) {
      EXPECT_EQ(rows[0].substr(0, sizeof kTitleStart - 1), kTitleStart)
          << "case " << name << ": screen row 1";
    } else {
      EXPECT_EQ(rows[i], expected_rows[i]) << "case " << name << ": screen row " << i + 1;
    }
  }

  EXPECT_EQ(run.status, std::stoi(ReadBytes(folder / "expected.status")))
      << "case " << name << ": exit status";

  // The directory: exactly the files of expected/, by name without regard to
  // letter case, with their bytes.
  const std::map<std::string, std::string> expected_files = ByUpperName(folder / "expected");
  std::map<std::string, std::string> files = ByUpperName(dir.run());
  // A run that committed leaves its position record too: it must name the
  // GAME.DAT written and a part of the log the run read.
  const std::string position_name = zelstat::UpperCase(zelstat::kPositionFile);
  if (expected_files.count(position_name) == 0 && files.count(position_name) != 0) {
    EXPECT_EQ(run.status, 0) << "case " << name << ": a failed run left a position record";
    EXPECT_EQ(PositionFault(dir.run()), "") << "case " << name << ": the position record";
    files.erase(position_name);
  }
  for (const auto& [upper, file] : files)
    EXPECT_TRUE(expected_files.count(upper) != 0)
        << "case " << name << ": file " << file << " is left but not expected";
  for (const auto& [upper, expected_file] : expected_files) {
    const auto found = files.find(upper);
    if (found == files.end()) {
      ADD_FAILURE() << "case " << name << ": file " << expected_file << " is missing";
      continue;
    }
    std::string expected = ReadBytes(folder / "expected" / expected_file);
    std::string actual = ReadBytes(dir.run() / found->second);
    if (upper == "ZELSTAT.HTM" || upper == "ZELSTAT2.HTM") {
      expected = WithoutStamps(expected);
      actual = WithoutStamps(actual);
    }
    EXPECT_TRUE(actual == expected) << "case " << name << ": file " << found->second
                                    << " differs: " << Difference(expected, actual);
  }

  // An error code on the screen comes with its message on standard error.
  const std::string last = expected_rows.empty() ? "" : expected_rows.back();
  if (last.rfind("Error ", 0) == 0) {
    const std::string wanted =
        std::string("zelstat: ") + zelstat::ErrorMessage(std::stoi(last.substr(6))) + " (";
    bool found = false;
    for (const std::string& line : Lines(run.errors)) found = found || line.rfind(wanted, 0) == 0;
    EXPECT_TRUE(found) << "case " << name << ": standard error lacks a line starting \"" << wanted
                       << "\"; it holds:\n"
                       << run.errors;
  }

  // A run that wrote the pages leaves a database that holds together.
  const bool wrote_pages =
      !rows.empty() && rows.back() == "Done." &&
      std::find(rows.begin(), rows.end(),
                "Generating Statistics web page, sorting on Winning Team.") != rows.end();
  if (wrote_pages) {
    EXPECT_EQ(DatabaseFault(dir.run()), "") << "case " << name << ": database files";
  }
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenTest, testing::ValuesIn(CaseNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace zelstat_test
