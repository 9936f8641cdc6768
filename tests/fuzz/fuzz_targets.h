// The fuzz targets: each takes arbitrary bytes, drives one part of the
// program with them and checks what must hold whatever the bytes are. A
// RunError is an expected end (the program's error trap would show it); a
// broken property throws a Finding; a crash, a sanitizer report or any other
// exception is a finding too.
//
// The same code runs under libFuzzer (tests/fuzz/fuzzer.cc, one fuzzer per
// target) and in the normal test program, which replays the seed corpus and
// the saved regression inputs (tests/fuzz_regression_test.cc).
//
// Where the program follows a rule simple enough to restate, the target
// compares it with a plain restatement here (item reading, line building,
// capture, header tokens). POSIX only: the targets that touch files work in
// a private temporary directory.
#ifndef ZELSTAT_TESTS_FUZZ_FUZZ_TARGETS_H_
#define ZELSTAT_TESTS_FUZZ_FUZZ_TARGETS_H_

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/commit.h"
#include "base/error.h"
#include "base/file_io.h"
#include "base/folder.h"
#include "database_check.h"
#include "extract/line_builder.h"
#include "extract/stored_line_form.h"
#include "pages/page_template.h"
#include "position_record.h"
#include "reference_capture.h"
#include "run/run.h"
#include "score_line.h"
#include "server/item_reader.h"
#include "server/log_position.h"
#include "server/number_text.h"
#include "stats/game_analysis.h"
#include "stats/player_database.h"
#include "stats/record_file.h"
#include "stats/record_index.h"
#include "visible.h"

namespace zelstat_fuzz {

namespace fs = std::filesystem;

// A property the program broke for the input at hand.
class Finding : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

using zelstat_test::Visible;

inline void Check(bool holds, const std::string& what) {
  if (!holds) throw Finding(what);
}

inline void CheckSame(std::string_view expected, std::string_view actual, const std::string& what) {
  if (expected != actual)
    throw Finding(what + ": expected \"" + Visible(expected) + "\", got \"" + Visible(actual) +
                  "\"");
}

// ---------------------------------------------------------------------------
// Files.

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The process's private directory: outer/work, made once, removed at exit.
// Work() empties the work directory for the next input; the outer one must
// never hold anything but it.
class Scratch {
 public:
  static Scratch& Get() {
    static Scratch scratch;
    return scratch;
  }
  const fs::path& outer() const { return outer_; }
  const fs::path& Work() {
    std::error_code ignored;
    fs::remove_all(work_, ignored);
    fs::create_directory(work_);
    return work_;
  }
  // Names in the outer directory other than the work directory.
  std::set<std::string> Strays() const {
    std::set<std::string> strays;
    for (const auto& entry : fs::directory_iterator(outer_))
      if (entry.path() != work_) strays.insert(entry.path().filename().string());
    return strays;
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(outer_, ignored);
  }

 private:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "zelstat-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    outer_ = pattern;
    work_ = outer_ / "work";
  }
  fs::path outer_, work_;
};

// ---------------------------------------------------------------------------
// Restatements of the program's simplest rules.

// Text-item reading of `bytes` up to where a read would raise error 62.
inline std::vector<std::string> ReferenceItems(std::string_view bytes) {
  size_t end = bytes.find('\x1a');
  if (end == std::string_view::npos) end = bytes.size();
  std::vector<std::string> items;
  size_t p = 0;
  auto at = [&](size_t i) { return i < end ? bytes[i] : '\x1a'; };
  while (p < end) {
    while (at(p) == ' ') ++p;
    if (p >= end) break;  // only blanks left: error 62
    std::string item;
    if (at(p) == '\r') {
      p += at(p + 1) == '\n' ? 2 : 1;
    } else if (at(p) == ',') {
      ++p;
    } else if (at(p) == '"') {
      for (++p; p < end && at(p) != '"'; ++p)
        if (at(p) != '\0') item += at(p);
      if (p < end) ++p;
      while (at(p) == ' ') ++p;
      if (at(p) == ',')
        ++p;
      else if (at(p) == '\r')
        p += at(p + 1) == '\n' ? 2 : 1;
    } else {
      bool after_lf = false;
      for (; p < end; ++p) {
        const char c = at(p);
        if (c == ',') {
          ++p;
          break;
        }
        if (c == '\r' && !after_lf) {
          p += at(p + 1) == '\n' ? 2 : 1;
          break;
        }
        const bool dropped_cr = c == '\r';
        if (c != '\n' && c != '\0' && !dropped_cr) item += c;
        after_lf = c == '\n';
      }
      const size_t first = item.find_first_not_of('\t');
      item = first == std::string::npos ? "" : item.substr(first);
      const size_t last = item.find_last_not_of(' ');
      item = last == std::string::npos ? "" : item.substr(0, last + 1);
    }
    items.push_back(item);
  }
  return items;
}

