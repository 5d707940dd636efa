/*
 * Turns sample values into chart coordinates and axis texts. axisTop picks the value at the plot's
 * upper edge, which yOf takes as its scale, and xOf places samples so that series of different
 * lengths end together at the right. For dense series, columns groups samples by the pixel column
 * xOf gives them, and joinedSpans then stretches those groups until neighbours meet.
 */
#include "Havlorn/Model/Vitals/ChartGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace havlorn::ChartGeometry {

double niceTop(double x) {
    // Written as a negated test so that NaN, for which each comparison is false, also ends here.
    if (!(x > 0) || !std::isfinite(x)) return 1.0;
    const double m = std::pow(10.0, std::floor(std::log10(x)));
    for (const double f : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (f * m >= 1.1 * x) return f * m;
    // Reached when even ten decades fall short of the 10 % headroom: 95 wants 104.5, but the
    // largest step is 100, so the top is 100.
    return 10 * m;
}

double axisTop(const std::vector<const std::vector<double>*>& series, std::optional<double> yMax) {
    double top = 0;
    if (yMax && !std::isnan(*yMax)) {
        top = *yMax;
    } else {
        // Walk in order, replacing only by a strictly greater value: a NaN
        // first sample stays (no comparison with it is true), later NaNs never win.
        std::optional<double> largest;
        for (const auto* values : series)
            for (const double v : *values)
                if (!largest || v > *largest) largest = v;
        // With no samples this is niceTop(1.0), which gives 2, since 1 does not reach 1.1.
        top = niceTop(largest.value_or(1.0));
    }
    // Keeps the top above zero, as values are divided by it.
    return std::max(top, 0.0001);
}

std::vector<std::string> axisLabels(const std::vector<double>& marks, const AxisFormat& format) {
    const auto written = [&](int extra) {
        std::vector<std::string> out;
        for (const double v : marks)
            out.push_back(format(v, extra));
        return out;
    };
    const auto repeats = [](const std::vector<std::string>& labels) {
        for (std::size_t i = 0; i < labels.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (labels[i] == labels[j]) return true;
        return false;
    };
    auto labels = written(0);
    if (!repeats(labels)) return labels;
    // The extra digit goes to all labels, not just the equal ones, so one axis keeps one
    // precision.
    return withoutRepeats(written(1));
}

std::vector<std::string> withoutRepeats(std::vector<std::string> labels) {
    for (std::size_t i = 0; i < labels.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (!labels[i].empty() && labels[i] == labels[j]) labels[i].clear();
    return labels;
}

std::vector<std::optional<double>> timeLabelLefts(const std::vector<double>& centres,
                                                  const std::vector<double>& widths, double left, double right,
                                                  double gap) {
    std::vector<std::optional<double>> lefts(centres.size());
    // The newest shows whatever the width.
    double freeUpTo = std::numeric_limits<double>::infinity();
    for (std::size_t i = centres.size(); i-- > 0;) {
        const double w = widths[i];
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires; a label wider than the plot starts at left. With centres 0, 50 and 100, widths
        // 40, a plot of 0 to 100 and gap 5, the last starts at 60, the middle one would end at 70,
        // past 55, and is dropped, and the first starts at 0.
        const double start = std::clamp(centres[i] - w / 2, left, std::max(left, right - w));
        if (start + w > freeUpTo) continue;
        lefts[i] = start;
        freeUpTo = start - gap;
    }
    return lefts;
}

double yOf(double value, double top, double height) {
    if (std::isnan(value) || value <= 0 || !(top > 0)) return 0;
    return std::min(value / top, 1.0) * height;
}

double xOf(std::size_t i, std::size_t n, std::size_t longest, double width) {
    if (longest <= 1) return width;
    // Needs n no larger than longest, as the subtraction is unsigned. With 3 samples against a
    // longest of 5 and width 100, they lie at 50, 75 and 100.
    const std::size_t position = longest - n + i;
    return double(position) * width / double(longest - 1);
}

std::vector<Column> columns(const std::vector<double>& values, std::size_t longest, int width) {
    std::vector<Column> out;
    if (width <= 0 || values.empty()) return out;
    const std::size_t n = values.size();
    longest = std::max(longest, n);
    out.reserve(std::size_t(width));
    for (std::size_t i = 0; i < n; ++i) {
        const double v = values[i];
        if (std::isnan(v)) continue;
        // xOf puts the last sample at width itself, one past the last column, hence the cap.
        // Positions never decrease with i, so comparing with the last entry is enough to group.
        const int x = std::min(int(xOf(i, n, longest, double(width))), width - 1);
        if (out.empty() || out.back().x != x) {
            out.push_back({x, v, v, v, v});
        } else {
            auto& c = out.back();
            c.low = std::min(c.low, v);
            c.high = std::max(c.high, v);
            c.last = v;
        }
    }
    return out;
}

std::vector<Span> joinedSpans(const std::vector<Column>& cols) {
    std::vector<Span> out;
    out.reserve(cols.size());
    for (std::size_t k = 0; k < cols.size(); ++k) {
        Span s{cols[k].x, cols[k].low, cols[k].high};
        if (k + 1 < cols.size()) {
            // A column spanning 2 to 3 before one that starts at 8 becomes 2 to 8, which closes
            // the vertical gap between them.
            const double next = cols[k + 1].first;
            s.low = std::min(s.low, next);
            s.high = std::max(s.high, next);
        }
        out.push_back(s);
    }
    return out;
}

} // namespace havlorn::ChartGeometry
