#include "pages/svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zelstat {

namespace {

// The drawing's own units; the chart is scaled to its column.
constexpr double kWidth = 800;
constexpr double kPlotHeight = 160;
constexpr double kLabelHeight = 30;

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

std::string BarChart(const std::string& title, const std::string& description,
                     const std::vector<Bar>& bars, size_t label_every) {
  double most = 0, least = 0;
  for (const Bar& bar : bars) {
    most = std::max(most, bar.value);
    least = std::min(least, bar.value);
  }
  const double span = most - least > 0 ? most - least : 1;
  const double base = kPlotHeight * most / span;  // the base line, from the top
  const double height = kPlotHeight + (label_every > 0 ? kLabelHeight : 0);
  std::string svg = "<svg class=\"chart\" viewBox=\"0 0 " + Number(kWidth) + " " + Number(height) +
                    "\" width=\"100%\" role=\"img\" aria-label=\"" + title + "\"><title>" + title +
                    "</title><desc>" + description + "</desc>";
  svg += "<line x1=\"0\" x2=\"" + Number(kWidth) + "\" y1=\"" + Number(base) + "\" y2=\"" +
         Number(base) + "\" stroke=\"#9fb3c8\" stroke-width=\"1\"/>";
  const double step = bars.empty() ? kWidth : kWidth / static_cast<double>(bars.size());
  const double gap = step > 4 ? step * 0.15 : 0;
  for (size_t i = 0; i < bars.size(); ++i) {
    const Bar& bar = bars[i];
    const double size = std::fabs(bar.value) / span * kPlotHeight;
    const double top = bar.value >= 0 ? base - size : base;
    svg += "<rect x=\"" + Number(step * static_cast<double>(i) + gap / 2) + "\" y=\"" +
           Number(top) + "\" width=\"" + Number(step - gap) + "\" height=\"" +
           Number(std::max(size, 0.5)) + "\" fill=\"" + bar.colour + "\"/>";
    if (label_every > 0 && i % label_every == 0 && !bar.label.empty())
      svg += "<text x=\"" + Number(step * static_cast<double>(i) + gap / 2) + "\" y=\"" +
             Number(height - 5) + "\" font-size=\"22\" fill=\"" + kNeutralColour + "\">" +
             bar.label + "</text>";
  }
  svg += "</svg>";
  return svg;
}

}  // namespace zelstat