// Log line building, one byte at a time.
inline std::vector<std::string> ReferenceLines(std::string_view log) {
  std::vector<std::string> lines;
  std::string pending;
  for (unsigned char c : log) {
    const size_t length = pending.size();
    if (length < 80 && c > 13 && c != 26) pending += static_cast<char>(c);
    if (c == 10) {
      if (length > 5) lines.push_back(pending);
      pending.clear();
    }
  }
  return lines;
}

inline bool MarkerAt8(std::string_view line, std::string_view marker) {
  return line.size() >= 7 + marker.size() && line.substr(7, marker.size()) == marker;
}

// The completed-game capture over built lines: the expected zel.tmp, the
// count, and the open game's data.tmp at the end ("" when none is open).
struct CaptureResult {
  std::string completed;
  int count = 0;
  std::string open_game;
  bool game_open = false;
};

inline CaptureResult ReferenceCapture(const std::vector<std::string>& lines) {
  CaptureResult result;
  int state = 0;
  std::vector<std::string> game;
  for (const std::string& text : lines) {
    const std::string line = text.substr(0, 75);
    if (state != 0 && MarkerAt8(line, "InitGame")) {
      // A start inside an open game drops that game and opens its own.
      state = 0;
      game.clear();
    }
    if (state == 0 && MarkerAt8(line, "InitGame")) state = 1;
    if (state == 1 && MarkerAt8(line, "red")) state = 2;
    if (state == 2 && MarkerAt8(line, "score")) state = 3;
    if (state == 3 && MarkerAt8(line, "Shutdown")) state = 4;
    if (state > 0) game.push_back(line);
    if (state == 4) {
      for (const std::string& kept : game) result.completed += "\"" + kept + "\"\r\n";
      game.clear();
      ++result.count;
      state = 0;
    }
  }
  result.game_open = state != 0;
  for (const std::string& kept : game)
    result.open_game += "\"" + kept + (kept.size() < 75 ? "\r" : "") + "\"\r\n";
  return result;
}

// Every token of a header item replaced in one pass.
inline std::string ReferenceExpansion(std::string_view item, const zelstat::GameTotals& totals,
                                      const std::string& stamp) {
  const std::pair<const char*, std::string> tokens[] = {
      {"ZELUPD", stamp},
      {"ZELAXS", zelstat::NumberText(totals.axis) + " "},
      {"ZELALS", zelstat::NumberText(totals.allies) + " "},
      {"ZELGAM", zelstat::NumberText(totals.games) + " "},
      {"ZELPLA", zelstat::NumberText(totals.players) + " "},
  };
  std::string out;
  size_t i = 0;
  while (i < item.size()) {
    bool replaced = false;
    for (const auto& [token, text] : tokens) {
      if (item.substr(i, 6) == token) {
        out += text;
        i += 6;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += item[i++];
  }
  return out;
}

// The markup a page gives a text: & < > " as character references.
inline std::string ReferenceEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

// The bytes of `text` that line building keeps (14 to 255 but 26).
inline std::string KeptBytes(std::string_view text) {
  std::string kept;
  for (unsigned char c : text)
    if (c > 13 && c != 26) kept += static_cast<char>(c);
  return kept;
}

inline std::vector<std::string> SplitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= bytes.size()) {
    const size_t lf = bytes.find('\n', start);
    if (lf == std::string_view::npos) {
      if (start < bytes.size()) lines.emplace_back(bytes.substr(start));
      break;
    }
    lines.emplace_back(bytes.substr(start, lf - start));
    start = lf + 1;
  }
  return lines;
}

// The database in `dir` holds together (database_check.h) and nothing but
// it and `others` is in the directory. Returns the names the records hold,
// in record order.
inline std::vector<std::string> CheckDatabase(const fs::path& dir,
                                              const std::set<std::string>& others) {
  std::vector<std::string> names;
  const std::string fault = zelstat_test::DatabaseFault(dir, &others, &names);
  Check(fault.empty(), fault);
  return names;
}

