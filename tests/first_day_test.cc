// The operator's first day, end to end: zelstat --init makes a directory
// ready, a run in a directory that lacks files says where it looked and how
// to get them, a run that goes through sums itself up on standard error, and
// zelstat export prints the database without changing anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#ifdef ZELSTAT_HAVE_NLOHMANN_JSON
#include <nlohmann/json.hpp>
#endif

#include "base/folder.h"
#include "program_run.h"
#include "run/advice.h"
#include "server/number_text.h"
#include "server_fixture.h"
#include "stats/record_file.h"

namespace zelstat_test {
namespace {

// The example files serve twice: --init is expected to name this directory as its source, and the
// tests read their expected bytes from here, so a change to a template or the script needs no new
// copy in a test.
const fs::path kExample = fs::path(ZELSTAT_SOURCE_DIR) / "examples" / "server";

// Compares whole lines, so a report line with extra words before or after the expected ones does
// not count as found.
bool HasLine(const std::string& text, const std::string& line) {
  const std::vector<std::string> lines = Lines(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(FirstDayTest, InitMakesAnEmptyDirectoryReadyForItsFirstRun) {
  ScratchDir dir;
  const ProgramRun init = RunProgram(dir, "--init");
  ASSERT_EQ(init.status, 0) << init.screen << init.errors;
  EXPECT_EQ(init.errors, "");
  const std::string shown = zelstat::ShownPath(dir.run());
  EXPECT_EQ(init.screen,
            "zelstat --init in " + shown +
                ":\n"
                "  wrote GAME.DAT: an empty database (four lines \" 0\", each ended by CR LF)\n"
                "  wrote ZELHEAD.DAT: the example page header\n"
                "  wrote ZELFOOT.DAT: the example page footer\n"
                "  wrote zelstat.js: the pages' script: sortable columns and a player search\n"
                "  wrote ZELCONF.DAT: the settings, teams=model, history=on\n"
                "  wrote zelstat.htm: the ranking page as the templates and the database give "
                "it until the first run\n"
                "  wrote zelstat2.htm: the ranking page as the templates and the database give "
                "it until the first run\n"
                "The example files came from " +
                zelstat::ShownPath(kExample) +
                ".\n"
                "Next: name the server's log with zelstat --init --log=PATH " +
                shown + " (or put it there as ZEL.LOG) and run zelstat there.\n");
  std::map<std::string, std::string> expected = {
      {"GAME.DAT", kEmptyDatabase},
      {"ZELCONF.DAT",
       "# zelstat settings of this statistics directory (zelstat --init "
       "--teams=model|userinfo)\r\nteams=model\r\nhistory=on\r\n"}};
  for (const char* name : {"ZELHEAD.DAT", "ZELFOOT.DAT", "zelstat.js"})
    expected[name] = ReadBytes(kExample / name);
  auto found = Snapshot(dir.run());
  // The pages of an empty database: the header with its totals 0, no row,
  // the footer with its message for an empty table.
  for (const char* page : {"zelstat.htm", "zelstat2.htm"}) {
    ASSERT_EQ(found.count(page), 1u) << page;
    EXPECT_NE(found[page].find("<b> 0 </b>players"), std::string::npos) << page;
    EXPECT_EQ(found[page].find("<tr>\r\n"), std::string::npos) << page << ": a row";
    EXPECT_NE(found[page].find("Nobody is listed yet"), std::string::npos) << page;
    found.erase(page);
  }
  EXPECT_EQ(found, expected) << "no lock file or temporary file stays";

  // The first run on the directory as --init left it.
  dir.Put("ZEL.LOG", ReadBytes(kExample / "ZEL.LOG"));
  const ProgramRun run = RunProgram(dir);
  ASSERT_EQ(run.status, 0) << run.screen << run.errors;
  EXPECT_EQ(Lines(run.screen).back(), "Done.");
  EXPECT_EQ(ErrorLines(run.errors), "");
  zelstat::Folder folder(dir.run());
  const zelstat::GameTotals totals = zelstat::ReadGameTotals(folder);
  EXPECT_TRUE(HasLine(run.errors, "zelstat: counted " + std::to_string(int(totals.games)) +
                                      " games; " + std::to_string(int(totals.players)) +
                                      " players added, " + std::to_string(int(totals.players)) +
                                      " in the database"))
      << run.errors;
  EXPECT_TRUE(
      HasLine(run.errors, "zelstat: pages written: " + (fs::path(shown) / "zelstat.htm").string() +
                              " and zelstat2.htm"))
      << run.errors;
  EXPECT_EQ(run.errors.find("warning"), std::string::npos)
      << "the example templates need no warning:\n"
      << run.errors;
}

TEST(FirstDayTest, InitNeverWritesOverAFile) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // there before
    std::string arguments;
    int status;
    std::vector<std::string> report;   // lines of standard output it holds
    std::vector<std::string> written;  // files it wrote, in the run directory
  };
  const Case cases[] = {
      {"everything there, in other letter case",
       {{"game.dat", " 3\r\n"},
        {"ZelHead.Dat", "mine"},
        {"zelfoot.dat", "mine"},
        {"ZELSTAT.JS", "mine"},
        {"ZEL.LOG", ""}},
       "--init",
       0,
       {"  left  game.dat: it is there already", "  left  ZelHead.Dat: it is there already",
        "  left  zelfoot.dat: it is there already", "  left  ZELSTAT.JS: it is there already",
        "  left out zelstat.htm and zelstat2.htm: Input past end of file (game.dat); the first "
        "run writes them"},
       {"ZELCONF.DAT"}},
      {"records without GAME.DAT",
       {{"1.DAT", "Al\r\n 1\r\n 1\r\n 0\r\n 1\r\n 0\r\n"},
        {"2.dat", "Bo\r\n 1\r\n 0\r\n 1\r\n 0\r\n 1\r\n"}},
       "--init .",
       1,
       {"  held back GAME.DAT: 1.DAT and 1 more hold player records, and an empty database "
        "would write its new players over them; put GAME.DAT back from a backup",
        "  wrote ZELHEAD.DAT: the example page header"},
       {"ZELHEAD.DAT", "ZELFOOT.DAT", "zelstat.js", "ZELCONF.DAT"}},
      {"a template there already",
       {{"ZELHEAD.DAT", "mine"}},
       "--init",
       0,
       {"  left  ZELHEAD.DAT: it is there already",
        "  wrote GAME.DAT: an empty database (four "
        "lines \" 0\", each ended by CR LF)"},
       {"GAME.DAT", "ZELFOOT.DAT", "zelstat.js", "zelstat.htm", "zelstat2.htm", "ZELCONF.DAT"}},
      {"the pages there already",
       {{"zelstat.htm", "old"}, {"ZELSTAT2.HTM", "old"}},
       "--init",
       0,
       {"  left  zelstat.htm and ZELSTAT2.HTM: they are there already"},
       {"GAME.DAT", "ZELHEAD.DAT", "ZELFOOT.DAT", "zelstat.js", "ZELCONF.DAT"}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    for (const auto& [name, bytes] : c.files) dir.Put(name, bytes);
    const auto before = Snapshot(dir.run());
    const ProgramRun run = RunProgram(dir, c.arguments);
    EXPECT_EQ(run.status, c.status) << "case " << c.name << "\n" << run.screen << run.errors;
    for (const std::string& line : c.report)
      EXPECT_TRUE(HasLine(run.screen, line))
          << "case " << c.name << ": no line \"" << line << "\" in\n"
          << run.screen;
    const auto after = Snapshot(dir.run());
    for (const auto& [name, bytes] : before)
      EXPECT_EQ(after.count(name) ? after.at(name) : "(gone)", bytes)
          << "case " << c.name << ": " << name;
    std::vector<std::string> added;
    for (const auto& [name, bytes] : after)
      if (before.count(name) == 0) added.push_back(name);
    std::vector<std::string> written = c.written;
    std::sort(written.begin(), written.end());
    EXPECT_EQ(added, written) << "case " << c.name;
  }
}

// Both levels of "stats/new" are absent at first, so --init has to make the parent too. The path
// is relative to the directory the program runs in.
TEST(FirstDayTest, InitMakesTheDirectoryItIsGiven) {
  ScratchDir dir;
  const ProgramRun run = RunProgram(dir, "--init stats/new");
  EXPECT_EQ(run.status, 0) << run.screen << run.errors;
  const fs::path made = dir.run() / "stats" / "new";
  EXPECT_EQ(Lines(run.screen).front(), "Made the directory " + zelstat::ShownPath(made) + ".");
  EXPECT_EQ(ReadBytes(made / "GAME.DAT"), kEmptyDatabase);
  EXPECT_EQ(ReadBytes(made / "zelstat.js"), ReadBytes(kExample / "zelstat.js"));

  // A plain file under the given name is a failure of the work, status 1; a second directory
  // argument is a usage error, status 64.
  dir.Put("plain", "x");
  const ProgramRun file = RunProgram(dir, "--init plain");
  EXPECT_EQ(file.status, 1);
  EXPECT_EQ(file.errors,
            "zelstat: " + zelstat::ShownPath(dir.run() / "plain") + " is not a directory\n");
  EXPECT_EQ(RunProgram(dir, "--init a b").status, 64);
}

TEST(FirstDayTest, MissingFilesNameTheDirectoryAndTheWayOut) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> said;  // standard error, line by line; <dir> stands for the directory
  };
  // The second case shows that "zel.log" counts as ZEL.LOG and that empty files are enough to be
  // found. With records present the advice changes from --init to a backup, because an empty
  // database would start numbering over them.
  const Case cases[] = {
      {"an empty directory",
       {},
       {"zelstat: looked for ZEL.LOG, ZELHEAD.DAT, ZELFOOT.DAT and GAME.DAT (names in any "
        "letter case) in <dir>: ZEL.LOG, ZELHEAD.DAT, ZELFOOT.DAT and GAME.DAT are missing",
        "zelstat: copy the server's log into <dir> as ZEL.LOG",
        "zelstat: zelstat --init <dir> writes the missing ZELHEAD.DAT, ZELFOOT.DAT and GAME.DAT "
        "(it never writes over a file that is there)"}},
      {"GAME.DAT lost beside the records",
       {{"zel.log", ""}, {"ZELHEAD.DAT", ""}, {"ZELFOOT.DAT", ""}, {"1.DAT", ""}, {"2.DAT", ""}},
       {"zelstat: looked for ZEL.LOG, ZELHEAD.DAT, ZELFOOT.DAT and GAME.DAT (names in any "
        "letter case) in <dir>: GAME.DAT is missing",
        "zelstat: GAME.DAT is missing beside 2 player records: put it back from a backup (an "
        "empty database would write its new players over them)"}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    for (const auto& [name, bytes] : c.files) dir.Put(name, bytes);
    const ProgramRun run = RunProgram(dir);
    EXPECT_EQ(run.status, 2) << "case " << c.name;
    std::string said;
    // The line is copied, not referenced, because the placeholder is replaced in it.
    for (std::string line : c.said) {
      // Replaces each placeholder in turn, 5 being the length of "<dir>". The loop ends because
      // the path put in does not itself contain "<dir>".
      for (size_t at; (at = line.find("<dir>")) != std::string::npos;)
        line.replace(at, 5, zelstat::ShownPath(dir.run()));
      said += line + "\n";
    }
    // All of standard error is compared, so a further line of advice, such as --init where records
    // exist, fails the case.
    EXPECT_EQ(run.errors, said) << "case " << c.name;
  }
}

// A small database with the names that need care: a comma, double quotes,
// a leading blank, a backslash, a control byte and bytes above 127.
struct SmallDatabase {
  // GAME.DAT holds players, games, allies score and axis score. A record holds name, score, wins,
  // losses, allies games and axis games, so Alice's 9 and 6 come out as axis_games 6 and
  // allies_games 9. Literals are split after \x02 and \xe9 because a hex escape would also swallow
  // the letters A, c and e that follow.
  std::map<std::string, std::string> files = {
      {"GAME.DAT", " 4\r\n 31\r\n 120\r\n-7\r\n"},
      {"1.DAT", "Alice\r\n 52\r\n 12\r\n 3\r\n 9\r\n 6\r\n"},
      {"2.DAT", "\"Smith, J\"\r\n 7.5\r\n 1\r\n 0\r\n 0\r\n 1\r\n"},
      {"3.DAT",
       "\"\x01Joe \x02"
       "Ace\x02 \\\x7f\"\r\n-3\r\n 0\r\n 2\r\n 1\r\n 1\r\n"},
      {"4.DAT",
       "\" Ren\xe9"
       "e \x80\x81\"\r\n 1E+07\r\n 0\r\n 0\r\n 0\r\n 0\r\n"},
  };
};

// `text` with the time of "last_update" (JSON) or the totals' last field
// (CSV) replaced by <time>, after checking that it has the form of one.
std::string MaskedTime(std::string text) {
  // "dddd-dd-ddTdd:dd:ddZ": d a digit, any other character itself.
  static constexpr std::string_view kForm = "dddd-dd-ddTdd:dd:ddZ";
  // Adding the form's length to `at`, instead of subtracting it from the text's, keeps the bound
  // from wrapping round when the text is shorter than the 20 characters of the form.
  for (size_t at = 0; at + kForm.size() <= text.size(); ++at) {
    bool match = true;
    for (size_t i = 0; i < kForm.size() && match; ++i)
      match =
          kForm[i] == 'd' ? (text[at + i] >= '0' && text[at + i] <= '9') : text[at + i] == kForm[i];
    // Only text of the full form is masked. A malformed time stays as it is, and the comparison
    // with "<time>" then fails.
    if (match) text.replace(at, kForm.size(), "<time>");
  }
  return text;
}

TEST(FirstDayTest, ExportPrintsTheDatabaseAndChangesNothing) {
  struct Case {
    const char* format;
    const char* output;
  };
  // Record 4's name holds an e acute, a euro sign (byte 0x80 of code page
  // 1252) and 0x81, which the code page leaves undefined.
  const Case cases[] = {
      {"--json",
       "{\n"
       "  \"export_version\": 3,\n"
       "  \"team_rule\": \"model\",\n"
       "  \"listing_threshold\": 10,\n"
       "  \"last_update\": \"<time>\",\n"
       "  \"totals\": {\"players\": 4, \"games\": 31, \"allies_score\": 120, \"axis_score\": -7},\n"
       "  \"players\": [\n"
       "    {\"number\": 1, \"name\": \"Alice\", \"score\": 52, \"wins\": 12, \"losses\": 3, "
       "\"axis_games\": 6, \"allies_games\": 9, \"games_played\": 15, \"listed_by_games\": true, "
       "\"listed_by_wins\": true, \"place_by_games\": 1, \"place_by_wins\": 1, "
       "\"place_among_all_by_games\": 1, \"place_among_all_by_wins\": 1},\n"
       "    {\"number\": 2, \"name\": \"Smith, J\", \"score\": 7.5, \"wins\": 1, \"losses\": 0, "
       "\"axis_games\": 1, \"allies_games\": 0, \"games_played\": 1, \"listed_by_games\": false, "
       "\"listed_by_wins\": false, \"place_by_games\": null, \"place_by_wins\": null, "
       "\"place_among_all_by_games\": 3, \"place_among_all_by_wins\": 2},\n"
       "    {\"number\": 3, \"name\": \"Joe \\\"Ace\\\" \\\\\\u007f\", \"score\": -3, \"wins\": 0, "
       "\"losses\": 2, \"axis_games\": 1, \"allies_games\": 1, \"games_played\": 2, "
       "\"listed_by_games\": false, \"listed_by_wins\": false, \"place_by_games\": null, "
       "\"place_by_wins\": null, \"place_among_all_by_games\": 2, \"place_among_all_by_wins\": "
       "3},\n"
       "    {\"number\": 4, \"name\": \" Ren\\u00e9e \\u20ac\\u0081\", \"score\": 10000000, "
       "\"wins\": 0, \"losses\": 0, \"axis_games\": 0, \"allies_games\": 0, \"games_played\": 0, "
       "\"listed_by_games\": false, \"listed_by_wins\": false, \"place_by_games\": null, "
       "\"place_by_wins\": null, \"place_among_all_by_games\": 4, \"place_among_all_by_wins\": "
       "3}\n"
       "  ]\n"
       "}\n"},
      {"--json --raw", "\"name\": \" Ren\\u00e9e \\u0080\\u0081\""},
      {"--csv",
       "number,name,score,wins,losses,axis_games,allies_games,games_played,place_by_games,"
       "place_by_wins,place_among_all_by_games,place_among_all_by_wins\r\n"
       "1,Alice,52,12,3,6,9,15,1,1,1,1\r\n"
       "2,\"Smith, J\",7.5,1,0,1,0,1,,,3,2\r\n"
       "3,\"Joe \"\"Ace\"\" \\\x7f\",-3,0,2,1,1,2,,,2,3\r\n"
       "4, Ren\xc3\xa9"
       "e \xe2\x82\xac\xc2\x81,10000000,0,0,0,0,0,,,4,3\r\n"},
      {"--csv players --raw",
       "4, Ren\xe9"
       "e \x80\x81,10000000,0,0,0,0,0,,,4,3\r\n"},
      {"--csv totals",
       "players,games,allies_score,axis_score,team_rule,last_update\r\n"
       "4,31,120,-7,model,<time>\r\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    for (const auto& [name, bytes] : SmallDatabase().files) dir.Put(name, bytes);
    const auto before = Snapshot(dir.run());
    const auto modified = fs::last_write_time(dir.run());
    const ProgramRun run = RunProgram(dir, std::string("export ") + c.format);
    EXPECT_EQ(run.status, 0) << c.format << "\n" << run.errors;
    EXPECT_EQ(run.errors, "") << c.format;
    // A case that gives a part of the output looks for it.
    const std::string output = c.output;
    if (output[0] == '{' || output.rfind("number,", 0) == 0 || output.rfind("players,", 0) == 0)
      EXPECT_EQ(MaskedTime(run.screen), output) << c.format;
    else
      EXPECT_NE(run.screen.find(output), std::string::npos) << c.format << "\n" << run.screen;
    EXPECT_EQ(Snapshot(dir.run()), before) << c.format << ": the directory";
    EXPECT_EQ(fs::last_write_time(dir.run()), modified)
        << c.format << ": an entry was made and removed";
  }
}

// The pages are for a web server that runs as another user: under a
// restrictive umask a new page (and the pages' script) is still readable by
// all (0644), and a page that is there keeps the permissions it has.
TEST(FirstDayTest, PagesAreReadableWhateverTheUmask) {
  // Under umask 077 a file created with 0666 ends up as 0600. GAME.DAT is expected to show just
  // that, while the pages and the script must be given 0644 explicitly.
  ScratchDir dir;
  ASSERT_EQ(RunProgram(dir, "--init", "umask 077;").status, 0);
  // Yields the permission bits as an int to compare with an octal literal. A failure prints them
  // in decimal, so 0644 appears as 420.
  const auto mode = [&](const char* name) {
    return static_cast<int>(fs::status(dir.run() / name).permissions() & fs::perms::mask);
  };
  EXPECT_EQ(mode("zelstat.htm"), 0644);
  EXPECT_EQ(mode("zelstat2.htm"), 0644);
  EXPECT_EQ(mode("zelstat.js"), 0644);
  EXPECT_EQ(mode("GAME.DAT"), 0600) << "the database follows the umask";
  // One page is removed and the other given other permissions, so a single run covers both a new
  // page and a replaced one. 0640 differs from 0644 and from the umask's 0600, so it can only have
  // been kept.
  fs::remove(dir.run() / "zelstat2.htm");
  fs::permissions(dir.run() / "zelstat.htm", static_cast<fs::perms>(0640));
  dir.Put("ZEL.LOG", ReadBytes(kExample / "ZEL.LOG"));
  const ProgramRun run = RunProgram(dir, "", "umask 077;");
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(mode("zelstat.htm"), 0640) << "a replaced page keeps its permissions";
  EXPECT_EQ(mode("zelstat2.htm"), 0644) << "a new page is readable by all";
}

// A first run's database under umask 077 is private like the records,
// the position record too: only the pages are published (0644). A
// position record that is there keeps its permissions.
TEST(FirstDayTest, FirstRunKeepsThePositionRecordPrivateUnderTheUmask) {
  ScratchDir dir;
  PutServer(dir, OneGameLog());
  const ProgramRun first = RunProgram(dir, "", "umask 077;");
  ASSERT_EQ(first.status, 0) << first.errors;
  const auto mode = [&](const std::string& name) {
    return static_cast<int>(fs::status(dir.run() / EntryNamed(dir.run(), name)).permissions() &
                            fs::perms::mask);
  };
  const struct {
    const char* name;
    int mode;
  } files[] = {{"ZELPOS.DAT", 0600},
               {"1.DAT", 0600},
               {"2.DAT", 0600},
               {"zelstat.htm", 0644},
               {"zelstat2.htm", 0644}};
  for (const auto& f : files) EXPECT_EQ(mode(f.name), f.mode) << f.name;
  fs::permissions(dir.run() / "ZELPOS.DAT", static_cast<fs::perms>(0640));
  dir.Put("ZEL.LOG", OneGameLog() + OneGameLog());
  ASSERT_EQ(RunProgram(dir, "", "umask 077;").status, 0);
  EXPECT_EQ(mode("ZELPOS.DAT"), 0640) << "a replaced position record keeps its permissions";
}

// The command line's conventions: -h and -V beside --help and --version,
// a usage error that names the argument it does not know, and --help,
// --version and export failing when standard output cannot be written.
TEST(FirstDayTest, CommandLineConventions) {
  ScratchDir dir;
  for (const char* words : {"-h", "--help"}) {
    const ProgramRun run = RunProgram(dir, words);
    EXPECT_EQ(run.status, 0) << words << "\n" << run.errors;
    // rfind with position 0 looks at the start of the text alone, which makes this a test for a
    // prefix.
    EXPECT_EQ(run.screen.rfind("usage: zelstat", 0), 0u) << words;
  }
  for (const char* words : {"-V", "--version"}) {
    const ProgramRun run = RunProgram(dir, words);
    EXPECT_EQ(run.status, 0) << words;
    EXPECT_EQ(run.screen.rfind("zelstat ", 0), 0u) << words;
  }
  // "--whole-log now" is faulted for its second word, so the option itself is known. "--init
  // --teams" shows that a word with a leading dash is not taken as the directory to make.
  const struct {
    const char* words;
    const char* first_line;
  } bad[] = {
      {"--wholelog", "zelstat: unknown option '--wholelog'"},
      {"--whole-log now", "zelstat: unexpected argument 'now'"},
      {"-x", "zelstat: unknown option '-x'"},
      {"--init --teams", "zelstat: unknown option '--teams'"},
      {"--init a b", "zelstat: unexpected argument 'b'"},
      {"export --json --pretty", "zelstat: unknown option '--pretty'"},
      {"export", "zelstat: export needs --json or --csv"},
  };
  for (const auto& c : bad) {
    const ProgramRun run = RunProgram(dir, c.words);
    EXPECT_EQ(run.status, 64) << c.words;
    // Only the first line is fixed; what follows it on standard error may change freely. Standard
    // output must stay empty, so that a script reading it gets nothing from a mistyped command.
    EXPECT_EQ(Lines(run.errors).at(0), c.first_line) << c.words;
    EXPECT_EQ(run.screen, "") << c.words;
  }
  // Gives export a readable database, so that its failure below comes from the output and not from
  // a missing GAME.DAT.
  for (const auto& c : SmallDatabase().files) dir.Put(c.first, c.second);
  for (const char* words : {"--help", "-V", "export --json"}) {
    // The command is built by hand because standard output has to go to /dev/full, the Linux
    // device on which each write fails as on a full disk. Standard error goes to a file outside
    // the run directory.
    const std::string command = "cd " + ShellQuoted(dir.run().string()) + " && " +
                                ShellQuoted(ZELSTAT_BINARY) + " " + words + " >/dev/full 2>" +
                                ShellQuoted((dir.root() / "err").string());
    const int raw = std::system(command.c_str());
    // std::system returns a wait status, not an exit code. WEXITSTATUS has a meaning only when the
    // program ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(raw)) << words;
    EXPECT_EQ(WEXITSTATUS(raw), 1) << words << " >/dev/full";
    EXPECT_NE(ReadBytes(dir.root() / "err").find("standard output"), std::string::npos) << words;
  }
}

// The advice's shell words give the directory back whole when the shell
// reads them, a directory name with a single quote, a double quote or a
// blank included.
TEST(FirstDayTest, AdviceNamesAnyDirectoryAsOneShellWord) {
  // The third name also holds $HOME and backquotes, which a shell still expands between double
  // quotes, so quoting the path that way would not pass.
  for (const char* name : {"Bob's server", "say \"hi\"", "it's \"x\" $HOME `y`"}) {
    SCOPED_TRACE(name);
    ScratchDir scratch;
    const fs::path dir = scratch.run() / name;
    fs::create_directory(dir);
    const fs::path err = scratch.root() / "stderr";
    const std::string run = "cd " + ShellQuoted(dir.string()) + " && " +
                            ShellQuoted(ZELSTAT_BINARY) + " </dev/null >/dev/null 2>" +
                            ShellQuoted(err.string());
    // The directory is empty, so the program is bound to report missing files and fail. Only -1,
    // which means no shell could be started, stops the test here.
    ASSERT_NE(std::system(run.c_str()), -1);
    const std::string errors = ReadBytes(err);
    const std::string before = "zelstat --init ", after = " writes the missing";
    const size_t start = errors.find(before);
    ASSERT_NE(start, std::string::npos) << errors;
    // Searched from `start` on, so the end found belongs to this piece of advice.
    const size_t end = errors.find(after, start);
    ASSERT_NE(end, std::string::npos) << errors;
    // Cuts out what lies between the two texts. With `start` at 10 and 15 characters in `before`,
    // an `end` at 40 gives the 15 characters from position 25.
    const std::string word = errors.substr(start + before.size(), end - start - before.size());
    // What the shell makes of the word.
    const fs::path out = scratch.root() / "word";
    // The word goes in as printed, without further quoting, so the shell has to undo the program's
    // own. If it broke into several words, printf would repeat %s and join them without the blank,
    // and the comparison would show it.
    const std::string echo = "printf %s " + word + " >" + ShellQuoted(out.string());
    ASSERT_EQ(std::system(echo.c_str()), 0) << word;
    EXPECT_EQ(ReadBytes(out), zelstat::ShownPath(dir)) << word;
  }
}

// Starts from the good database, changes one thing for each case, and expects status 1 with a
// message and no output.
TEST(FirstDayTest, ExportStopsAtWhatItCannotRead) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> changes;  // "" removes the file
    const char* errors;                          // <dir> for the directory
  };
  const Case cases[] = {
      {"a record missing",
       {{"3.DAT", ""}},
       "zelstat: File not found (3.DAT): GAME.DAT counts this player, but his record is not "
       "there; put it back from a backup\n"},
      {"a commit under way",
       {{".zelstat-journal", "x"}},
       "zelstat: a run is changing the database in <dir> (or one was killed while it did): "
       "export again once zelstat has run to its end there\n"},
      {"no GAME.DAT", {{"GAME.DAT", ""}}, "zelstat: File not found (GAME.DAT)\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    for (const auto& [name, bytes] : SmallDatabase().files) dir.Put(name, bytes);
    // An entry with bytes adds or replaces a file. The journal needs no real content for its case:
    // the single byte "x" is enough to make export refuse.
    for (const auto& [name, bytes] : c.changes) {
      if (bytes.empty())
        fs::remove(dir.run() / name);
      else
        dir.Put(name, bytes);
    }
    const ProgramRun run = RunProgram(dir, "export --json");
    EXPECT_EQ(run.status, 1) << "case " << c.name;
    // In the first case records 1 and 2 are readable, yet nothing may be printed: export has to
    // read the whole database before it writes, or a consumer would get half a document.
    EXPECT_EQ(run.screen, "") << "case " << c.name << ": nothing on standard output";
    std::string errors = c.errors;
    if (const size_t at = errors.find("<dir>"); at != std::string::npos)
      errors.replace(at, 5, zelstat::ShownPath(dir.run()));
    EXPECT_EQ(run.errors, errors) << "case " << c.name;
  }
  // This directory has no database, which alone would give status 1. Status 64 shows that the
  // arguments are checked first.
  ScratchDir dir;
  EXPECT_EQ(RunProgram(dir, "export").status, 64);
  EXPECT_EQ(RunProgram(dir, "export --xml").status, 64);
  const ProgramRun bad = RunProgram(dir, "export --csv --tsv");
  EXPECT_EQ(bad.status, 64);
  EXPECT_EQ(Lines(bad.errors).at(0), "zelstat: unknown option '--tsv'");
}

// The fields of CSV text (RFC 4180: quoted fields, doubled quotes, CR LF).
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  // Starts with one row of one empty field, and a row is added only together with a first field,
  // so rows.back().back() can be used at each step.
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A quote opens a quoted field only while the field is still empty; later in an unquoted field
    // it is kept as an ordinary character.
    if (c == '"' && rows.back().back().empty()) {
      // Steps over the opening quote and copies up to the closing one, commas and line ends
      // included. It leaves i on the closing quote, which the outer loop then passes.
      for (++i; i < text.size(); ++i) {
        // Two quotes in a row stand for one: the field "a""b" in quotes gives a"b. This has to be
        // tested before the single quote, which would end the field at the first of the pair.
        if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') {
          rows.back().back() += '"';
          ++i;
        } else if (text[i] == '"') {
          break;
        } else {
          rows.back().back() += text[i];
        }
      }
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // Skips the LF of the pair. A CR or LF standing alone is not a row end and is kept in the
      // field.
      ++i;
      rows.emplace_back(1);
    } else {
      rows.back().back() += c;
    }
  }
  // The CR LF after the last row opens a row with one empty field, which is dropped; empty text
  // gives no rows at all. A last row such as ",," has three fields and stays.
  if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
  return rows;
}

