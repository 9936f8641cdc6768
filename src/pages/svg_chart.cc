/*
 * Turns a list of values into one inline SVG string. BarChart first finds the range of the values,
 * always with 0 in it, and from that the scale and the base line. It then walks the bars once,
 * gathering rectangles by colour and labels apart, and puts both into the drawing at the end.
 * Number writes the coordinates briefly to keep the text small.
 */
#include "pages/svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

namespace zelstat {

namespace {

// The drawing's own units; the chart is scaled to its column.
constexpr double kWidth = 800;
constexpr double kPlotHeight = 160;
constexpr double kLabelHeight = 30;

// Rounds to tenths before choosing the form, so 2.96 becomes "3", not "3.0", and 12.34 becomes
// "12.3".
std::string Number(double value) {
  // Whole numbers without a point, others to a tenth.
  char text[32];
  const double tenths = std::round(value * 10);
  if (std::fmod(tenths, 10) == 0)
    std::snprintf(text, sizeof text, "%.0f", tenths / 10);
  else
    std::snprintf(text, sizeof text, "%.1f", tenths / 10);
  return text;
}

}  // namespace

std::string BarChart(const std::string& title, const std::string& description,
                     const std::vector<Bar>& bars, size_t label_every) {
  // Starting both at 0 keeps the base line inside the plot even if all values have one sign.
  double most = 0, least = 0;
  for (const Bar& bar : bars) {
    most = std::max(most, bar.value);
    least = std::min(least, bar.value);
  }
  // With no bars or only zeros the span would be 0; 1 avoids dividing by it.
  const double span = most - least > 0 ? most - least : 1;
  // Values 30 and -10 give a span of 40 and a base of 120: the first bar fills the 120 units above
  // it, the second the 40 below.
  const double base = kPlotHeight * most / span;  // the base line, from the top
  const double height = kPlotHeight + (label_every > 0 ? kLabelHeight : 0);
  std::string svg = "<svg class=\"chart\" viewBox=\"0 0 " + Number(kWidth) + " " + Number(height) +
                    "\" width=\"100%\" role=\"img\" aria-label=\"" + title + "\"><title>" + title +
                    "</title><desc>" + description + "</desc>";
  svg += "<line x1=\"0\" x2=\"" + Number(kWidth) + "\" y1=\"" + Number(base) + "\" y2=\"" +
         Number(base) + "\" stroke=\"#9fb3c8\" stroke-width=\"1\"/>";
  const double step = bars.empty() ? kWidth : kWidth / static_cast<double>(bars.size());
  // 100 bars have a step of 8 and a gap of 1.2; from 200 bars on they touch.
  const double gap = step > 4 ? step * 0.15 : 0;
  // The bars of each colour as one path of rectangles, so that a chart of
  // many bars stays small.
  std::vector<std::pair<const char*, std::string>> paths;
  std::string labels;
  for (size_t i = 0; i < bars.size(); ++i) {
    const Bar& bar = bars[i];
    // At least half a unit, so that a value of 0 still draws a sliver.
    const double size = std::max(std::fabs(bar.value) / span * kPlotHeight, 0.5);
    const double top = bar.value >= 0 ? base - size : base;
    // Compares the text of the colours, not their addresses, so equal strings share a path.
    auto path = std::find_if(paths.begin(), paths.end(), [&](const auto& p) {
      return std::string_view(p.first) == bar.colour;
    });
    if (path == paths.end()) path = paths.insert(paths.end(), {bar.colour, ""});
    path->second += "M" + Number(step * static_cast<double>(i) + gap / 2) + " " + Number(top) +
                    "h" + Number(step - gap) + "v" + Number(size) + "h-" + Number(step - gap) + "z";
    // Testing label_every first keeps the remainder from dividing by 0. With 5, bars 0, 5, 10 and
    // so on are labelled.
    if (label_every > 0 && i % label_every == 0 && !bar.label.empty())
      labels += "<text x=\"" + Number(step * static_cast<double>(i) + gap / 2) + "\" y=\"" +
                Number(height - 5) + "\">" + bar.label + "</text>";
  }
  for (const auto& [colour, d] : paths)
    svg += std::string("<path fill=\"") + colour + "\" d=\"" + d + "\"/>";
  if (!labels.empty())
    svg += std::string("<g font-size=\"22\" fill=\"") + kNeutralColour + "\">" + labels + "</g>";
  svg += "</svg>";
  return svg;
}

}  // namespace zelstat
