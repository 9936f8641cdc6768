// The notes a run writes on standard error to say why it did what it did:
// what they are made of and how they are held. None of them changes the
// screen or a file, and none may end a run: what they read, they read
// without raising an error.
//
// Every line starts with kNotePrefix, "zelstat: ". The lines of a run are
// held while it runs and written after its final screen (HeldLines), so
// that they stand below the screen on a terminal instead of being drawn
// over. The notes of each phase are in their own files: advice.h (the
// error line's advice, the missing files), log_survey.h (a log without a
// completed game), template_warnings.h and summary.h (a run that wrote the
// pages).
#ifndef ZELSTAT_RUN_NOTES_H_
#define ZELSTAT_RUN_NOTES_H_

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace zelstat {

inline constexpr char kNotePrefix[] = "zelstat: ";

// Lines for standard error, held until the holder goes: then they are
// written out whole, however the run ended. Used as the stream itself.
class HeldLines : public std::ostringstream {
 public:
  explicit HeldLines(std::ostream& out) : out_(out) {}
  ~HeldLines() override { out_ << str() << std::flush; }
  HeldLines(const HeldLines&) = delete;
  HeldLines& operator=(const HeldLines&) = delete;

 private:
  std::ostream& out_;
};

// A count as a whole number where it is one.
std::string Count(double value);

// A count and its noun: "1 game", "14 games".
std::string Counted(double value, const char* one, const char* many);

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& items);

}  // namespace zelstat

#endif  // ZELSTAT_RUN_NOTES_H_
