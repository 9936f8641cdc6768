// The server directory the run works in, with the file-name rule of the
// program: names are matched without regard to ASCII letter case, so
// "zel.tmp" and "ZEL.TMP", "1.dat" and "1.DAT", "ZELHEAD.DAT" and an
// operator's "ZelHead.Dat" reach one file. A name meets the entry spelled
// exactly so if there is one, else the first entry (in byte order) that
// matches it ignoring case; a new file gets the program's spelling.
//
// The folder reads the directory once and then keeps its index current
// through the changes the program makes itself.
//
// Threads: the index may be read by several threads at once (the record
// reading, the early analysis), but only the run's main thread changes it
// (NoteCreated, Remove), and only while no other thread reads it. The
// extraction's file thread keeps to its files, and the main thread brings
// the index up to date once the early analysis is done with it
// (CompletedGameListener::AllHandedOver returns only when its worker has
// left its batch); the commit's threads write files only, and the index is
// brought up to date after they are joined.
#ifndef ZELSTAT_BASE_FOLDER_H_
#define ZELSTAT_BASE_FOLDER_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/server_files.h"
#include "base/text_ops.h"

namespace zelstat {

class Folder {
 public:
  // Reads the entries of `dir`. Raises the mapped system error when the
  // directory cannot be read.
  explicit Folder(std::filesystem::path dir);

  const std::filesystem::path& dir() const { return dir_; }

  // The spelling of the entry `name` reaches: an existing entry's, or `name`
  // itself when none matches.
  std::string Spelling(std::string_view name) const;

  bool Exists(std::string_view name) const;

  // Every entry's name in byte order, the program's hidden files left out.
  std::vector<std::string> Listing() const;

  // The same names as one text, each followed by `line_end`: a directory of
  // half a million records is listed without a string for each name.
  std::string ListingText(std::string_view line_end) const;

  // The names of the program's hidden files (see kHiddenPrefix).
  std::vector<std::string> HiddenEntries() const;

  // Deletes the file `name` reaches. Raises error 53 when none matches.
  void Remove(std::string_view name);

  // Deletes the file if there is one; tells whether there was.
  bool RemoveIfExists(std::string_view name);

  // Records that the program created the entry `spelling`.
  void NoteCreated(const std::string& spelling);

 private:
  void Forget(const std::string& spelling);

  // The spellings of the entries whose names are `upper` ignoring case, in
  // byte order; an empty list stands for the one entry spelled `upper`
  // itself, the usual case (1.DAT, GAME.DAT), so that a directory of many
  // record files costs little memory.
  using Spellings = std::vector<std::string>;
  const Spellings* Find(const std::string& upper) const;

  // Calls `listed` with each name Listing() gives, in its order.
  template <class Visit>
  void VisitListing(Visit listed) const;

  std::filesystem::path dir_;
  std::unordered_map<std::string, Spellings> by_upper_;
  // The player records spelled as the program spells them ("12.DAT"), the
  // one entry of their name: bit n for n.DAT. A directory of many records
  // then costs a bit per record instead of an entry of the map.
  std::vector<bool> records_;
};

}  // namespace zelstat

#endif  // ZELSTAT_BASE_FOLDER_H_