// A name holding a line end (LF or CR, kept between the double quotes of
// its record line) is one CSV field between double quotes, so that a CSV
// reader takes the record as one row.
TEST(FirstDayTest, ExportQuotesANameHoldingALineEnd) {
  ScratchDir dir;
  dir.Put("GAME.DAT", " 3\r\n 1\r\n 1\r\n 1\r\n");
  dir.Put("1.DAT", "\"Cy\nd\"\r\n 1\r\n 0\r\n 0\r\n 0\r\n 0\r\n");
  dir.Put("2.DAT", "\"Dee\rx\"\r\n 2\r\n 0\r\n 0\r\n 0\r\n 0\r\n");
  dir.Put("3.DAT", "Eve\r\n 3\r\n 0\r\n 0\r\n 0\r\n 0\r\n");
  const ProgramRun csv = RunProgram(dir, "export --csv");
  ASSERT_EQ(csv.status, 0) << csv.errors;
  const std::string rows = csv.screen.substr(csv.screen.find("_wins\r\n") + 7);
  EXPECT_EQ(rows,
            "1,\"Cy\nd\",1,0,0,0,0,0,,,1,1\r\n"
            "2,\"Dee\rx\",2,0,0,0,0,0,,,1,1\r\n"
            "3,Eve,3,0,0,0,0,0,,,1,1\r\n");
  const auto parsed = ParseCsv(csv.screen);
  ASSERT_EQ(parsed.size(), 4u);
  EXPECT_EQ(parsed[1][1], "Cy\nd");
  EXPECT_EQ(parsed[2][1], "Dee\rx");
  EXPECT_EQ(parsed[3][1], "Eve");
}

