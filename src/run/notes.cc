/*
 * Formats the counts and lists that the notes are worded with.
 */
#include "run/notes.h"

#include <cmath>

namespace zelstat {

std::string Count(double value) {
  // The bound keeps the cast within long long; 2.5 fails the first test and gives "2.500000".
  if (value == std::floor(value) && std::fabs(value) < 1e15)
    return std::to_string(static_cast<long long>(value));
  return std::to_string(value);
}

std::string Counted(double value, const char* one, const char* many) {
  return Count(value) + " " + (value == 1 ? one : many);
}

std::string Listed(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    // Only the last item gets " and ".
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

}  // namespace zelstat
