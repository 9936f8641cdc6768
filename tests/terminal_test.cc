// The screen as an operator sees it: the program runs in a real 80x25
// terminal (a detached tmux pane), and the pane is read back with its colour
// sequences once the run has ended. Skipped where tmux is not installed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"

namespace zelstat_test {
namespace {

constexpr int kRows = 25;
// The pane is taller than the screen: the run's notes on standard error
// stand below the screen without scrolling it away.
constexpr int kPaneRows = kRows + 20;
constexpr int kColumns = 80;
constexpr int kDefaultColour = 39;      // the terminal's own foreground
constexpr int kDefaultBackground = 49;  // the terminal's own background
constexpr int kBlackBackground = 40;

// One cell read back from the pane: its byte, its foreground as an SGR
// colour code (93 for bright yellow, 39 for the default) and its background
// (40 for black, 49 for the default).
struct Cell {
  char byte;
  int colour;
  int background;
};
using Pane = std::vector<std::vector<Cell>>;

// Parses `tmux capture-pane -p -e` output: text with SGR sequences, one row
// per line. The state carries across rows.
Pane ParsePane(const std::string& capture) {
  Pane pane;
  int colour = kDefaultColour;
  int background = kDefaultBackground;
  for (const std::string& line : Lines(capture)) {
    std::vector<Cell> row;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '\x1b' || i + 1 >= line.size() || line[i + 1] != '[') {
        row.push_back(Cell{line[i], colour, background});
        continue;
      }
      size_t end = i + 2;
      while (end < line.size() && !(line[end] >= 0x40 && line[end] <= 0x7e)) ++end;
      if (end < line.size() && line[end] == 'm') {
        std::vector<int> codes;
        size_t at = i + 2;
        while (at <= end) {
          const size_t next = line.find_first_of(";m", at);
          const std::string part = line.substr(at, next - at);
          codes.push_back(part.empty() ? 0 : std::stoi(part));
          at = next + 1;
        }
        for (size_t k = 0; k < codes.size(); ++k) {
          const int code = codes[k];
          if (code == 0) {
            colour = kDefaultColour;
            background = kDefaultBackground;
          } else if (code == 39) {
            colour = kDefaultColour;
          } else if (code == 49) {
            background = kDefaultBackground;
          } else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97)) {
            colour = code;
          } else if ((code >= 40 && code <= 47) || (code >= 100 && code <= 107)) {
            background = code;
          } else if (code == 38 || code == 48) {
            // An extended colour: 38;5;n or 38;2;r;g;b, noted as 1000.
            (code == 38 ? colour : background) = 1000;
            k += (k + 1 < codes.size() && codes[k + 1] == 5) ? 2 : 4;
          }
        }
      }
      i = end;
    }
    pane.push_back(row);
  }
  return pane;
}