// The places of the export, as "place_by_games,place_by_wins,
// place_among_all_by_games,place_among_all_by_wins" of each record: a page's
// places are the ones its script shows (a row whose key cell reads as the
// one above shares its place), empty where the page does not list the
// player; the places among all count every player by his key as number text
// shows it.
TEST(FirstDayTest, ExportGivesThePagesPlacesAndEveryPlayersPlaceAmongAll) {
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> records;  // wins and losses lines
    std::vector<const char*> places;
  } cases[] = {
      {"three at 10 games, then one",
       {{"6", "4"}, {"10", "0"}, {"3", "7"}, {"5", "4"}},
       {"1,,1,2", "1,1,1,1", "1,,1,4", ",,4,3"}},
      {"three tied above one",
       {{"12", "0"}, {"12", "0"}, {"10", "0"}, {"12", "0"}, {"4", "0"}},
       {"1,1,1,1", "1,1,1,1", "4,4,4,4", "1,1,1,1", ",,5,5"}},
      // Games played of 12345678 and 12345679 are both " 1.234568E+07" on
      // the page; wins of 12345670 are " 1.234567E+07".
      {"keys equal in seven digits",
       {{"12345678", "0"}, {"12345670", "9"}, {"9", "3"}},
       {"1,1,1,1", "1,2,1,2", "3,,3,3"}},
      // The same single-precision wins, listed in record order, but the
      // second page's key cells hold the lines as they are.
      {"wins lines the script reads apart",
       {{"10", "2"}, {"10.000000001", "1"}, {" 10", "0"}},
       {"1,1,1,1", "2,2,2,1", "3,3,3,1"}},
      {"a number the script does not read", {{"&H0A", "0"}, {"10", "0"}}, {"1,1,1,1", "1,2,1,1"}},
      // Counting down from 12 never meets 10.5: the page leaves it out.
      {"a key the page leaves out",
       {{"12", "0"}, {"10.5", "0"}, {"10", "0"}},
       {"1,1,1,1", ",,2,2", "2,2,3,3"}},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.Put("GAME.DAT",
            zelstat::NumberText(static_cast<float>(c.records.size())) + "\r\n 0\r\n 0\r\n 0\r\n");
    for (size_t i = 0; i < c.records.size(); ++i)
      dir.Put(std::to_string(i + 1) + ".DAT", "P" + std::to_string(i + 1) + "\r\n 0\r\n" +
                                                  c.records[i].first + "\r\n" +
                                                  c.records[i].second + "\r\n 0\r\n 0\r\n");
    const ProgramRun csv = RunProgram(dir, "export --csv");
    ASSERT_EQ(csv.status, 0) << c.name << ": " << csv.errors;
    const auto rows = ParseCsv(csv.screen);
    ASSERT_EQ(rows.size(), c.records.size() + 1) << c.name;
    for (size_t i = 0; i < c.records.size(); ++i) {
      const std::vector<std::string>& row = rows[i + 1];
      ASSERT_EQ(row.size(), 12u) << c.name;
      EXPECT_EQ(row[8] + "," + row[9] + "," + row[10] + "," + row[11], c.places[i])
          << c.name << ", record " << i + 1;
    }
    // The JSON gives the same places, null where the CSV leaves one empty.
    const ProgramRun json = RunProgram(dir, "export --json");
    ASSERT_EQ(json.status, 0) << c.name;
    for (size_t i = 0; i < c.records.size(); ++i) {
      std::vector<std::string> places(1);
      for (const char* p = c.places[i]; *p != '\0'; ++p) {
        if (*p == ',')
          places.emplace_back();
        else
          places.back() += *p;
      }
      for (std::string& place : places)
        if (place.empty()) place = "null";
      const std::string fields = "\"place_by_games\": " + places[0] +
                                 ", \"place_by_wins\": " + places[1] +
                                 ", \"place_among_all_by_games\": " + places[2] +
                                 ", \"place_among_all_by_wins\": " + places[3] + "}";
      const std::string line = Lines(json.screen).at(7 + i);
      EXPECT_NE(line.find(fields), std::string::npos)
          << c.name << ", record " << i + 1 << ": " << line;
    }
  }
}

