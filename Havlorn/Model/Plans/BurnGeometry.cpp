/*
 * Maps usage samples to chart coordinates. chart() sends the samples and the projection through
 * the same point(), so the dashed segment starts exactly where the line ends.
 */
#include "Havlorn/Model/Plans/BurnGeometry.h"

#include <algorithm>
#include <cmath>

namespace havlorn::BurnGeometry {

Point point(const PlanForecast::Burn& burn, const PlanSample& sample, double width, double height) {
    const double span = std::max(1.0, burn.end - burn.start);
    const double t = (sample.at - burn.start) / span;
    const double x = t <= 0 ? 0 : width * std::min(t, 1.0);
    // Not a number counts as nothing used, so the point stays on the chart.
    const double u = std::isnan(sample.used) ? 0 : std::min(sample.used, 100.0);
    // At height 80, 25 % used gives y = 60; zero or less gives the bottom edge.
    const double y = u <= 0 ? height : height * (1 - u / 100);
    return {x, y};
}

Chart chart(const PlanForecast::Burn& burn, double width, double height) {
    Chart c;
    c.line.reserve(burn.points.size());
    for (const auto& sample : burn.points)
        c.line.push_back(point(burn, sample, width, height));
    if (burn.projection && !c.line.empty()) {
        c.projectionFrom = c.line.back();
        c.projectionTo = point(burn, *burn.projection, width, height);
        if (burn.projection->used >= 100) {
            // Shifts the label left of the projection's end, then keeps it inside the insets: at
            // width 300, an end at 290 gives 240 and one at 70 gives 40.
            const double x =
                std::min(width - labelInset, std::max(labelInset, c.projectionTo->x - labelLead));
            c.label = Point{x, labelY};
        }
    }
    return c;
}

} // namespace havlorn::BurnGeometry
