// The game history of a build without SQLite: history=on is refused.
#include "base/error.h"
#include "stats/history.h"

namespace zelstat {

namespace {

// Builds the refusal without throwing it; each entry point below throws it itself, so a function
// with a return value needs no return statement after the throw.
Refusal NotBuilt() {
  return Refusal(std::string(kHistoryFile) + " cannot be kept by this zelstat!",
                 std::string("this zelstat was built without SQLite and keeps no game history (") +
                     kHistoryFile +
                     "): remove history=on from ZELCONF.DAT, or use a zelstat built with it; "
                     "nothing was changed");
}

}  // namespace

// Empty, but complete types from here on, ahead of the defaulted destructor below.
class HistoryFile {};
class HistoryRecorder {};

bool HistoryBuilt() { return false; }

// Throws before any object exists, so the member functions below have none to run on. They are
// defined because callers such as HistoryCapture still have to link against them.
GameHistory::GameHistory(Folder&, const std::optional<std::string>&) { throw NotBuilt(); }
GameHistory::~GameHistory() = default;
void GameHistory::StartRecording(const Folder&, HistoryReading) {}
void GameHistory::TakeFacts(GameFacts&&) {}
void GameHistory::AnalysisDeferred() {}
void GameHistory::TakeAnalysed(AnalysedGame&&) {}
void GameHistory::RestartAnalysis() {}
void GameHistory::EndGames(const HistoryRun&, const GameTotals&, HistoryReading) {}
void GameHistory::FinishRecording(const Digest&) {}
void GameHistory::RecordRun(const Folder&, const HistoryRun&, const Digest&, const GameTotals&) {}
void GameHistory::Settle() {}
std::vector<PlayerSkill> GameHistory::Skills() const { return {}; }

// Throws instead of returning false, and writes nothing to either stream.
bool CheckHistory(const Folder&, std::ostream&, std::ostream&) { throw NotBuilt(); }

// The readers throw too: an empty result would look like a history without games.
HistoryTable ReadHistoryTable(const Folder&, std::string_view) { throw NotBuilt(); }
std::vector<PlayerSkill> ReadPlayerSkills(const Folder&) { throw NotBuilt(); }
std::vector<std::string> ReadLastGamePlayers(const Folder&) { throw NotBuilt(); }

}  // namespace zelstat