// Every player record of the golden cases' expected databases, in one
// database, exported with --raw and read back: each name comes back byte for
// byte, and
// each number is the one the program reads from the record.
TEST(FirstDayTest, ExportGivesBackEveryNameOfTheGoldenCases) {
  ScratchDir dir;
  std::vector<zelstat::RecordLines> records;
  const fs::path golden = fs::path(ZELSTAT_SOURCE_DIR) / "tests" / "golden";
  std::vector<fs::path> files;
  for (const auto& folder : fs::directory_iterator(golden))
    if (fs::is_directory(folder.path() / "expected"))
      for (const auto& entry : fs::directory_iterator(folder.path() / "expected"))
        if (zelstat::IsRecordFileName(entry.path().filename().string()))
          files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    const std::string bytes = ReadBytes(file);
    zelstat::RecordLines lines;
    if (zelstat::ParseRecordItems(bytes, file.string(), zelstat::kRecordLines, lines) <
        zelstat::kRecordLines)
      continue;  // a damaged record, which the export refuses
    bool readable = true;
    try {
      for (int i = 1; i < zelstat::kRecordLines; ++i) zelstat::ReadNumber(lines[i], "record");
    } catch (const zelstat::RunError&) {
      readable = false;
    }
    if (!readable) continue;
    records.push_back(lines);
    dir.Put(std::to_string(records.size()) + ".DAT", bytes);
  }
  ASSERT_GT(records.size(), 500u);
  dir.Put("GAME.DAT",
          zelstat::NumberText(static_cast<float>(records.size())) + "\r\n 0\r\n 0\r\n 0\r\n");

  const ProgramRun csv = RunProgram(dir, "export --csv --raw");
  ASSERT_EQ(csv.status, 0) << csv.errors;
  const auto rows = ParseCsv(csv.screen);
  ASSERT_EQ(rows.size(), records.size() + 1);
  for (size_t i = 0; i < records.size(); ++i) {
    const std::vector<std::string>& row = rows[i + 1];
    ASSERT_EQ(row.size(), 12u) << "record " << i + 1;
    EXPECT_EQ(row[0], std::to_string(i + 1));
    EXPECT_EQ(row[1], records[i][0]) << "record " << i + 1 << " (" << files.size() << " files)";
  }

