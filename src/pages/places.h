// The places a ranking page shows. zelstat writes a page's rows in ranking
// order and no place; the pages' script (zelstat.js) numbers them in the
// browser: it reads the key cell of each row (games played on zelstat.htm,
// wins on zelstat2.htm) as a number, and a row whose number equals the one
// of the row above shares that row's place, any other row's place is its
// row number (1, 1, 1, 4). This is that rule restated, so that the export
// gives the places the pages show; a change to the script's numbering is a
// change here.
#ifndef ZELSTAT_PAGES_PLACES_H_
#define ZELSTAT_PAGES_PLACES_H_

#include <string_view>
#include <vector>

namespace zelstat {

// The number the script reads from a key cell that holds the bytes `cell`
// (its numberOf): the white space the script removes left out wherever it
// stands (TAB, LF, VT, FF, CR, blank and byte A0, the no-break space of code
// page 1252), NUL bytes too (the browser drops them from a page's text),
// then the longest decimal number the text begins with, as JavaScript's
// parseFloat takes it (a sign, digits with a point, an exponent, or
// "Infinity"), and 0 when it begins with none.
double ScriptNumber(std::string_view cell);

// The places of a page's rows, from the numbers of their key cells in page
// order.
std::vector<long> ShownPlaces(const std::vector<double>& keys);

// The place of each key among all of them, whatever their order: 1 plus the
// number of greater keys (equal keys share a place, the next place comes
// after all of them).
std::vector<long> PlacesAmongAll(const std::vector<double>& keys);

}  // namespace zelstat

#endif  // ZELSTAT_PAGES_PLACES_H_
