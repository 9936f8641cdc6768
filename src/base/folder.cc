#include "base/folder.h"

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

std::string Folder::Spelling(std::string_view name) const {
  std::string exact(name);
  if (names_.count(exact)) return exact;
  auto it = by_upper_.find(UpperCase(name));
  if (it != by_upper_.end() && !it->second.empty()) return *it->second.begin();
  return exact;
}

bool Folder::Exists(std::string_view name) const { return names_.count(Spelling(name)) != 0; }

std::vector<std::string> Folder::Listing() const {
  std::vector<std::string> listing;
  for (const std::string& name : names_)
    if (name.compare(0, kHiddenPrefix.size(), kHiddenPrefix) != 0) listing.push_back(name);
  return listing;
}

void Folder::Remove(std::string_view name) {
  if (!Exists(name)) throw RunError(kFileNotFound, std::string(name));
  const std::string spelling = Spelling(name);
  std::error_code error;
  if (!std::filesystem::remove(dir_ / spelling, error) || error) {
    if (error) ThrowSystemError(error, spelling);
  }
  Forget(spelling);
}

bool Folder::RemoveIfExists(std::string_view name) {
  if (!Exists(name)) return false;
  Remove(name);
  return true;
}

void Folder::Added(const std::string& spelling) {
  names_.insert(spelling);
  by_upper_[UpperCase(spelling)].insert(spelling);
}

void Folder::Forget(const std::string& spelling) {
  names_.erase(spelling);
  auto it = by_upper_.find(UpperCase(spelling));
  if (it != by_upper_.end()) {
    it->second.erase(spelling);
    if (it->second.empty()) by_upper_.erase(it);
  }
}

}  // namespace zelstat
