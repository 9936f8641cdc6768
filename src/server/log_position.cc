/*
 * Turns a LogPosition into the lines of a version 3 record and reads records of versions 1 to 3
 * back. Both public readers go through ParsePosition, which checks the position's lines strictly
 * and hands over unchecked whatever follows them in version 3. ParseLogPosition ignores that
 * remainder, while RecordIndexOf checks its length and digest, so a damaged index does not cost
 * the position. A mismatch gives nothing, not a partly filled result.
 */
#include "server/log_position.h"

#include <cctype>

#include "base/server_files.h"

namespace zelstat {

namespace {

// The three first lines must stay equally long: ParsePosition removes kFirstLine.size() bytes
// whichever of them matched.
constexpr std::string_view kFirstLine = "zelstat log position 3";
constexpr std::string_view kFirstLineOfVersion2 = "zelstat log position 2";
constexpr std::string_view kFirstLineOfVersion1 = "zelstat log position 1";

// Takes the next line, which must begin with `label` and a blank, and gives
// what follows them.
bool TakeLine(std::string_view& bytes, std::string_view label, std::string_view& value) {
  const size_t end = bytes.find(kLineEnd);
  if (end == std::string_view::npos) return false;
  const std::string_view line = bytes.substr(0, end);
  // The line is removed from `bytes` even when its label then turns out wrong, so a caller has to
  // give up on false and not try another label.
  bytes.remove_prefix(end + 2);
  // The size test comes first because it keeps line[label.size()] inside the line. "counted" alone
  // is refused here; "counted " passes with an empty value, which ParseLength refuses.
  if (line.size() <= label.size() || line.compare(0, label.size(), label) != 0 ||
      line[label.size()] != ' ')
    return false;
  value = line.substr(label.size() + 1);
  return true;
}

// A position: decimal digits only, as many as a 64-bit value holds.
bool ParseLength(std::string_view text, std::uintmax_t& length) {
  // Nineteen nines are still below 2^64, so the sum below cannot overflow. Any text of 20 digits
  // is refused, even one that would fit.
  if (text.empty() || text.size() > 19) return false;
  length = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    length = length * 10 + static_cast<std::uintmax_t>(c - '0');
  }
  return true;
}

// The earlier ends: pairs of a position and a digest, one blank before each.
bool ParseEarlier(std::string_view text, std::vector<LogPrefix>& ends) {
  while (!text.empty()) {
    // The count is tested before a pair is added, so a 17th pair makes the whole line invalid.
    if (text[0] != ' ' || ends.size() == LogPosition::kEarlierEnds) return false;
    text.remove_prefix(1);
    const size_t blank = text.find(' ');
    if (blank == std::string_view::npos) return false;
    LogPrefix end;
    if (!ParseLength(text.substr(0, blank), end.length)) return false;
    text.remove_prefix(blank + 1);
    // Near the end of the text this may be fewer than 32 characters; FromHex then gives nothing,
    // and the removal of 32 below is not reached.
    const std::optional<Digest> digest = Digest::FromHex(text.substr(0, 32));
    if (!digest) return false;
    end.digest = *digest;
    text.remove_prefix(32);
    // Strictly ascending: an end equal to the one before it is refused too.
    if (!ends.empty() && ends.back().length >= end.length) return false;
    ends.push_back(end);
  }
  return true;
}

}  // namespace

std::string LogPositionHead(const LogPosition& position, std::string_view records) {
  std::string bytes = std::string(kFirstLine) + kLineEnd + "counted " +
                      std::to_string(position.counted.length) + kLineEnd + "log " +
                      position.counted.digest.Hex() + kLineEnd + "totals " + position.totals.Hex() +
                      kLineEnd + "earlier";
  // Keeps the newest ends, which stand last: of 20 ends the first 4 are skipped. Writing more than
  // kEarlierEnds would give a record that ParseEarlier refuses.
  const size_t skip = position.earlier.size() > LogPosition::kEarlierEnds
                          ? position.earlier.size() - LogPosition::kEarlierEnds
                          : 0;
  for (size_t i = skip; i < position.earlier.size(); ++i)
    bytes +=
        " " + std::to_string(position.earlier[i].length) + " " + position.earlier[i].digest.Hex();
  bytes += kLineEnd;
  bytes += "records " + std::to_string(records.size()) + " " + DigestOf(records).Hex();
  bytes += kLineEnd;
  return bytes;
}