// ---------------------------------------------------------------------------
// The targets.

// Text-item reading, read until the end test is true: Read() and TryRead()
// agree with each other and with the restatement, and every read moves on.
inline void FuzzItemReading(std::string_view data) {
  zelstat::ItemReader reader(data, "fuzz");
  zelstat::ItemReader twin(data, "fuzz");
  std::vector<std::string> items;
  while (!reader.AtEnd()) {
    std::string tried;
    const bool got = twin.TryRead(tried);
    try {
      const std::string item = reader.Read();
      Check(got, "Read() gave an item where TryRead() found none");
      CheckSame(tried, item, "Read() and TryRead()");
      items.push_back(item);
    } catch (const zelstat::RunError& error) {
      Check(error.code() == zelstat::kInputPastEnd,
            "item reading raised " + std::to_string(error.code()));
      Check(!got, "Read() raised error 62 where TryRead() found an item");
      break;
    }
    Check(items.size() <= data.size(), "item reading does not move on");
  }
  const std::vector<std::string> expected = ReferenceItems(data);
  Check(items.size() == expected.size(), "item count " + std::to_string(items.size()) +
                                             ", expected " + std::to_string(expected.size()));
  for (size_t i = 0; i < items.size(); ++i)
    CheckSame(expected[i], items[i], "item " + std::to_string(i + 1));
}

// Number reading: error 6 or 13 at most; a value that fits a single is
// written as a number text that reads back to within half a unit of its
// seventh digit. (Writing that value again need not give the same text:
// near a power of ten a float's step is wider than the seventh digit's, so
// " 1E+28" reads back as the float that is written " 9.999999E+27".)
inline void FuzzNumberReading(std::string_view data) {
  double value;
  try {
    value = zelstat::ReadNumber(data);
  } catch (const zelstat::RunError& error) {
    Check(error.code() == zelstat::kOverflow || error.code() == zelstat::kTypeMismatch,
          "number reading raised " + std::to_string(error.code()));
    return;
  }
  Check(std::isfinite(value), "number reading gave a value that is not finite");
  try {
    const std::int32_t whole = zelstat::ToInt32(value);
    Check(std::fabs(static_cast<double>(whole) - value) <= 0.5, "ToInt32 is off by more than 0.5");
  } catch (const zelstat::RunError& error) {
    Check(error.code() == zelstat::kOverflow, "ToInt32 raised " + std::to_string(error.code()));
    Check(std::fabs(value) > 2147483647.0, "ToInt32 overflowed on a value in range");
  }
  float single;
  try {
    single = zelstat::ToSingle(value);
  } catch (const zelstat::RunError& error) {
    Check(error.code() == zelstat::kOverflow, "ToSingle raised " + std::to_string(error.code()));
    return;
  }
  const std::string text = zelstat::NumberText(single);
  Check(!text.empty() && (text[0] == ' ' || text[0] == '-'), "number text \"" + text + "\"");
  const double back = zelstat::ReadNumber(text);
  Check(std::fabs(back - single) <= std::fabs(static_cast<double>(single)) * 5.000001e-7,
        "number text \"" + text + "\" reads back as " + std::to_string(back));
}

// Stored-line reading: the text of one line, and a file of lines read back
// through the buffered reader, line for line as the rule gives them.
inline void FuzzStoredLines(std::string_view data) {
  auto text_of = [](std::string_view line) -> std::string_view {
    const size_t first = line.find('"');
    const size_t last = line.rfind('"');
    if (first == std::string_view::npos || first == last) return line;
    return line.substr(first + 1, last - first - 1);
  };
  CheckSame(text_of(data), zelstat::StoredLineText(data), "StoredLineText of the whole input");

  const fs::path& dir = Scratch::Get().Work();
  WriteFile(dir / "zel.tmp", data);
  const zelstat::Folder folder(dir);
  zelstat::StoredLineReader reader(folder, "ZEL.TMP");
  size_t n = 0;
  for (std::string line : SplitLines(data)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string_view got;
    Check(reader.Next(got), "stored line " + std::to_string(n + 1) + " missing");
    CheckSame(text_of(line), got, "stored line " + std::to_string(++n));
  }
  std::string_view extra;
  Check(!reader.Next(extra), "a stored line after the end");
  Check(reader.consumed() == data.size(), "consumed " + std::to_string(reader.consumed()) + " of " +
                                              std::to_string(data.size()) + " bytes");
}

