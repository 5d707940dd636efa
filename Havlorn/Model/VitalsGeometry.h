// Geometry of the vitals kit and the status items, apart from the painting so
// the tables run without a display: the status item's 15-bar chart (origin at
// the bottom left, as its drawing is specified), the bar strip's slots (y
// down, as QPainter draws), donut arcs as fractions clockwise from 12 o'clock
// and, once, in QPainter::drawArc's sixteenths of a degree, and the plan rings'
// fill.
// Thread-safe: pure functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

namespace StatusBarsGeometry {
inline constexpr double width = 30;
inline constexpr double height = 16;
inline constexpr std::size_t slots = 15;
inline constexpr double barWidth = 1.5;

struct Bar {
    double x = 0;      // left edge
    double height = 0; // from the bottom edge up
    bool operator==(const Bar&) const = default;
};
// The newest 15 values right-aligned at x = 2 × (15 − n + i); scaled to the
// ceiling, else to their largest (1 with none), never below 0.0001; a bar is
// at least 1 high and at most the full height.
std::vector<Bar> bars(const std::vector<double>& series, std::optional<double> ceiling);
} // namespace StatusBarsGeometry

namespace BarStripGeometry {
inline constexpr double stubHeight = 2;

struct Slot {
    double x = 0; // the bar's left edge
    double y = 0; // the bar's top edge
    double width = 0;
    double height = 0;
    bool filled = false; // false: a stub in the hover fill
    double opacity = 1;  // of the tint, for a filled slot
    bool operator==(const Slot&) const = default;
};
// The scale's top: maxValue, else the window's largest, else 1; at least 0.0001.
double top(const std::vector<double>& values, std::optional<double> maxValue, int bars);
// One slot per bar, left to right, the newest `bars` values right-aligned.
std::vector<Slot> slots(const std::vector<double>& values, std::optional<double> maxValue, int bars,
                        double width, double height);
} // namespace BarStripGeometry

namespace DonutGeometry {
struct Arc {
    double start = 0; // fraction of the circle, clockwise from 12 o'clock
    double end = 0;
    int qtStart = 0; // QPainter::drawArc: 1/16 degree, anticlockwise from 3 o'clock
    int qtSpan = 0;  // negative: clockwise
    bool operator==(const Arc&) const = default;
};
Arc arc(double start, double end);
// One arc per value, in order, over their total (at least 0.0001).
std::vector<Arc> arcs(const std::vector<double>& values);

// The centre's texts stand in the hole, clear of the ring by `holeMargin`,
// at a size no smaller than `smallestText` pixels.
inline constexpr double holeMargin = 3;
inline constexpr double smallestText = 9;
// The room for text inside a ring of diameter `side` drawn with a pen
// `lineWidth` wide (the ring's outer edge meets the side).
double holeRadius(double side, double lineWidth);
struct Line {
    double width = 0;
    double height = 0;
};
// Whether lines stacked one under another and each centred across fit in a
// circle of `radius` around their block's centre: each line's corners, the
// ones farther from the middle, lie within it.
bool fitsInHole(const std::vector<Line>& lines, double radius);
// For each of those lines the width of the circle at its edge farther from
// the middle: the room it has; -1 for a line that reaches past the circle.
std::vector<double> chords(const std::vector<Line>& lines, double radius);
} // namespace DonutGeometry

namespace BigTileGeometry {
inline constexpr std::string_view densityKey = "customize.density";
struct Metrics {
    double spacing = 10;
    double padding = 16;
    double minHeight = 250;
    double stripHeight = 44;
    bool operator==(const Metrics&) const = default;
};
// "compact" only; any other value, or none, is the regular density.
bool compact(const std::optional<std::string>& storedDensity);
Metrics metrics(bool compact);
} // namespace BigTileGeometry

namespace PlanRingsGeometry {
inline constexpr double outerDiameter = 40;
inline constexpr double innerDiameter = 26;
inline constexpr double thickness = 5;
// The filled fraction of a percentage: min(value ÷ 100, 1), at least 0;
// nullopt (track only) without a value.
std::optional<double> fill(std::optional<double> percent);
} // namespace PlanRingsGeometry

} // namespace havlorn
