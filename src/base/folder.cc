#include "base/folder.h"

#include <algorithm>
#include <system_error>

#include "base/error.h"

namespace zelstat {

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

Folder::Folder(std::filesystem::path dir) : dir_(std::move(dir)) {
  std::error_code error;
  std::filesystem::directory_iterator it(dir_, error), end;
  if (error) ThrowSystemError(error, dir_.string());
  for (; it != end; it.increment(error)) {
    if (error) ThrowSystemError(error, dir_.string());
    Added(it->path().filename().string());
  }
}

const Folder::Spellings* Folder::Find(const std::string& upper) const {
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

std::vector<std::string> Folder::Listing() const {
  std::vector<std::string> listing;
  for (const auto& [upper, spellings] : by_upper_) {
    if (spellings.empty()) listing.push_back(upper);
    for (const std::string& spelling : spellings) listing.push_back(spelling);
  }
  listing.erase(std::remove_if(listing.begin(), listing.end(),
                               [](const std::string& name) {
                                 return name.compare(0, kHiddenPrefix.size(), kHiddenPrefix) == 0;
                               }),
                listing.end());
  std::sort(listing.begin(), listing.end());
  return listing;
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

void Folder::Added(const std::string& spelling) {
  const std::string upper = UpperCase(spelling);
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
  auto it = by_upper_.find(UpperCase(spelling));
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