// Line building and capture over a log: the lines built in blocks of any
// size are those of the byte-by-byte rule, and zel.tmp holds exactly the
// completed games, each line "text" CR LF, whether or not games spill into
// data.tmp. The first input byte chooses the block size (the whole log, or
// 1 to 31 bytes) and the spill size.
inline void FuzzCapture(std::string_view data) {
  if (data.empty()) return;
  const unsigned char choice = static_cast<unsigned char>(data[0]);
  const std::string_view log = data.substr(1);
  const size_t block = choice & 0x20 ? 1 + choice % 31 : log.size() + 1;
  const size_t spill = choice & 0x40 ? 1 : choice & 0x80 ? 200 : size_t{8} << 20;

  zelstat::LineBuilder builder;
  std::vector<std::string> lines;
  for (size_t at = 0; at < log.size(); at += block) {
    const std::string_view piece = log.substr(at, block);
    builder.Feed(piece.data(), piece.size(),
                 [&](std::string_view text) { lines.emplace_back(text); });
  }
  const std::vector<std::string> expected_lines = ReferenceLines(log);
  Check(lines.size() == expected_lines.size(), "built " + std::to_string(lines.size()) +
                                                   " lines, expected " +
                                                   std::to_string(expected_lines.size()));
  for (size_t i = 0; i < lines.size(); ++i)
    CheckSame(expected_lines[i], lines[i], "built line " + std::to_string(i + 1));

  const fs::path& dir = Scratch::Get().Work();
  zelstat::Folder folder(dir);
  zelstat::LineByLineCapture capture(folder, spill);
  for (const std::string& line : lines) capture.Step(line);
  capture.Finish();

  const CaptureResult expected = ReferenceCapture(lines);
  const std::string completed = ReadFile(dir / "zel.tmp");
  CheckSame(expected.completed, completed, "zel.tmp");
  Check(capture.completed() == static_cast<float>(expected.count),
        "completed-games count " + std::to_string(capture.completed()) + ", expected " +
            std::to_string(expected.count));
  for (const std::string& line : SplitLines(completed)) {
    Check(line.size() >= 6 + 3 && line.size() <= 75 + 3 && line.front() == '"' &&
              line.substr(line.size() - 2) == "\"\r" && line.find('\r') == line.size() - 1,
          "zel.tmp line \"" + Visible(line) + "\"");
  }
  const bool scratch_left = fs::exists(dir / "data.tmp");
  Check(scratch_left == expected.game_open, "data.tmp left behind or missing");
  if (scratch_left) CheckSame(expected.open_game, ReadFile(dir / "data.tmp"), "data.tmp");
}

