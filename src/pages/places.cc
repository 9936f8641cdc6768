#include "pages/places.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <string>

namespace zelstat {

namespace {

// The bytes of a cell's text that the script's white space matches (\s, as
// the page's code page 1252 decodes them), and NUL, which the browser drops.
bool LeftOut(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case '\xA0':
      return true;
    default:
      return false;
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The digits from `at` on; returns where they end.
size_t SkipDigits(const std::string& text, size_t at) {
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at;
}

}  // namespace

double ScriptNumber(std::string_view cell) {
  std::string text;
  for (char c : cell)
    if (!LeftOut(c)) text += c;
  size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++at;
  const size_t start = at;
  if (text.compare(at, 8, "Infinity") == 0)
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  // Digits, a point and digits, at least one digit in all.
  size_t end = SkipDigits(text, at);
  bool digits = end > at;
  if (end < text.size() && text[end] == '.') {
    const size_t after = SkipDigits(text, end + 1);
    digits = digits || after > end + 1;
    end = after;
  }
  if (!digits) return 0;
  // An exponent counts only with a digit.
  if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
    size_t exponent = end + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    const size_t after = SkipDigits(text, exponent);
    if (after > exponent) end = after;
  }
  // strtod rounds a decimal text to the nearest double, as parseFloat does
  // (the program keeps the "C" locale, whose decimal point is '.').
  const double value = std::strtod(text.substr(start, end - start).c_str(), nullptr);
  return negative ? -value : value;
}

std::vector<long> ShownPlaces(const std::vector<double>& keys) {
  std::vector<long> places;
  places.reserve(keys.size());
  for (size_t i = 0; i < keys.size(); ++i)
    places.push_back(i > 0 && keys[i] == keys[i - 1] ? places.back() : static_cast<long>(i) + 1);
  return places;
}

std::vector<long> PlacesAmongAll(const std::vector<double>& keys) {
  std::vector<size_t> order(keys.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return keys[a] > keys[b]; });
  std::vector<long> places(keys.size());
  for (size_t i = 0; i < order.size(); ++i)
    places[order[i]] = i > 0 && keys[order[i]] == keys[order[i - 1]] ? places[order[i - 1]]
                                                                     : static_cast<long>(i) + 1;
  return places;
}

}  // namespace zelstat
