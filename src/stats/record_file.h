// The database files: the game totals file GAME.DAT and the player record
// files 1.DAT, 2.DAT, ...
//
// GAME.DAT holds four lines, each a number text: the players count N and the
// games played (single precision), the Allies and the Axis score totals
// (32-bit integers). A player record holds six lines: the name, then the
// total score, wins, losses, games as Allies and games as Axis. Every line
// ends in CR LF; both files are read with text-item reading.
//
// A name that text-item reading would not give back unchanged (it holds a
// comma, begins or ends with a blank or begins with a double quote) is
// stored between double quotes; one that also holds a double quote is
// stored between double quotes with a control byte 1 in front and each of
// its double quotes written as byte 2. No name from a log can hold those
// bytes, so every stored name reads back as exactly one name.
#ifndef ZELSTAT_STATS_RECORD_FILE_H_
#define ZELSTAT_STATS_RECORD_FILE_H_

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/folder.h"
#include "base/platform.h"
#include "server/game_totals.h"

namespace zelstat {

inline constexpr int kRecordLines = 6;

// The six lines of a player record as texts: the name (as the player wrote
// it), then the five numbers as they stand in the file.
using RecordLines = std::array<std::string, kRecordLines>;

// Reads GAME.DAT. Raises error 53 when it is missing, 62 when it has fewer
// than four lines, 6 when a value does not fit its type. `players_item`, when
// given, receives the text item the players count was read from.
GameTotals ReadGameTotals(const Folder& folder, std::string* players_item = nullptr);

// GAME.DAT's totals, or nothing where ReadGameTotals would raise an error
// (a missing file, fewer than four lines, a value that is no number or does
// not fit): for the notes, which never end a run.
std::optional<GameTotals> ReadGameTotalsIfReadable(const Folder& folder);

// The four lines of GAME.DAT.
std::string GameTotalsBytes(const GameTotals& totals);

// The file name of record n: the number text of n without its sign blank,
// then ".DAT" (10 gives "10.DAT").
std::string RecordFileName(float n);

// The text of the first line of a record for `name`.
std::string EncodeName(std::string_view name);

// The name a first line read by text-item reading stands for.
std::string DecodeName(std::string_view item);

// Parses up to `wanted` text items of a record's bytes into `lines` (the
// first one decoded as a name); returns how many there were.
int ParseRecordItems(std::string_view bytes, const std::string& file_name, int wanted,
                     RecordLines& lines);

// The lines a reading of the record file holding `written` gives back
// (number texts lose their sign blank), and how many there are: fewer than
// six when a line swallows the ones after it (one that begins with a double
// quote runs to the end of the file). Lines past that count are empty.
int ReadBackRecord(const RecordLines& written, RecordLines& read);

// The bytes of a record file holding `lines`.
std::string RecordBytes(const RecordLines& lines);

// Reads up to `wanted` text items of the record file `file_name` into
// `lines` (the first one decoded as a name); returns how many there were.
// Raises error 53 when the file is missing, 75 when it is not a regular
// file and 14 when it is larger than a record can be. The file is read
// through plain system calls, so that many are read at once on several
// threads; `bytes` is the room its bytes are read into, kept from one
// reading to the next. `stamp`, when given, receives the file's stamp as it
// was opened (platform.h).
int ReadRecordItems(const Folder& folder, const std::string& file_name, int wanted,
                    RecordLines& lines, std::string& bytes, FileStamp* stamp = nullptr);
int ReadRecordItems(const Folder& folder, const std::string& file_name, int wanted,
                    RecordLines& lines);

// Reads the six lines of a record, as ReadRecordItems does. Raises error 62
// as well when it has fewer than six lines; lines after the sixth are
// ignored.
RecordLines ReadRecord(const Folder& folder, const std::string& file_name, std::string& bytes,
                       FileStamp* stamp = nullptr);
RecordLines ReadRecord(const Folder& folder, const std::string& file_name);

}  // namespace zelstat

#endif  // ZELSTAT_STATS_RECORD_FILE_H_
