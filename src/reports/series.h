#pragma once
// What the chart-ready reports share: twelve period figures under a name, and the labels of
// the periods.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.h"

namespace brevanto::reports {

struct TrendSeries {
  std::string name;
  std::vector<core::Decimal> values;  // periods 1 to 12
};

// The fixed month labels of periods 1 to 12, whatever month the fiscal year starts in.
inline constexpr std::array<std::string_view, 12> kMonthLabels = {"jan", "feb", "mrt", "apr", "mei", "jun",
                                                                  "jul", "aug", "sep", "okt", "nov", "dec"};

inline std::vector<std::string> month_labels() { return {kMonthLabels.begin(), kMonthLabels.end()}; }

}  // namespace brevanto::reports
