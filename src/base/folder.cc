#include "base/folder.h"

#include <algorithm>
#include <system_error>

#include "base/error.h"
#include "base/platform.h"

namespace zelstat {

namespace {

// The number n of a name spelled "n.DAT" (digits, the first not 0, at most
// nine of them), or 0.
size_t RecordNumber(std::string_view upper) {
  const size_t dot = upper.find('.');
  if (dot == 0 || dot > 9 || upper.substr(dot) != ".DAT" || upper[0] == '0') return 0;
  size_t n = 0;
  for (size_t i = 0; i < dot; ++i) {
    if (upper[i] < '0' || upper[i] > '9') return 0;
    n = n * 10 + static_cast<size_t>(upper[i] - '0');
  }
  return n;
}

const std::vector<std::string> kSpelledAsUpper;

// How far beyond twice the record bits a record number may lie and still
// be held as a bit (8 kB of bits).
constexpr size_t kDenseRecordSlack = size_t{1} << 16;

// Calls `listed` with the names of the records held as bits among `n` and
// the numbers whose decimal digits start with n's, in byte order without a
// sort: "n.DAT" sorts before "n0.DAT" to "n9.DAT" ('.' is below the
// digits), so the order is that of a walk of the digits depth first.
// `name` holds n's digits; the walk writes each name there, no string made.
template <class Visit>
void VisitRecordNames(const std::vector<bool>& held, size_t n, std::string& name, Visit& listed) {
  if (n >= held.size()) return;
  const size_t digits = name.size();
  if (held[n]) {
    name += ".DAT";
    listed(std::string_view(name));
    name.resize(digits);
  }
  for (size_t digit = 0; digit <= 9 && n * 10 + digit < held.size(); ++digit) {
    name += static_cast<char>('0' + digit);
    VisitRecordNames(held, n * 10 + digit, name, listed);
    name.resize(digits);
  }
}

}  // namespace

Folder::Folder(std::filesystem::path dir) : dir_(std::move(dir)) {
  const std::error_code error =
      ReadDirectoryNames(dir_, [this](const std::string& name) { NoteCreated(name); });
  if (error) ThrowSystemError(error, dir_.string());
}

const Folder::Spellings* Folder::Find(const std::string& upper) const {
  const size_t n = RecordNumber(upper);
  if (n != 0 && n < records_.size() && records_[n]) return &kSpelledAsUpper;
  auto it = by_upper_.find(upper);
  return it == by_upper_.end() ? nullptr : &it->second;
}

std::string Folder::Spelling(std::string_view name) const {
  const std::string upper = UpperCase(name);
  const Spellings* spellings = Find(upper);
  if (spellings == nullptr || spellings->empty()) return spellings ? upper : std::string(name);
  for (const std::string& spelling : *spellings)
    if (spelling == name) return spelling;
  return spellings->front();
}

bool Folder::Exists(std::string_view name) const { return Find(UpperCase(name)) != nullptr; }

std::vector<std::string> Folder::HiddenEntries() const {
  std::vector<std::string> hidden;
  for (const auto& [upper, spellings] : by_upper_)
    for (const std::string& spelling : spellings)
      if (spelling.compare(0, kHiddenPrefix.size(), kHiddenPrefix) == 0) hidden.push_back(spelling);
  std::sort(hidden.begin(), hidden.end());
  return hidden;
}

template <class Visit>
void Folder::VisitListing(Visit listed) const {
  std::vector<std::string_view> others;
  for (const auto& [upper, spellings] : by_upper_) {
    if (spellings.empty()) others.push_back(upper);
    for (const std::string& spelling : spellings) others.push_back(spelling);
  }
  others.erase(std::remove_if(others.begin(), others.end(),
                              [](std::string_view name) {
                                return name.compare(0, kHiddenPrefix.size(), kHiddenPrefix) == 0;
                              }),
               others.end());
  std::sort(others.begin(), others.end());
  // The records held as bits, merged with the other names as they come.
  auto next_other = others.begin();
  auto merged = [&](std::string_view record) {
    for (; next_other != others.end() && *next_other < record; ++next_other) listed(*next_other);
    listed(record);
  };
  std::string name;
  for (size_t first = 1; first <= 9; ++first) {
    name.assign(1, static_cast<char>('0' + first));
    VisitRecordNames(records_, first, name, merged);
  }
  for (; next_other != others.end(); ++next_other) listed(*next_other);
}

std::vector<std::string> Folder::Listing() const {
  std::vector<std::string> listing;
  VisitListing([&](std::string_view name) { listing.emplace_back(name); });
  return listing;
}

std::string Folder::ListingText(std::string_view line_end) const {
  std::string text;
  // Room for the record names at least, so that the text seldom grows.
  text.reserve(records_.size() / 2 * (8 + line_end.size()));
  VisitListing([&](std::string_view name) {
    text += name;
    text += line_end;
  });
  return text;
}

void Folder::Remove(std::string_view name) {
  if (!Exists(name)) throw RunError(kFileNotFound, std::string(name));
  const std::string spelling = Spelling(name);
  std::error_code error;
  std::filesystem::remove(dir_ / spelling, error);
  if (error) ThrowSystemError(error, spelling);
  Forget(spelling);
}

bool Folder::RemoveIfExists(std::string_view name) {
  if (!Exists(name)) return false;
  Remove(name);
  return true;
}

void Folder::NoteCreated(const std::string& spelling) {
  const std::string upper = UpperCase(spelling);
  const size_t n = RecordNumber(upper);
  if (n != 0) {
    const bool held = n < records_.size() && records_[n];
    if (held && spelling == upper) return;
    // The bits grow only as far as the records seen make dense: a stray
    // name such as 999999999.DAT goes into the map instead of making the
    // bits a hundred megabytes long.
    const bool dense = n < 2 * records_.size() + kDenseRecordSlack;
    if (!held && dense && spelling == upper && by_upper_.count(upper) == 0) {
      if (n >= records_.size()) records_.resize(std::max(n + 1, 2 * records_.size()));
      records_[n] = true;
      return;
    }
    if (held) {
      // Another spelling of the record's name: both go in the map.
      records_[n] = false;
      by_upper_.emplace(upper, Spellings{});
    }
  }
  auto [it, inserted] = by_upper_.try_emplace(upper);
  if (inserted && spelling == upper) return;
  Spellings& spellings = it->second;
  if (!inserted && spellings.empty()) spellings.push_back(upper);  // spell the one out
  if (std::find(spellings.begin(), spellings.end(), spelling) == spellings.end()) {
    spellings.push_back(spelling);
    std::sort(spellings.begin(), spellings.end());
  }
}

void Folder::Forget(const std::string& spelling) {
  const std::string upper = UpperCase(spelling);
  const size_t n = RecordNumber(upper);
  if (n != 0 && n < records_.size() && records_[n]) {
    if (spelling == upper) records_[n] = false;
    return;
  }
  auto it = by_upper_.find(upper);
  if (it == by_upper_.end()) return;
  Spellings& spellings = it->second;
  if (spellings.empty()) {
    by_upper_.erase(it);
    return;
  }
  spellings.erase(std::remove(spellings.begin(), spellings.end(), spelling), spellings.end());
  if (spellings.empty()) by_upper_.erase(it);
}

}  // namespace zelstat
