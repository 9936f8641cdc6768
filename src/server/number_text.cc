#include "server/number_text.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "base/error.h"

namespace zelstat {

namespace {

// Enough significant digits to print any float's exact decimal value
// (the longest, the smallest subnormal, has about 105).
constexpr int kExactDigits = 120;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The exact decimal digits of |value| (at least eight, padded with zeros)
// and the power of ten of the first one.
int ExactDigits(float value, char* digits) {
  const float magnitude = std::fabs(value);
  if (magnitude < 9.0e18f && std::floor(magnitude) == magnitude) {
    // A whole number: its digits straight from the integer (the usual case).
    std::uint64_t whole = static_cast<std::uint64_t>(magnitude);
    char reversed[24];
    int count = 0;
    while (whole != 0) {
      reversed[count++] = static_cast<char>('0' + whole % 10);
      whole /= 10;
    }
    for (int i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
    for (int i = count; i < 8; ++i) digits[i] = '0';
    return count - 1;
  }
  // The exact decimal expansion: d.ddd...e[+-]x with kExactDigits digits.
  char exact[kExactDigits + 16];
  std::snprintf(exact, sizeof exact, "%.*e", kExactDigits - 1, static_cast<double>(magnitude));
  int count = 0;
  const char* p = exact;
  for (; *p != 'e'; ++p)
    if (IsDigit(*p)) digits[count++] = *p;
  return std::atoi(p + 1);
}

}  // namespace

std::string NumberText(float value) {
  if (value == 0.0f) return " 0";
  if (std::fabs(value) < 1e7f && std::floor(value) == value) {
    // A whole number of at most 7 digits is its digits (most values of a
    // database and its pages).
    const long whole = static_cast<long>(value);
    std::string text = std::to_string(whole);
    return whole < 0 ? text : " " + text;
  }
  const bool negative = std::signbit(value);
  char digits[kExactDigits + 1];
  int exponent = ExactDigits(value, digits);  // power of ten of the first digit

  // Round to 7 significant digits, a dropped half or more rounding up.
  int kept[8];
  for (int i = 0; i < 7; ++i) kept[i] = digits[i] - '0';
  if (digits[7] >= '5') {
    int i = 6;
    while (i >= 0 && kept[i] == 9) kept[i--] = 0;
    if (i < 0) {
      kept[0] = 1;
      for (int j = 1; j < 7; ++j) kept[j] = 0;
      ++exponent;
    } else {
      ++kept[i];
    }
  }
  int n = 7;
  while (n > 1 && kept[n - 1] == 0) --n;
  // The value is d1...dn times 10^e, e being the power of the last digit.
  const int e = exponent - (n - 1);
  const int p_digits = n + e;  // digits in front of the point

  std::string text(1, negative ? '-' : ' ');
  if (std::abs(e) <= 7 && p_digits <= 7) {
    if (p_digits >= n) {
      for (int i = 0; i < n; ++i) text += static_cast<char>('0' + kept[i]);
      text.append(static_cast<size_t>(p_digits - n), '0');
    } else if (p_digits >= 1) {
      for (int i = 0; i < p_digits; ++i) text += static_cast<char>('0' + kept[i]);
      text += '.';
      for (int i = p_digits; i < n; ++i) text += static_cast<char>('0' + kept[i]);
    } else {
      text += '.';
      text.append(static_cast<size_t>(-p_digits), '0');
      for (int i = 0; i < n; ++i) text += static_cast<char>('0' + kept[i]);
    }
    return text;
  }
  text += static_cast<char>('0' + kept[0]);
  if (n > 1) {
    text += '.';
    for (int i = 1; i < n; ++i) text += static_cast<char>('0' + kept[i]);
  }
  char tail[16];
  std::snprintf(tail, sizeof tail, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return text + tail;
}

std::string NumberText(std::int32_t value) {
  std::string digits = std::to_string(value);
  return value < 0 ? digits : " " + digits;
}

namespace {

// Reads "&H..." or "&O..." (or "&" and octal digits) at text[i] == '&'.
double ReadBasedNumber(std::string_view text, size_t i, std::string_view where) {
  ++i;
  int base = 8;
  if (i < text.size() && (text[i] == 'H' || text[i] == 'h')) {
    base = 16;
    ++i;
  } else if (i < text.size() && (text[i] == 'O' || text[i] == 'o')) {
    ++i;
  } else if (i >= text.size() || !IsDigit(text[i])) {
    return 0;
  }
  std::uint32_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '7')
      digit = c - '0';
    else if (base == 16 && IsDigit(c))
      digit = c - '0';
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else
      break;
    value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
    if (value > 0xFFFF) throw RunError(kOverflow, std::string(where));
  }
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

}  // namespace

bool HoldsNumber(std::string_view text) {
  size_t i = 0;
  auto skip_blanks = [&] {
    while (i < text.size() && IsBlank(text[i])) ++i;
  };
  skip_blanks();
  if (i == text.size()) return false;
  if (text[i] == '&') {
    // A based number: a digit of its base must follow "&H" or "&O" ("&"
    // alone is octal).
    ++i;
    const bool hex = i < text.size() && (text[i] == 'H' || text[i] == 'h');
    if (i < text.size() && (hex || text[i] == 'O' || text[i] == 'o')) ++i;
    if (i == text.size()) return false;
    const char c = text[i];
    return hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : c >= '0' && c <= '7';
  }
  if (text[i] == '+' || text[i] == '-') ++i;
  // A digit among what the reading takes: digits, a point, blanks inside.
  for (; i < text.size() && (IsDigit(text[i]) || text[i] == '.' || IsBlank(text[i])); ++i)
    if (IsDigit(text[i])) return true;
  return false;
}

double ReadNumber(std::string_view text, std::string_view where) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i < text.size() && text[i] == '&') return ReadBasedNumber(text, i, where);

