// Where the burn chart draws: each sample of the window mapped into a chart
// of width × height (origin top left, y down; the window's start at the
// left edge, its reset at the right, 0 % at the bottom, 100 % at the top),
// the projection's dashed segment and the "empty" label's centre.
// Thread-safe: pure functions.
#pragma once

#include "HavlornLogic/plan-usage/PlanForecast.h"

#include <optional>
#include <vector>

namespace havlorn::BurnGeometry {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Chart {
    std::vector<Point> line; // the usage polyline; fewer than two points draw nothing
    // The dashed segment from the line's end, when there is a projection.
    std::optional<Point> projectionFrom;
    std::optional<Point> projectionTo;
    // The label's centre, when the projection reaches 100 %.
    std::optional<Point> label;
    bool operator==(const Chart&) const = default;
};

inline constexpr double labelY = 16;
inline constexpr double labelInset = 40;
inline constexpr double labelLead = 50;

// Clamped into the chart; a window shorter than a second spans one second.
Point point(const PlanForecast::Burn& burn, const PlanSample& sample, double width, double height);
Chart chart(const PlanForecast::Burn& burn, double width, double height);

} // namespace havlorn::BurnGeometry
