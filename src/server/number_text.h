// Number text and number reading: the one text form in which every number is
// written into a file, a page or onto the screen, and the one rule by which a
// text becomes a number again. Counts and statistics are single-precision
// values; the two team score totals are 32-bit integers.
//
// Rule for callers: arithmetic on single-precision values goes through
// AddSingle (a wider intermediate rounded to float on store), and every value
// that leaves the wide form goes through ToSingle or ToInt32, which raise
// error 6 when the value does not fit.
#ifndef ZELSTAT_SERVER_NUMBER_TEXT_H_
#define ZELSTAT_SERVER_NUMBER_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace zelstat {

// The wide type in which single-precision arithmetic is carried out (a
// 64-bit mantissa where the platform's long double has one).
using Wide = long double;

// Number text of a single-precision value: a sign character (blank or "-"),
// then at most 7 significant digits, or the exponent form. 0.5 gives " .5",
// 12345678 gives " 1.234568E+07".
std::string NumberText(float value);

// Number text of a 32-bit integer: " 42", "-42", " 0".
std::string NumberText(std::int32_t value);

// `where` names the file or value in the message of an error.
//
// Number reading: blanks skipped, "&H" and "&O" bases, blanks inside
// ignored, D or E exponents, at most 18 significant digits, type marks.
// Raises error 6 beyond the double range and error 13 for a type mark that
// does not fit. A text without digits gives 0.
double ReadNumber(std::string_view text, std::string_view where = "number reading");

// Whether `text` holds a number for number reading to find: after the blanks
// it skips, a sign or a point may come, but a digit must (a digit of the
// base after "&H" or "&O"). Any other text ("+", ".", "&H", " - ") reads as
// 0 without standing for one.
bool HoldsNumber(std::string_view text);

// Stores a wide value into single precision (nearest, ties to even).
// Raises error 6 when the value is beyond the float range.
float ToSingle(Wide value, std::string_view where = "single-precision value");

// Stores a wide value into a 32-bit integer (nearest, ties to even).
// Raises error 6 when the value is beyond the 32-bit range.
std::int32_t ToInt32(Wide value, std::string_view where = "32-bit integer");

// a + b carried out wide and rounded to single precision on store.
float AddSingle(Wide a, Wide b, std::string_view where = "single-precision value");

// The value the number text of `value` reads back as (its 7 significant
// digits): what a record line written with `value` holds at its next
// reading.
float ReadBackValue(float value);

}  // namespace zelstat

#endif  // ZELSTAT_SERVER_NUMBER_TEXT_H_