#ifdef ZELSTAT_HAVE_NLOHMANN_JSON
  const ProgramRun json = RunProgram(dir, "export --json --raw");
  ASSERT_EQ(json.status, 0) << json.errors;
  const nlohmann::json doc = nlohmann::json::parse(json.screen);
  ASSERT_EQ(doc["totals"]["players"].get<double>(), static_cast<double>(records.size()));
  const nlohmann::json& players = doc["players"];
  ASSERT_EQ(players.size(), records.size());
  const char* const keys[] = {"score", "wins", "losses", "allies_games", "axis_games"};
  for (size_t i = 0; i < records.size(); ++i) {
    const nlohmann::json& player = players[i];
    EXPECT_EQ(player["number"].get<long>(), static_cast<long>(i + 1));
    // The JSON text is ASCII; each character of the name stands for the byte
    // of its code.
    const std::u32string name = [&] {
      const std::string utf8 = player["name"].get<std::string>();
      std::u32string codes;
      for (size_t k = 0; k < utf8.size(); ++k) {
        const unsigned char b = static_cast<unsigned char>(utf8[k]);
        if (b < 0x80) {
          codes += b;
        } else {
          codes += static_cast<char32_t>(((b & 0x1f) << 6) |
                                         (static_cast<unsigned char>(utf8[k + 1]) & 0x3f));
          ++k;
        }
      }
      return codes;
    }();
    std::string bytes;
    for (char32_t code : name) {
      ASSERT_LT(code, 256u) << "record " << i + 1;
      bytes += static_cast<char>(code);
    }
    EXPECT_EQ(bytes, records[i][0]) << "record " << i + 1;
    for (int k = 0; k < 5; ++k)
      EXPECT_EQ(player[keys[k]].get<double>(), zelstat::ReadNumber(records[i][k + 1]))
          << "record " << i + 1 << " " << keys[k];
  }
