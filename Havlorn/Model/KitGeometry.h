// Geometry of the kit's small charts and bars, kept apart from the painting
// so the tables run without a display. Coordinates are logical pixels with y
// pointing down, as QPainter draws.
// Thread-safe: pure functions.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace havlorn {

struct PointF {
    double x = 0;
    double y = 0;
    bool operator==(const PointF&) const = default;
};

namespace SparklineGeometry {
// One point per value, evenly from the left edge to the right; zero sits 2 px
// above the bottom, the peak 3 px below the top. Fewer than two values: none.
std::vector<PointF> points(const std::vector<double>& values, double width, double height);
// The closed outline under the line: down to the bottom edge at both ends.
std::vector<PointF> area(const std::vector<PointF>& points, double height);
} // namespace SparklineGeometry

namespace MiniSparkGeometry {
inline constexpr std::size_t maxPoints = 60;
struct Path {
    std::vector<PointF> points;
    double ceiling = 0;
    bool operator==(const Path&) const = default;
};
// The last 60 values, scaled to `top` or to their largest (at least 0.0001);
// a value at or over the ceiling lies on the top edge, zero on the bottom.
Path path(const std::vector<double>& values, std::optional<double> top, double width, double height);
} // namespace MiniSparkGeometry

namespace ProgressBarGeometry {
inline constexpr double thickness = 5;
// The filled width: the fraction clamped to 0…1 (NaN counts as 0) times the width.
double fillWidth(double fraction, double width);
} // namespace ProgressBarGeometry

} // namespace havlorn