  // Skips the blanks that may stand inside a number, then tells the next
  // character (0 at the end).
  auto next = [&]() -> char {
    while (i < text.size() && IsBlank(text[i])) ++i;
    return i < text.size() ? text[i] : '\0';
  };

  bool negative = false;
  char c = next();
  if (c == '+' || c == '-') {
    negative = c == '-';
    ++i;
  }
  std::uint64_t mantissa = 0;
  int significant = 0;
  int scale = 0;  // power of ten to apply to the mantissa
  bool point = false, has_exponent = false;
  for (;;) {
    c = next();
    if (IsDigit(c)) {
      if (mantissa == 0 && c == '0') {
        if (point) --scale;
      } else if (significant < 18) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
        ++significant;
        if (point) --scale;
      } else if (!point) {
        ++scale;
      }
      ++i;
    } else if (c == '.' && !point) {
      point = true;
      ++i;
    } else {
      break;
    }
  }
  long exponent = 0;
  c = next();
  if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
    has_exponent = true;
    ++i;
    bool exponent_negative = false;
    c = next();
    if (c == '+' || c == '-') {
      exponent_negative = c == '-';
      ++i;
    }
    for (c = next(); IsDigit(c); c = next()) {
      if (exponent < 100000) exponent = exponent * 10 + (c - '0');
      ++i;
    }
    if (exponent_negative) exponent = -exponent;
  }
  // A type mark must follow the last character of the number directly.
  size_t end = i;
  while (end > 0 && IsBlank(text[end - 1])) --end;
  double value = 0;
  if (mantissa != 0) {
    const long power = static_cast<long>(scale) + exponent;
    if (power > 400) throw RunError(kOverflow, std::string(where));
    // Powers of ten up to 10^27 are exact in the wide type.
    static const Wide kPowers[28] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,
                                     1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
                                     1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L,
                                     1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
    const Wide wide_mantissa = static_cast<Wide>(mantissa);
    Wide scaled;
    if (power >= 0 && power < 28)
      scaled = wide_mantissa * kPowers[power];
    else if (power < 0 && power > -28)
      scaled = wide_mantissa / kPowers[-power];
    else if (power < -400)
      scaled = 0.0L;
    else
      scaled = wide_mantissa * std::pow(10.0L, static_cast<Wide>(power));
    if (scaled > static_cast<Wide>(DBL_MAX)) throw RunError(kOverflow, std::string(where));
    value = static_cast<double>(scaled);
  }
  if (negative) value = -value;
  // The type mark is looked for right after the number's last character.
  size_t mark = end;
  if (mark < text.size() && !IsBlank(text[mark])) {
    const char m = text[mark];
    if (m == '%') {
      if (point || has_exponent || value < -32768 || value > 32767)
        throw RunError(kTypeMismatch, std::string(where));
    } else if (m == '&') {
      if (point || has_exponent) throw RunError(kTypeMismatch, std::string(where));
    }
  }
  return value;
}

namespace {

// Rounds to the nearest whole number, ties to even, whatever the current
// rounding mode says.
Wide RoundHalfEven(Wide value) {
  Wide floor = std::floor(value);
  Wide diff = value - floor;
  if (diff > 0.5L) return floor + 1;
  if (diff < 0.5L) return floor;
  return std::fmod(floor, 2.0L) == 0 ? floor : floor + 1;
}

}  // namespace

float ToSingle(Wide value, std::string_view where) {
  if (std::isnan(value)) throw RunError(kOverflow, std::string(where));
  const float single = static_cast<float>(value);
  if (std::isinf(single)) throw RunError(kOverflow, std::string(where));
  return single;
}

std::int32_t ToInt32(Wide value, std::string_view where) {
  const Wide rounded = RoundHalfEven(value);
  if (!(rounded >= -2147483648.0L && rounded <= 2147483647.0L))
    throw RunError(kOverflow, std::string(where));
  return static_cast<std::int32_t>(rounded);
}

float AddSingle(Wide a, Wide b, std::string_view where) { return ToSingle(a + b, where); }

float ReadBackValue(float value) { return ToSingle(ReadNumber(NumberText(value))); }

}  // namespace zelstat
