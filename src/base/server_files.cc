/*
 * Decides by spelling alone, without touching the disk, what a file name stands for. TemporaryName
 * and IsTemporaryName share one prefix and suffix and must change together. IsCommitTarget joins
 * the record and player page checks with a list of fixed names.
 */
#include "base/server_files.h"

#include "base/text_ops.h"

namespace zelstat {

namespace {
constexpr std::string_view kTemporarySuffix = ".tmp";
}

std::string TemporaryName(std::string_view spelling) {
  const size_t slash = spelling.rfind('/');
  const size_t base = slash == std::string_view::npos ? 0 : slash + 1;
  return std::string(spelling.substr(0, base)) + std::string(kHiddenPrefix) + "-" +
         std::string(spelling.substr(base)) + std::string(kTemporarySuffix);
}

bool IsTemporaryName(std::string_view name) {
  // The length test comes first: it keeps the index and the last substr inside the name, and the
  // prefix and suffix from overlapping.
  return name.size() >= kHiddenPrefix.size() + 1 + kTemporarySuffix.size() &&
         name.substr(0, kHiddenPrefix.size()) == kHiddenPrefix &&
         name[kHiddenPrefix.size()] == '-' &&
         name.substr(name.size() - kTemporarySuffix.size()) == kTemporarySuffix;
}

bool IsRecordFileName(std::string_view name) {
  const std::string upper = UpperCase(name);
  constexpr std::string_view kSuffix = ".DAT";
  // At least one character must stand before the suffix, so that front() below has something to
  // read; ".dat" alone is refused.
  if (upper.size() <= kSuffix.size() || upper.compare(upper.size() - 4, 4, kSuffix) != 0)
    return false;
  const std::string_view digits = std::string_view(upper).substr(0, upper.size() - 4);
  if (digits.front() == '0') return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  return true;
}

bool IsPlayerPageName(std::string_view name) {
  const std::string_view folder = kPlayersFolder;
  constexpr std::string_view kSuffix = ".htm";
  if (name.size() <= folder.size() + 1 + kSuffix.size() ||
      name.substr(0, folder.size()) != folder || name[folder.size()] != '/' ||
      name.substr(name.size() - kSuffix.size()) != kSuffix)
    return false;
  const std::string_view base =
      name.substr(folder.size() + 1, name.size() - folder.size() - 1 - kSuffix.size());
  // Neither '/' nor '.' passes, so the name cannot lead out of the folder.
  for (char c : base)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return base.front() != '-';
}

bool IsCommitTarget(std::string_view name) {
  if (IsPlayerPageName(name)) return true;
  // Letter case is dropped only from here on: "GAMES.HTM" passes, "Players/x.htm" does not.
  const std::string upper = UpperCase(name);
  for (const char* fixed :
       {kGameTotalsFile, kGamesPage, kWinsPage, kSkillPage, kPositionFile, kLatestGamesPage,
        kRecentPage, kActivityPage, kPlayersIndex, kHistoryStyle})
    if (upper == UpperCase(fixed)) return true;
  return IsRecordFileName(name);
}

}  // namespace zelstat
