// The fuzz targets of tests/fuzz run as ordinary tests: every seed of
// tests/fuzz/corpus/<target>/ and every input a fuzzer once found a fault
// with, saved under tests/fuzz/regressions/<target>/, must run clean (a
// RunError is a clean end). Under the sanitizer build this also replays them
// with AddressSanitizer and UndefinedBehaviorSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_targets.h"

namespace zelstat_fuzz {
namespace {

const fs::path kFuzzDir = fs::path(ZELSTAT_SOURCE_DIR) / "tests" / "fuzz";

std::vector<fs::path> SavedInputs(const std::string& kind, const std::string& target) {
  std::vector<fs::path> inputs;
  const fs::path dir = kFuzzDir / kind / target;
  if (fs::is_directory(dir))
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.is_regular_file()) inputs.push_back(entry.path());
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

// Runs the target on `data`; "" when it ran clean, else what went wrong.
std::string Outcome(const Target& target, const std::string& data) {
  try {
    target.run(data);
  } catch (const zelstat::RunError&) {
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

TEST(FuzzRegressionTest, SeedsAndSavedFindingsRunClean) {
  for (const Target& target : kTargets) {
    EXPECT_FALSE(SavedInputs("corpus", target.name).empty())
        << "target " << target.name << " has no seed corpus";
    for (const char* kind : {"corpus", "regressions"})
      for (const fs::path& input : SavedInputs(kind, target.name))
        EXPECT_EQ(Outcome(target, ReadFile(input)), "")
            << "target " << target.name << ", input " << input.lexically_relative(kFuzzDir);
  }
}

TEST(FuzzRegressionTest, HostileNamesOpenNoOtherFileAndReachThePagesEscaped) {
  const char* const cases[] = {
      "../x\n../../x\n..\\x\n/etc/passwd\n/tmp\n",
      "CON\nPRN\nNUL\nAUX\nCOM1\nLPT1.DAT\nCON.DAT\n",
      "1.DAT\n2.dat\nGAME.DAT\nzel.tmp\ndata.tmp\nzelstat.htm\nZELHEAD.DAT\n.zelstat-journal\n",
      "<script>alert(1)</script>\n</td></tr><tr>\n<!--\n&amp;\n\"><img src=x>\n",
      "a,b\n\"a,b\"\nJoe \"Ace\" Lo\n\"\n,\n ,\n",
      "ZELUPD\nZELPLA ZELGAM\n^1ZEL^2PLA\n",
  };
  const Target& target = *FindTarget("player_names");
  for (const char* names : cases)
    EXPECT_EQ(Outcome(target, names), "") << "names " << Visible(names);
}

}  // namespace
}  // namespace zelstat_fuzz