namespace {

// The position of `bytes`; `rest` is set to what follows its lines (the
// index of version 3).
std::optional<LogPosition> ParsePosition(std::string_view bytes, std::string_view& rest) {
  const bool version1 = bytes.compare(0, kFirstLineOfVersion1.size(), kFirstLineOfVersion1) == 0;
  const bool version2 = bytes.compare(0, kFirstLineOfVersion2.size(), kFirstLineOfVersion2) == 0;
  const bool version3 = bytes.compare(0, kFirstLine.size(), kFirstLine) == 0;
  if (!version1 && !version2 && !version3) return std::nullopt;
  bytes.remove_prefix(kFirstLine.size());
  // Refuses a longer first line that merely begins like a known one, such as "position 2.1".
  if (bytes.compare(0, 2, kLineEnd) != 0) return std::nullopt;
  bytes.remove_prefix(2);
  std::string_view counted, log, totals;
  if (!TakeLine(bytes, "counted", counted) || !TakeLine(bytes, "log", log) ||
      !TakeLine(bytes, "totals", totals))
    return std::nullopt;
  LogPosition position;
  if (!version1) {
    // The last line: "earlier", then its pairs.
    const size_t end = bytes.find(kLineEnd);
    // Once the compare has passed, `end` is at least 7, as "earlier" holds no line end, so end - 7
    // cannot wrap. An empty remainder means no earlier ends.
    if (end == std::string_view::npos || bytes.compare(0, 7, "earlier") != 0 ||
        !ParseEarlier(bytes.substr(7, end - 7), position.earlier))
      return std::nullopt;
    bytes.remove_prefix(end + 2);
  }
  if (version3) {
    // Emptied so that the test below, which refuses bytes after the last line of versions 1 and 2,
    // lets version 3 through.
    rest = bytes;
    bytes = {};
  }
  if (!bytes.empty() || !ParseLength(counted, position.counted.length)) return std::nullopt;
  const std::optional<Digest> log_digest = Digest::FromHex(log);
  const std::optional<Digest> totals_digest = Digest::FromHex(totals);
  if (!log_digest || !totals_digest) return std::nullopt;
  // The ends ascend, so comparing the last one covers them all.
  if (!position.earlier.empty() && position.earlier.back().length >= position.counted.length)
    return std::nullopt;
  position.counted.digest = *log_digest;
  position.totals = *totals_digest;
  return position;
}

}  // namespace

std::optional<LogPosition> ParseLogPosition(std::string_view bytes) {
  std::string_view rest;
  return ParsePosition(bytes, rest);
}

std::optional<std::string_view> RecordIndexOf(std::string_view bytes) {
  std::string_view rest;
  // `rest` stays empty for versions 1 and 2. A version 3 record with an empty block still has its
  // "records" line here, and gives an empty view rather than nothing.
  if (!ParsePosition(bytes, rest) || rest.empty()) return std::nullopt;
  std::string_view line;
  if (!TakeLine(rest, "records", line)) return std::nullopt;
  const size_t blank = line.find(' ');
  std::uintmax_t length = 0;
  // The length must match exactly, so a block cut short and one with extra bytes both fail before
  // any digest is computed.
  if (blank == std::string_view::npos || !ParseLength(line.substr(0, blank), length) ||
      length != rest.size())
    return std::nullopt;
  const std::optional<Digest> digest = Digest::FromHex(line.substr(blank + 1));
  if (!digest || DigestOf(rest) != *digest) return std::nullopt;
  return rest;
}

}  // namespace zelstat
