/*
 * Scales readings into bar heights, slot rectangles, arc angles and the room for text. Both bar
 * charts take the newest n values, right-align them and divide by a top that is never below
 * floorTop, so a series of zeros does not divide by zero. For the donut, arcs places each value
 * after the sum of those before it, and fitsInHole compares line widths with the room that chords
 * finds.
 */
#include "Havlorn/Model/VitalsGeometry.h"

#include <algorithm>
#include <cmath>

namespace havlorn {

namespace {
constexpr double floorTop = 0.0001;

double largest(std::vector<double>::const_iterator first, std::vector<double>::const_iterator last,
               double none) {
    // max_element returns the end iterator for an empty range, which must not be dereferenced.
    if (first == last) return none;
    return *std::max_element(first, last);
}
} // namespace

std::vector<StatusBarsGeometry::Bar> StatusBarsGeometry::bars(const std::vector<double>& series,
                                                              std::optional<double> ceiling) {
    const std::size_t n = std::min(series.size(), slots);
    const auto first = series.end() - static_cast<std::ptrdiff_t>(n);
    const double top = std::max(ceiling ? *ceiling : largest(first, series.end(), 1.0), floorTop);
    std::vector<Bar> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double ratio = first[static_cast<std::ptrdiff_t>(i)] / top;
        // A ratio above 1 arises only with a given ceiling. With a ceiling of 100, a reading of 50
        // is 8 high, 150 is held at 16 and 0 still shows as 1.
        const double h = std::max(1.0, ratio > 1 ? height : ratio * height);
        // Three values stand at x = 24, 26 and 28, so the newest always takes the last slot.
        out.push_back({2.0 * static_cast<double>(slots - n + i), h});
    }
    return out;
}

double BarStripGeometry::top(const std::vector<double>& values, std::optional<double> maxValue, int bars) {
    // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
    // size.
    const std::size_t n = std::min(values.size(), static_cast<std::size_t>(std::max(bars, 0)));
    const double t =
        maxValue ? *maxValue : largest(values.end() - static_cast<std::ptrdiff_t>(n), values.end(), 1.0);
    return std::max(t, floorTop);
}

std::vector<BarStripGeometry::Slot> BarStripGeometry::slots(const std::vector<double>& values,
                                                            std::optional<double> maxValue, int bars,
                                                            double width, double height) {
    std::vector<Slot> out;
    // Leaves before the division by bars below.
    if (bars <= 0) return out;
    const auto count = static_cast<std::size_t>(bars);
    const std::size_t n = std::min(values.size(), count);
    const auto first = values.end() - static_cast<std::ptrdiff_t>(n);
    const double t = top(values, maxValue, bars);
    const double slotWidth = width / bars;
    // A width of 300 with 30 bars gives slots of 10 and bars of 8.5, each inset by 0.75. Slots
    // narrower than 2.5 keep a bar width of 1.
    const double barWidth = std::max(1.0, slotWidth - 1.5);
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Slot s;
        s.width = barWidth;
        s.x = static_cast<double>(i) * slotWidth + (slotWidth - barWidth) / 2;
        const std::size_t empty = count - n;
        if (i < empty) {
            s.height = stubHeight;
        } else {
            const double f = std::min(first[static_cast<std::ptrdiff_t>(i - empty)] / t, 1.0);
            s.height = std::max(f * height, stubHeight);
            s.filled = true;
            // The opacity follows the slot's place, not its value: with 20 bars, slot 0 would have
            // 0.35 and the newest has 0.9675.
            s.opacity = 0.35 + 0.65 * static_cast<double>(i) / bars;
        }
        s.y = height - s.height;
        out.push_back(s);
    }
    return out;
}

DonutGeometry::Arc DonutGeometry::arc(double start, double end) {
    // Qt counts anticlockwise from 3 o'clock, hence the 90 and the minus signs. A quarter from
    // 0.25 to 0.5 gives a start of 0 and a span of -1440.
    return {start, end, static_cast<int>(std::lround((90 - 360 * start) * 16)),
            static_cast<int>(std::lround(-360 * (end - start) * 16))};
}

std::vector<DonutGeometry::Arc> DonutGeometry::arcs(const std::vector<double>& values) {
    double total = 0;
    for (const double v : values)
        total += v;
    total = std::max(total, floorTop);
    std::vector<Arc> out;
    out.reserve(values.size());
    double sum = 0;
    for (const double v : values) {
        // Values 1 and 3 give the arcs 0 to 0.25 and 0.25 to 1. When all are zero, each arc is
        // empty at 0.
        const double start = sum / total;
        sum += v;
        out.push_back(arc(start, start + v / total));
    }
    return out;
}

double DonutGeometry::holeRadius(double side, double lineWidth) {
    return std::max(0.0, side / 2 - lineWidth - holeMargin);
}

std::vector<double> DonutGeometry::chords(const std::vector<Line>& lines, double radius) {
    double height = 0;
    for (const Line& line : lines)
        height += line.height;
    double top = -height / 2;
    std::vector<double> out;
    for (const Line& line : lines) {
        const double far = std::max(std::abs(top), std::abs(top + line.height));
        // Past the radius the root's argument would be negative, so -1 marks a line without any
        // room.
        out.push_back(far > radius ? -1 : 2 * std::sqrt(radius * radius - far * far));
        top += line.height;
    }
    return out;
}

bool DonutGeometry::fitsInHole(const std::vector<Line>& lines, double radius) {
    const auto room = chords(lines, radius);
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (room[i] < 0 || lines[i].width > room[i]) return false;
    return true;
}

bool BigTileGeometry::compact(const std::optional<std::string>& storedDensity) {
    return storedDensity && *storedDensity == "compact";
}

BigTileGeometry::Metrics BigTileGeometry::metrics(bool compact) {
    return compact ? Metrics{6, 12, 200, 30} : Metrics{};
}

std::optional<double> PlanRingsGeometry::fill(std::optional<double> percent) {
    // No value stays distinct from 0 %, which gives a fill of 0.
    if (!percent) return std::nullopt;
    return std::clamp(*percent / 100, 0.0, 1.0);
}

} // namespace havlorn