// The analysis of games over a small database: lines split on LF, then the
// commit. The database must hold together afterwards, with a record for
// every name a completed game's score line gives. The first input byte
// chooses the database and whether lines keep the bytes a log line cannot
// hold (then only the run itself is checked).
inline void FuzzGameAnalysis(std::string_view data) {
  if (data.empty()) return;
  const unsigned char choice = static_cast<unsigned char>(data[0]);
  const bool raw = choice & 0x80;
  const fs::path& dir = Scratch::Get().Work();
  switch (choice % 3) {
    case 0:
      WriteFile(dir / "GAME.DAT", " 0\r\n 0\r\n 0\r\n 0\r\n");
      break;
    case 1:
      WriteFile(dir / "GAME.DAT", " 2\r\n 9\r\n 40\r\n -35\r\n");
      WriteFile(dir / "1.DAT", "Alice\r\n 30\r\n 6\r\n 4\r\n 10\r\n 0\r\n");
      WriteFile(dir / "2.dat", "\"a,b \"\r\n-2\r\n 7\r\n 5\r\n 0\r\n 12\r\n");
      break;
    default:
      WriteFile(dir / "GAME.DAT", " 1\r\n 1\r\n 0\r\n 0\r\n");
      WriteFile(dir / "1.DAT", zelstat::RecordBytes({"Joe \"Ace\"", " 1", " 1", " 0", " 1", " 0"}));
      break;
  }
  std::vector<std::string> lines = SplitLines(data.substr(1));
  if (!raw)
    for (std::string& line : lines) line = KeptBytes(line).substr(0, 75);

  float games = 0;
  std::set<std::string> names;  // from score lines of games that ended
  std::vector<std::string> pending;
  try {
    zelstat::Folder folder(dir);
    const zelstat::GameTotals totals = zelstat::ReadGameTotals(folder);
    games = totals.games;
    zelstat::PlayerDatabase database(folder, totals, zelstat::RecordIndex());
    zelstat::GameAnalyser analyzer(database, zelstat::TeamRule::kModel, {},
                                   zelstat::GameAnalyser::kHeldScoreBytes);
    for (const std::string& line : lines) {
      analyzer.Line(line);
      if (zelstat::IsShutdownLine(line)) {
        games = zelstat::AddSingle(games, 1);
        for (const std::string& score : pending)
          if (auto parsed = zelstat_test::ParsedScoreLine(score)) names.insert(parsed->name);
        pending.clear();
      } else if (zelstat::IsScoreLine(line)) {
        pending.push_back(line);
      }
    }
    CommitFiles(folder, database.ChangedFiles());
  } catch (const zelstat::RunError&) {
    return;
  }
  // Bytes no log line holds (Ctrl-Z, the control bytes of the name
  // encoding) may make a record that does not read back: only the run
  // itself must survive them.
  if (raw) return;
  const std::vector<std::string> stored = CheckDatabase(dir, {});
  const zelstat::GameTotals after = zelstat::ReadGameTotals(zelstat::Folder(dir));
  Check(after.games == games,
        "games played " + std::to_string(after.games) + ", expected " + std::to_string(games));
  const std::set<std::string> held(stored.begin(), stored.end());
  for (const std::string& name : names)
    Check(held.count(name) != 0, "no record holds the name \"" + Visible(name) + "\"");
}

// Header expansion: each item has every token replaced as the one-pass rule
// says and holds no token after it; a header template of any bytes becomes
// one page line per item (with the items before an error 62 in place). The
// first 16 input bytes give the totals.
inline void FuzzHeaderTemplate(std::string_view data) {
  if (data.size() < 16) return;
  zelstat::GameTotals totals;
  std::memcpy(&totals.players, data.data(), 4);
  std::memcpy(&totals.games, data.data() + 4, 4);
  std::memcpy(&totals.allies, data.data() + 8, 4);
  std::memcpy(&totals.axis, data.data() + 12, 4);
  if (!std::isfinite(totals.players)) totals.players = 0;
  if (!std::isfinite(totals.games)) totals.games = 0;
  const std::string_view bytes = data.substr(16);
  const zelstat::ClockReading reading{2003, 7, 4, 21, 5, 9, 0};
  const zelstat::Clock clock = [reading] { return reading; };
  const std::string stamp = zelstat::UpdateStamp(reading);

  const std::string expanded = zelstat::ExpandHeaderItem(bytes, totals, clock);
  CheckSame(ReferenceExpansion(bytes, totals, stamp), expanded, "expanded item");
  for (const char* token : {"ZELUPD", "ZELAXS", "ZELALS", "ZELGAM", "ZELPLA"})
    Check(expanded.find(token) == std::string::npos,
          std::string("a token is left after expansion: ") + token);

  const fs::path& dir = Scratch::Get().Work();
  WriteFile(dir / "zelhead.dat", bytes);
  const zelstat::Folder folder(dir);
  {
    zelstat::FileWriter page(dir / "page.htm", "page.htm");
    try {
      zelstat::WriteHeader(folder, page, totals, clock);
    } catch (const zelstat::RunError& error) {
      Check(error.code() == zelstat::kInputPastEnd,
            "the header raised " + std::to_string(error.code()));
    }
    page.Close();
  }
  std::string expected;
  for (const std::string& item : ReferenceItems(bytes))
    expected += ReferenceExpansion(item, totals, stamp) + "\r\n";
  CheckSame(expected, ReadFile(dir / "page.htm"), "the page's header");
}

