// The charts of the history's pages, drawn as inline SVG: no script, no
// library, no network. A chart scales to its column (its viewBox, width
// 100%), says what it shows to a screen reader (role="img", its title and
// description) and stands beside a table of the same numbers, its text
// alternative.
#ifndef ZELSTAT_PAGES_SVG_CHART_H_
#define ZELSTAT_PAGES_SVG_CHART_H_

#include <string>
#include <vector>

namespace zelstat {

// The colours of the pages: the Allies' and the Axis' of the ranking pages'
// example templates, and a neutral one.
inline constexpr char kAlliesColour[] = "#2f6fb3";
inline constexpr char kAxisColour[] = "#b83b3b";
inline constexpr char kNeutralColour[] = "#52606d";

struct Bar {
  double value = 0;  // drawn up from the base line, or down for a value below 0
  const char* colour = kNeutralColour;
  std::string label;  // shown under the bar when the chart labels them
};

// A bar chart of `bars` from left to right; `title` and `description` (HTML
// text, escaped by the caller) are what a screen reader says. Every
// `label_every`th bar's label stands under it (0: none). One line, no CR LF.
std::string BarChart(const std::string& title, const std::string& description,
                     const std::vector<Bar>& bars, size_t label_every);

}  // namespace zelstat

#endif  // ZELSTAT_PAGES_SVG_CHART_H_