#else
  GTEST_SKIP() << "the JSON half needs nlohmann-json3-dev";
#endif
}

// `text` as a JSON string of ASCII: between double quotes, each \ and "
// after a \.
std::string JsonQuoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
  return quoted + "\"";
}

// Fractional values leave the export in their shortest form that reads
// back as the same value (0.1, not 0.10000000000000001), in the CSV and
// the JSON alike; and names holding \ and " are given in the JSON so that
// a parser gives back their bytes.
TEST(FirstDayTest, ExportGivesFractionsShortAndNamesThatParseBack) {
  const struct {
    const char* score;  // the record's score line
    const char* shown;  // the export's text of it
  } cases[] = {
      {".1", "0.1"},
      {"0.3", "0.3"},
      {"-.25", "-0.25"},
      {"2.5", "2.5"},
      {"1234.5678", "1234.5678"},
      {"1e-7", "1e-07"},
      {"0.7", "0.7"},
      {"100000000000", "100000000000"},
  };
  const std::string names[] = {"A\\\"b\\\\c", "q\"uote", "back\\", "\\n"};
  ScratchDir dir;
  const size_t count = std::size(cases);
  for (size_t i = 0; i < count; ++i)
    dir.Put(std::to_string(i + 1) + ".DAT",
            names[i % std::size(names)] + "\r\n" + cases[i].score + "\r\n1\r\n0\r\n1\r\n0\r\n");
  dir.Put("GAME.DAT", " " + std::to_string(count) + "\r\n 0\r\n 0\r\n 0\r\n");
  for (const char* raw : {"", " --raw"}) {
    SCOPED_TRACE(raw);
    const ProgramRun csv = RunProgram(dir, std::string("export --csv") + raw);
    ASSERT_EQ(csv.status, 0) << csv.errors;
    const auto rows = ParseCsv(csv.screen);
    ASSERT_EQ(rows.size(), count + 1);
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(rows[i + 1].at(2), cases[i].shown) << "score " << cases[i].score;
      EXPECT_EQ(rows[i + 1].at(1), names[i % std::size(names)]);
    }
    const ProgramRun json = RunProgram(dir, std::string("export --json") + raw);
    ASSERT_EQ(json.status, 0) << json.errors;
    for (size_t i = 0; i < count; ++i)
      EXPECT_NE(json.screen.find("\"number\": " + std::to_string(i + 1) +
                                 ", \"name\": " + JsonQuoted(names[i % std::size(names)]) +
                                 ", \"score\": " + cases[i].shown + ","),
                std::string::npos)
          << "score " << cases[i].score << "\n"
          << json.screen;
#ifdef ZELSTAT_HAVE_NLOHMANN_JSON
    const nlohmann::json doc = nlohmann::json::parse(json.screen);
    ASSERT_EQ(doc["players"].size(), count);
    for (size_t i = 0; i < count; ++i)
      EXPECT_EQ(doc["players"][i]["name"].get<std::string>(), names[i % std::size(names)]);
#endif
  }
}

}  // namespace
}  // namespace zelstat_test