// Player names of any bytes a log line can hold, through a whole run: each
// named player plays ten games and wins them, so both pages list everybody.
// The names must open no file but N.DAT records, and reach the pages as
// escaped text inside the row markup. Input: one name per line.
inline void FuzzPlayerNames(std::string_view data) {
  constexpr char kScorePrefix[] = "  5:00 score: 10  ping: 50  client: ";
  std::vector<std::string> names;
  for (const std::string& line : SplitLines(data)) {
    if (names.size() == 8) break;
    // The score line is cut at 75 characters by the capture.
    names.push_back(KeptBytes(line).substr(0, 75 - (sizeof kScorePrefix - 1) - 2));
  }
  if (names.empty()) return;

  std::string log;
  for (int game = 0; game < 10; ++game) {
    log += "  0:00 InitGame: \\sv_hostname\\fuzz\n";
    for (size_t slot = 0; slot < names.size(); ++slot)
      log += "  0:01 ClientUserinfoChanged: " + std::to_string(slot) +
             " n\\x\\t\\1\\model\\multi/allied_1\n";
    log += "  5:00 red:1  blue:3\n";
    for (size_t slot = 0; slot < names.size(); ++slot)
      log += kScorePrefix + std::to_string(slot) + " " + names[slot] + "\n";
    log += "  5:01 ShutdownGame:\n";
  }
  const fs::path& dir = Scratch::Get().Work();
  WriteFile(dir / "ZEL.LOG", log);
  WriteFile(dir / "ZELHEAD.DAT", "<html>\r\n");
  WriteFile(dir / "ZELFOOT.DAT", "</html>\r\n");
  WriteFile(dir / "GAME.DAT", " 0\r\n 0\r\n 0\r\n 0\r\n");

  std::ostringstream screen, diagnostics;
  zelstat::RunOptions options;
  options.directory = dir;
  options.screen = &screen;
  options.diagnostics = &diagnostics;
  options.clock = [] { return zelstat::ClockReading{}; };
  const int status = zelstat::Run(options);
  Check(status == zelstat::kExitDone,
        "the run ended with " + std::to_string(status) + ": " + diagnostics.str());

  Check(Scratch::Get().Strays().empty(), "a file was made outside the server directory");
  std::set<std::string> players;
  for (const std::string& name : names) players.insert(zelstat_test::StrippedName(name));
  const std::vector<std::string> stored = CheckDatabase(
      dir, {"ZEL.LOG", "ZELHEAD.DAT", "ZELFOOT.DAT", "zelstat.htm", "zelstat2.htm", "ZELPOS.DAT"});
  Check(std::set<std::string>(stored.begin(), stored.end()) == players &&
            stored.size() == players.size(),
        "the records do not hold each name once");

  const std::string name_head =
      "<td bgcolor=\"#808080\"><font size=\"1\" color=\"#FFFFFF\" face=\"Arial\">";
  const std::string name_tail = "</font></td>";
  const std::string cell_head = "<td bgcolor=\"#808080\">";
  const std::string value_head = "<p align=\"center\"><font face=\"Arial\" size=\"1\">";
  const std::string value_tail = "</font></p>";
  for (const char* page : {"zelstat.htm", "zelstat2.htm"}) {
    std::vector<std::string> rows;
    for (std::string row : SplitLines(ReadFile(dir / page))) {
      Check(!row.empty() && row.back() == '\r', std::string(page) + ": a line without CR LF");
      row.pop_back();
      rows.push_back(row);
    }
    Check(rows.size() == 2 + 20 * players.size() && rows.front() == "<html>" &&
              rows.back() == "</html>",
          std::string(page) + ": not one row per player between header and footer");
    std::multiset<std::string> shown;
    for (size_t r = 1; r + 1 < rows.size(); r += 20) {
      Check(rows[r] == "<tr>", std::string(page) + ": a row does not open with <tr>");
      const std::string& cell = rows[r + 1];
      Check(cell.size() >= name_head.size() + name_tail.size() &&
                cell.compare(0, name_head.size(), name_head) == 0 &&
                cell.compare(cell.size() - name_tail.size(), name_tail.size(), name_tail) == 0,
            std::string(page) + ": name cell \"" + Visible(cell) + "\"");
      shown.insert(
          cell.substr(name_head.size(), cell.size() - name_head.size() - name_tail.size()));
      for (size_t c = 0; c < 6; ++c) {
        const std::string& value = rows[r + 3 + 3 * c];
        Check(
            rows[r + 2 + 3 * c] == cell_head && rows[r + 4 + 3 * c] == "</td>" &&
                value.compare(0, value_head.size(), value_head) == 0 &&
                value.size() >= value_head.size() + value_tail.size() &&
                value.find_first_of("<>\"", value_head.size()) == value.size() - value_tail.size(),
            std::string(page) + ": value cell \"" + Visible(value) + "\"");
      }
    }
    std::multiset<std::string> expected;
    for (const std::string& player : players) expected.insert(ReferenceEscape(player));
    if (shown != expected) {
      std::string listed;
      for (const std::string& name : shown) listed += " \"" + Visible(name) + "\"";
      throw Finding(std::string(page) +
                    ": the name cells do not show the players' names"
                    " escaped; they show" +
                    listed);
    }
  }
}

