/*
 * Maps values to pixel positions for two kinds of sparkline and a progress bar. Both line
 * functions divide by a ceiling held at 0.0001 or more, so a series of zeros gives a flat line and
 * no division by zero. area takes the points of a finished line and adds the two bottom corners.
 */
#include "Havlorn/Model/KitGeometry.h"

#include <algorithm>
#include <cmath>

namespace havlorn {

namespace SparklineGeometry {

std::vector<PointF> points(const std::vector<double>& values, double width, double height) {
    const std::size_t n = values.size();
    // Two values are the least that keep the divisor n - 1 above zero.
    if (n < 2) return {};
    double peak = *std::max_element(values.begin(), values.end());
    if (!(peak >= 0.0001)) peak = 0.0001; // also catches NaN
    std::vector<PointF> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i) * width / static_cast<double>(n - 1);
        // At height 20 with a peak of 10, the value 0 lies at 18 and the value 10 at 18 - 15 = 3.
        const double y = (height - 2) - (values[i] / peak) * (height - 5);
        out.push_back({x, y});
    }
    return out;
}

std::vector<PointF> area(const std::vector<PointF>& pts, double height) {
    if (pts.empty()) return {};
    std::vector<PointF> out;
    out.reserve(pts.size() + 2);
    out.push_back({pts.front().x, height});
    out.insert(out.end(), pts.begin(), pts.end());
    out.push_back({pts.back().x, height});
    return out;
}

} // namespace SparklineGeometry

namespace MiniSparkGeometry {

Path path(const std::vector<double>& values, std::optional<double> top, double width, double height) {
    // With 75 values the first 15 are skipped and the last 60 drawn.
    const std::size_t skip = values.size() > maxPoints ? values.size() - maxPoints : 0;
    const auto first = values.begin() + static_cast<std::ptrdiff_t>(skip);
    Path out;
    if (top) {
        out.ceiling = *top;
    } else {
        // max_element returns the end iterator for an empty range, which must not be dereferenced.
        out.ceiling = first == values.end() ? 1.0 : *std::max_element(first, values.end());
    }
    if (!(out.ceiling >= 0.0001)) out.ceiling = 0.0001;
    const std::size_t n = static_cast<std::size_t>(values.end() - first);
    if (n == 0) return out;
    // A single value would make n - 1 zero; dividing by 1 puts its point at x = 0.
    const double d = std::max<double>(1.0, static_cast<double>(n - 1));
    out.points.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double v = first[static_cast<std::ptrdiff_t>(i)];
        const double x = static_cast<double>(i) * width / d;
        // With a ceiling of 50 and height 20, the value 25 lies at 10, and 80 is capped to the top
        // edge at 0.
        out.points.push_back({x, height * (1.0 - std::min(1.0, v / out.ceiling))});
    }
    return out;
}

} // namespace MiniSparkGeometry

namespace ProgressBarGeometry {

double fillWidth(double fraction, double width) {
    if (!(fraction > 0)) return 0; // NaN too
    return std::min(fraction, 1.0) * width;
}

} // namespace ProgressBarGeometry

} // namespace havlorn
