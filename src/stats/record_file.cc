/*
 * Turns GAME.DAT and the players' numbered record files into values and back, as lines of text.
 * Reading takes a file's bytes through ItemReader item by item; the shorter ReadRecord and
 * ReadRecordItems overloads lead to the longer ones, which end in ParseRecordItems. Only a
 * record's first line, the name, is encoded on writing and decoded on reading. ReadBackRecord
 * tells what a record would give when read, without touching the disk.
 */
#include "stats/record_file.h"

#include <cerrno>

#include "base/error.h"
#include "base/file_io.h"
#include "base/platform.h"
#include "server/item_reader.h"
#include "server/number_text.h"

namespace zelstat {

namespace {

// First byte inside the quotes of a name that itself holds quotes; kEscapedQuote then stands for
// each of them.
constexpr char kEscapedMark = '\x01';
constexpr char kEscapedQuote = '\x02';

// True when text-item reading gives `name`, written as a line, back unchanged.
bool ReadsBackUnchanged(std::string_view name) {
  // Must come first: front() and back() need a non-empty name.
  if (name.empty()) return true;
  if (name.front() == ' ' || name.front() == '"' || name.back() == ' ') return false;
  // Bytes that end or vanish from an item (a log line holds none but the comma).
  static constexpr std::string_view kBreaking(",\r\n\t\x1a\0", 6);
  // The set is built with its length, 6, because its last byte is a NUL that would otherwise end
  // it.
  return name.find_first_of(kBreaking) == std::string_view::npos;
}

}  // namespace

GameTotals ReadGameTotals(const Folder& folder, std::string* players_item) {
  const std::string bytes = ReadWholeFile(folder, kGameTotalsFile);
  const std::string name = folder.Spelling(kGameTotalsFile);
  ItemReader in(bytes, name);
  GameTotals totals;
  const std::string players = in.Read();
  // Handed out before the conversion, so the caller has the item's text even when a number is
  // refused.
  if (players_item != nullptr) *players_item = players;
  totals.players = ToSingle(ReadNumber(players, name), name);
  totals.games = ToSingle(ReadNumber(in.Read(), name), name);
  totals.allies = ToInt32(ReadNumber(in.Read(), name), name);
  totals.axis = ToInt32(ReadNumber(in.Read(), name), name);
  return totals;
}

std::optional<GameTotals> ReadGameTotalsIfReadable(const Folder& folder) {
  if (!folder.Exists(kGameTotalsFile)) return std::nullopt;
  try {
    return ReadGameTotals(folder);
  } catch (const RunError&) {
    // What the run's own reading of GAME.DAT raises where it reads it.
    return std::nullopt;
  }
}

std::string GameTotalsBytes(const GameTotals& totals) {
  return NumberText(totals.players) + kLineEnd + NumberText(totals.games) + kLineEnd +
         NumberText(totals.allies) + kLineEnd + NumberText(totals.axis) + kLineEnd;
}

// The number's text starts with a blank, which substr drops: " 12.DAT" becomes "12.DAT".
std::string RecordFileName(float n) { return (NumberText(n) + ".DAT").substr(1); }

std::string EncodeName(std::string_view name) {
  if (ReadsBackUnchanged(name)) return std::string(name);
  // Quotes alone protect blanks and commas, but a quote inside the name would end the item early,
  // so such a name takes the marked form: a"b is stored as "\x01a\x02b".
  if (name.find('"') == std::string_view::npos) return "\"" + std::string(name) + "\"";
  std::string line = "\"";
  line += kEscapedMark;
  for (char c : name) line += c == '"' ? kEscapedQuote : c;
  return line + "\"";
}

std::string DecodeName(std::string_view item) {
  if (item.empty() || item.front() != kEscapedMark) return std::string(item);
  std::string name;
  for (char c : item.substr(1)) name += c == kEscapedQuote ? '"' : c;
  return name;
}

// `wanted` must not exceed the room in `lines`. The result may be smaller when the file ends
// early; `bytes` is the caller's buffer.
int ReadRecordItems(const Folder& folder, const std::string& file_name, int wanted,
                    RecordLines& lines, std::string& bytes, FileStamp* stamp) {
  if (!folder.Exists(file_name)) throw RunError(kFileNotFound, file_name);
  const std::string spelling = folder.Spelling(file_name);
  // Cleared so that a zero after a failed read means no system error was set, not one left from
  // before; EACCES then stands in.
  errno = 0;
  ReadRefusal refusal;
  if (!ReadFileBytes(folder.dir() / spelling, bytes, kWholeFileLimit, refusal, stamp)) {
    if (refusal.not_regular) ThrowNotRegularFile(spelling);
    if (refusal.too_large) ThrowTooLarge(spelling, kWholeFileLimit);
    if (errno == 0) errno = EACCES;
    ThrowErrno(spelling);
  }
  return ParseRecordItems(bytes, spelling, wanted, lines);
}

int ReadRecordItems(const Folder& folder, const std::string& file_name, int wanted,
                    RecordLines& lines) {
  std::string bytes;
  return ReadRecordItems(folder, file_name, wanted, lines, bytes);
}

// Entries from the returned count on are not cleared, so callers must go by the count.
int ParseRecordItems(std::string_view bytes, const std::string& file_name, int wanted,
                     RecordLines& lines) {
  ItemReader in(bytes, file_name);
  int count = 0;
  while (count < wanted && !in.AtEnd() && in.TryRead(lines[count])) ++count;
  if (count > 0) lines[0] = DecodeName(lines[0]);
  return count;
}

RecordLines ReadRecord(const Folder& folder, const std::string& file_name, std::string& bytes,
                       FileStamp* stamp) {
  RecordLines lines;
  if (ReadRecordItems(folder, file_name, kRecordLines, lines, bytes, stamp) < kRecordLines)
    throw RunError(kInputPastEnd, folder.Spelling(file_name));
  return lines;
}

RecordLines ReadRecord(const Folder& folder, const std::string& file_name) {
  std::string bytes;
  return ReadRecord(folder, file_name, bytes);
}

int ReadBackRecord(const RecordLines& written, RecordLines& read) {
  // A line free of the bytes that split, join or end items reads back with
  // its blanks at both ends dropped; anything else takes a real reading. The
  // name line reads back unchanged by the way it is stored.
  bool plain = true;
  for (int i = 1; i < kRecordLines && plain; ++i)
    plain = written[i].find_first_of(kItemBreakingBytes) == std::string::npos;
  if (!plain) {
    const int count = ParseRecordItems(RecordBytes(written), "record", kRecordLines, read);
    // Removes what an earlier use of `read` may have left beyond the items found.
    for (int i = count; i < kRecordLines; ++i) read[i].clear();
    return count;
  }
  read[0] = written[0];
  for (int i = 1; i < kRecordLines; ++i) {
    const std::string& line = written[i];
    const size_t first = line.find_first_not_of(' ');
    // A line of blanks only has no first position and gives an empty item; "  ab " has first 2 and
    // last 3, so 2 characters are kept.
    read[i] = first == std::string::npos
                  ? std::string()
                  : line.substr(first, line.find_last_not_of(' ') + 1 - first);
  }
  return kRecordLines;
}

// Lines after the name are written raw: a comma in one splits it when read, the case
// ReadBackRecord parses for.
std::string RecordBytes(const RecordLines& lines) {
  std::string bytes = EncodeName(lines[0]) + kLineEnd;
  for (int i = 1; i < kRecordLines; ++i) bytes += lines[i] + kLineEnd;
  return bytes;
}

}  // namespace zelstat
