#include "base/server_files.h"

#include "base/folder.h"

namespace zelstat {

namespace {
constexpr std::string_view kTemporarySuffix = ".tmp";
}

std::string TemporaryName(std::string_view spelling) {
  return std::string(kHiddenPrefix) + "-" + std::string(spelling) + std::string(kTemporarySuffix);
}

bool IsTemporaryName(std::string_view name) {
  return name.size() >= kHiddenPrefix.size() + 1 + kTemporarySuffix.size() &&
         name.substr(0, kHiddenPrefix.size()) == kHiddenPrefix &&
         name[kHiddenPrefix.size()] == '-' &&
         name.substr(name.size() - kTemporarySuffix.size()) == kTemporarySuffix;
}

bool IsRecordFileName(std::string_view name) {
  const std::string upper = UpperCase(name);
  constexpr std::string_view kSuffix = ".DAT";
  if (upper.size() <= kSuffix.size() || upper.compare(upper.size() - 4, 4, kSuffix) != 0)
    return false;
  const std::string_view digits = std::string_view(upper).substr(0, upper.size() - 4);
  if (digits.front() == '0') return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  return true;
}

bool IsCommitTarget(std::string_view name) {
  const std::string upper = UpperCase(name);
  for (const char* fixed : {kGameTotalsFile, kGamesPage, kWinsPage, kSkillPage, kPositionFile})
    if (upper == UpperCase(fixed)) return true;
  return IsRecordFileName(name);
}

}  // namespace zelstat