std::string RowText(const Pane& pane, size_t row) {
  if (row > pane.size()) return "";
  std::string text;
  for (const Cell& cell : pane[row - 1]) text += cell.byte;
  const size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

// A tmux server of its own (socket in the scratch directory), ended with the
// test.
class TmuxServer {
 public:
  explicit TmuxServer(const ScratchDir& dir)
      : tmux_("env -u TMUX tmux -S " + ShellQuoted((dir.root() / "tmux.sock").string()) + " -f " +
              ShellQuoted((dir.root() / "tmux.conf").string())) {
    WriteBytes(dir.root() / "tmux.conf", "set -g status off\n");
  }
  ~TmuxServer() { std::system((tmux_ + " kill-server >/dev/null 2>&1").c_str()); }
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  int Command(const std::string& arguments) const {
    return std::system((tmux_ + " " + arguments).c_str());
  }

 private:
  std::string tmux_;
};

TEST(TerminalTest, FinalScreenHasTheRowsAndColoursOfARun) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "tmux is not installed (Debian package tmux)";

  const fs::path golden = fs::path(ZELSTAT_SOURCE_DIR) / "tests" / "golden" / "03-database";
  const std::vector<std::string> expected = Lines(ReadBytes(golden / "expected.screen"));
  ASSERT_GE(expected.size(), 12u);

  struct Case {
    const char* name;
    const char* environment;
    bool colour;
  };
  const Case cases[] = {
      {"colour", "env -u NO_COLOR", true},
      {"NO_COLOR=1", "env NO_COLOR=1", false},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.CopyIn(golden / "input");
    TmuxServer tmux(dir);
    const fs::path status = dir.root() / "status";
    // The pane stays open after the run (the sleep) so it can be read back;
    // the exit status arrives in a file once the program has ended.
    const std::string program = "cd " + ShellQuoted(dir.run().string()) + " && " + c.environment +
                                " " + ShellQuoted(ZELSTAT_BINARY) + "; echo $? >" +
                                ShellQuoted(status.string() + ".part") + " && mv " +
                                ShellQuoted(status.string() + ".part") + " " +
                                ShellQuoted(status.string()) + "; sleep 120";
    ASSERT_EQ(tmux.Command("new-session -d -x " + std::to_string(kColumns) + " -y " +
                           std::to_string(kPaneRows) + " -s zelstat " + ShellQuoted(program)),
              0)
        << "case " << c.name << ": tmux did not start";

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(status) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(status)) << "case " << c.name << ": the run did not end";
    EXPECT_EQ(std::stoi(ReadBytes(status)), 0) << "case " << c.name << ": exit status";

    // The terminal may still be taking in the last bytes of the program.
    const fs::path capture_file = dir.root() / "pane";
    std::string capture;
    for (int attempt = 0; attempt < 50; ++attempt) {
      ASSERT_EQ(
          tmux.Command("capture-pane -p -e -t zelstat >" + ShellQuoted(capture_file.string())), 0)
          << "case " << c.name;
      capture = ReadBytes(capture_file);
      if (capture.find(expected.back()) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    const Pane pane = ParsePane(capture);
    EXPECT_EQ(pane.size(), static_cast<size_t>(kPaneRows)) << "case " << c.name << "\n" << capture;
    EXPECT_EQ(RowText(pane, 1).rfind("ZELSTAT v1.02", 0), 0u) << "case " << c.name << ": row 1\n"
                                                              << capture;
    for (size_t row = 2; row <= expected.size(); ++row)
      EXPECT_EQ(RowText(pane, row), expected[row - 1]) << "case " << c.name << ": row " << row;
    // Below the screen, the run's notes from standard error (they wrap at
    // the pane's width), in the terminal's own colours.
    std::string notes;
    for (size_t row = expected.size() + 1; row <= static_cast<size_t>(kPaneRows); ++row) {
      notes += RowText(pane, row);
      if (row > pane.size()) continue;
      for (const Cell& cell : pane[row - 1]) {
        if (cell.byte == ' ') continue;
        EXPECT_TRUE(cell.colour == kDefaultColour && cell.background == kDefaultBackground)
            << "case " << c.name << ": row " << row << " '" << cell.byte << "'";
      }
    }
    EXPECT_EQ(notes.rfind("zelstat: ", 0), 0u) << "case " << c.name << "\n" << capture;
    EXPECT_NE(notes.find("zelstat: pages written: "), std::string::npos)
        << "case " << c.name << "\n"
        << capture;

    if (!c.colour) {
      EXPECT_EQ(capture.find('\x1b'), std::string::npos)
          << "case " << c.name << ": colour sequences in the pane";
      continue;
    }
    // Every letter of the run stands on black, so that bright white is
    // readable on a terminal with a light theme too.
    const int letters[3] = {93, 92, 95};  // Z yellow, E light green, L light magenta
    for (size_t column = 1; column <= 3; ++column) {
      ASSERT_GE(pane[0].size(), column) << "case " << c.name;
      EXPECT_EQ(pane[0][column - 1].colour, letters[column - 1])
          << "case " << c.name << ": row 1, column " << column;
      EXPECT_EQ(pane[0][column - 1].background, kBlackBackground)
          << "case " << c.name << ": row 1, column " << column;
    }
    for (size_t row = 1; row <= expected.size(); ++row) {
      const std::vector<Cell>& cells = pane[row - 1];
      for (size_t column = row == 1 ? 4 : 1; column <= cells.size(); ++column) {
        if (cells[column - 1].byte == ' ') continue;
        EXPECT_EQ(cells[column - 1].colour, 97)
            << "case " << c.name << ": row " << row << ", column " << column << " '"
            << cells[column - 1].byte << "'";
        EXPECT_EQ(cells[column - 1].background, kBlackBackground)
            << "case " << c.name << ": row " << row << ", column " << column << " '"
            << cells[column - 1].byte << "'";
      }
    }
  }
}

// A run that an error ends on a terminal: the error line of standard error,
// with its advice, stands below the screen, not under the final drawing.
TEST(TerminalTest, ErrorLineStandsBelowTheScreen) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "tmux is not installed (Debian package tmux)";
  ScratchDir dir;
  dir.CopyIn(fs::path(ZELSTAT_SOURCE_DIR) / "tests" / "golden" / "03-database" / "input");
  WriteBytes(dir.run() / "GAME.DAT", "");
  TmuxServer tmux(dir);
  const fs::path status = dir.root() / "status";
  const std::string program = "cd " + ShellQuoted(dir.run().string()) + " && " +
                              ShellQuoted(ZELSTAT_BINARY) + "; echo $? >" +
                              ShellQuoted(status.string()) + "; sleep 120";
  ASSERT_EQ(tmux.Command("new-session -d -x " + std::to_string(kColumns) + " -y " +
                         std::to_string(kRows) + " -s zelstat " + ShellQuoted(program)),
            0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(fs::exists(status) && !ReadBytes(status).empty()) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(status)) << "the run did not end";
  const fs::path capture_file = dir.root() / "pane";
  std::string text;
  for (int attempt = 0; attempt < 50; ++attempt) {
    ASSERT_EQ(tmux.Command("capture-pane -p -J -t zelstat >" + ShellQuoted(capture_file.string())),
              0);
    text = ReadBytes(capture_file);
    if (text.find("GAME.DAT is empty") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::vector<std::string> rows = Lines(text);
  for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
  ASSERT_GE(rows.size(), 6u) << text;
  EXPECT_EQ(rows[4], "Error 62") << text;
  EXPECT_EQ(rows[5].rfind("zelstat: Input past end of file (GAME.DAT): GAME.DAT is empty; ", 0), 0u)
      << text;
}

// A terminal that says it takes no escape sequences (TERM=dumb: an editor's
// shell buffer, a serial console) gets the final screen as plain text, as a
// pipe does; another terminal gets the drawn screen. The terminal is the
// pseudo-terminal of script(1).
TEST(TerminalTest, DumbTerminalGetsThePlainScreen) {
  if (std::system("command -v script >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "script is not installed (Debian package bsdutils)";
  for (const char* term : {"dumb", "xterm"}) {
    ScratchDir dir;
    dir.CopyIn(fs::path(ZELSTAT_SOURCE_DIR) / "examples" / "server");
    const fs::path out = dir.root() / "typescript";
    const std::string command = "cd " + ShellQuoted(dir.run().string()) + " && TERM=" + term +
                                " script -qec " + ShellQuoted(ZELSTAT_BINARY) +
                                " /dev/null </dev/null >" + ShellQuoted(out.string()) + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << term;
    const std::string text = ReadBytes(out);
    EXPECT_NE(text.find("Done."), std::string::npos) << term << "\n" << text;
    if (std::string(term) == "dumb")
      EXPECT_EQ(text.find('\x1b'), std::string::npos) << "TERM=dumb got escapes:\n" << text;
    else
      EXPECT_NE(text.find('\x1b'), std::string::npos) << "TERM=xterm got no escapes";
  }
}

}  // namespace
}  // namespace zelstat_test
