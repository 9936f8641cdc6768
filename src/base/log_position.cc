/*
 * Turns a LogPosition into a text of four lines and reads it back: a fixed first line, then a
 * length and two digests, each behind its label. The reader expects the writer's exact order and
 * gives nothing for any departure, so the two must change together.
 */
#include "base/log_position.h"

#include <cctype>

#include "base/server_files.h"

namespace zelstat {

namespace {

constexpr std::string_view kFirstLine = "zelstat log position 1";

// Takes the next line, which must begin with `label` and a blank, and gives
// what follows them.
bool TakeLine(std::string_view& bytes, std::string_view label, std::string_view& value) {
  const size_t end = bytes.find(kLineEnd);
  if (end == std::string_view::npos) return false;
  const std::string_view line = bytes.substr(0, end);
  bytes.remove_prefix(end + 2);
  // The size test comes first so that line[label.size()] exists; a label and blank alone pass,
  // with an empty value.
  if (line.size() <= label.size() || line.compare(0, label.size(), label) != 0 ||
      line[label.size()] != ' ')
    return false;
  value = line.substr(label.size() + 1);
  return true;
}

}  // namespace

std::string LogPositionBytes(const LogPosition& position) {
  return std::string(kFirstLine) + kLineEnd + "counted " + std::to_string(position.counted.length) +
         kLineEnd + "log " + position.counted.digest.Hex() + kLineEnd + "totals " +
         position.totals.Hex() + kLineEnd;
}

std::optional<LogPosition> ParseLogPosition(std::string_view bytes) {
  if (bytes.compare(0, kFirstLine.size(), kFirstLine) != 0) return std::nullopt;
  bytes.remove_prefix(kFirstLine.size());
  // The line must end right here, so one ending in "12" instead of "1" is refused.
  if (bytes.compare(0, 2, kLineEnd) != 0) return std::nullopt;
  bytes.remove_prefix(2);
  std::string_view counted, log, totals;
  if (!TakeLine(bytes, "counted", counted) || !TakeLine(bytes, "log", log) ||
      !TakeLine(bytes, "totals", totals) || !bytes.empty())
    return std::nullopt;
  // Nineteen digits make at most 10^19 - 1, below 2^64, so the sum cannot wrap; without the empty
  // test, no digits would read as 0.
  if (counted.empty() || counted.size() > 19) return std::nullopt;
  LogPosition position;
  for (char c : counted) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    position.counted.length = position.counted.length * 10 + static_cast<std::uintmax_t>(c - '0');
  }
  const std::optional<Digest> log_digest = Digest::FromHex(log);
  const std::optional<Digest> totals_digest = Digest::FromHex(totals);
  if (!log_digest || !totals_digest) return std::nullopt;
  position.counted.digest = *log_digest;
  position.totals = *totals_digest;
  return position;
}

}  // namespace zelstat