// The commit journal: any bytes are taken apart without a fault; a journal
// that reads as whole gives back exactly its bytes when written again, and
// names only files a commit writes or reports the first one it does not.
inline void FuzzJournal(std::string_view data) {
  const zelstat::Journal journal = zelstat::ReadJournal(data);
  if (!journal.whole) return;
  CheckSame(data, zelstat::JournalBytes(journal.files, journal.renames),
            "a whole journal written again");
  bool foreign = false;
  for (const zelstat::JournalFile& file : journal.files)
    foreign = foreign || !zelstat::IsCommitTarget(file.name);
  for (const zelstat::StagedFile& file : journal.renames)
    foreign = foreign || !zelstat::IsCommitTarget(file.target) ||
              file.temp != zelstat::TemporaryName(file.target);
  Check(foreign == !journal.foreign_name.empty(),
        "the journal's foreign name \"" + Visible(journal.foreign_name) + "\" is not right");
}

// An index block: its entries, read one after the other and written again,
// are the block's own bytes up to where the reading stopped.
inline void CheckIndexBlock(std::string_view block) {
  zelstat::RecordIndexReader reader(block);
  zelstat::RecordIndexWriter writer;
  std::uint64_t stamp;
  zelstat::RecordLines lines;
  while (reader.Next(stamp, lines)) {
    if (stamp == 0)
      writer.AddUnknown();
    else
      writer.Add(stamp, lines);
  }
  const std::string entries = writer.Take();
  Check(block.substr(0, entries.size()) == entries,
        "the index entries written again are not the block's own bytes");
}

// ZELPOS.DAT: any bytes are taken apart without a fault; a position that
// reads is written again with the same index block and reads back the same.
// The bytes are read as an index block too (a block in a record is behind
// its digest, which a fuzzer does not forge).
inline void FuzzPositionRecord(std::string_view data) {
  CheckIndexBlock(data);
  const std::optional<zelstat::LogPosition> position = zelstat::ParseLogPosition(data);
  const std::optional<std::string_view> block = zelstat::RecordIndexOf(data);
  Check(position || !block, "an index block in a record whose position does not read");
  if (!position) return;
  const std::string again = zelstat_test::LogPositionBytes(*position, block.value_or(""));
  const std::optional<zelstat::LogPosition> reread = zelstat::ParseLogPosition(again);
  Check(reread.has_value(), "a position written again does not read");
  CheckSame(again, zelstat_test::LogPositionBytes(*reread, block.value_or("")),
            "a position written again and read back");
  const std::optional<std::string_view> block_again = zelstat::RecordIndexOf(again);
  Check(block_again.has_value(), "the index block written again does not read");
  CheckSame(block.value_or(""), *block_again, "the index block written again");
  CheckIndexBlock(*block_again);
}

struct Target {
  const char* name;  // also the folder of its corpus and regressions
  void (*run)(std::string_view data);
};

inline constexpr Target kTargets[] = {
    {"item_reading", FuzzItemReading},       {"number_reading", FuzzNumberReading},
    {"stored_lines", FuzzStoredLines},       {"capture", FuzzCapture},
    {"game_analysis", FuzzGameAnalysis},     {"header_template", FuzzHeaderTemplate},
    {"player_names", FuzzPlayerNames},       {"journal", FuzzJournal},
    {"position_record", FuzzPositionRecord},
};

inline const Target* FindTarget(std::string_view name) {
  for (const Target& target : kTargets)
    if (name == target.name) return &target;
  return nullptr;
}

}  // namespace zelstat_fuzz

#endif  // ZELSTAT_TESTS_FUZZ_FUZZ_TARGETS_H_
