// Geometry of the live chart apart from its painting: the automatic axis top,
// where each sample lies across the plot, and the per-column minimum and
// maximum that a dense series is drawn from, so a year of readings paints as
// cheaply as a screenful and a one-sample spike or dip still shows.
// Thread-safe: pure functions.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace havlorn::ChartGeometry {

// The first of 1, 2, 2.5, 5 and 10 times the decade of x that reaches 1.1 × x;
// 1 for x ≤ 0 or not a number.
double niceTop(double x);

// yMax when given (at least 0.0001), else niceTop of the largest sample
// (1.0 with none); a NaN sample never raises it, and a NaN first sample
// keeps the largest NaN, so the top is 1.
double axisTop(const std::vector<const std::vector<double>*>& series, std::optional<double> yMax);

// The value axis's labels at its marks, bottom to top, written by `format`
// (a value and the digits to add to its usual precision): when two marks
// would read alike every label gets one more digit, and a label that still
// repeats a lower one is left empty, so no text stands twice on an axis.
using AxisFormat = std::function<std::string(double value, int extraDigits)>;
std::vector<std::string> axisLabels(const std::vector<double>& marks, const AxisFormat& format);
// The labels with each one that repeats an earlier one left empty (the time
// axis passes them newest first, so the newest of equal clock times stays).
std::vector<std::string> withoutRepeats(std::vector<std::string> labels);

// Where the time axis's labels start, left to right: each centred on its
// mark at `centres[i]`, `widths[i]` wide, held within `left`..`right`. Newest
// (last) first, a label that would come within `gap` of one already placed
// is left out (none), as the axis thins its marks on a narrow plot.
std::vector<std::optional<double>> timeLabelLefts(const std::vector<double>& centres,
                                                  const std::vector<double>& widths, double left, double right,
                                                  double gap);

// A sample's height above the floor, 0 at the floor and `height` at `top`;
// below-zero samples clip at the floor, above-top ones at the top.
double yOf(double value, double top, double height);

// The position of sample i of a series of n across `width`, when the longest
// series of the chart has `longest` samples: every series ends at the right
// edge, older samples lie one step apart to the left.
double xOf(std::size_t i, std::size_t n, std::size_t longest, double width);

// Dense series: one entry per device column that holds a sample.
struct Column {
    int x = 0;       // device column
    double low = 0;  // smallest sample in the column
    double high = 0; // largest sample in the column
    double first = 0;
    double last = 0;
    bool operator==(const Column&) const = default;
};
// Whether a series of n samples across `columns` device columns is drawn per column.
inline bool dense(std::size_t n, int columns) { return columns > 0 && n >= std::size_t(columns); }
// The samples of a series of n (placed as xOf places them) grouped by device
// column; NaN samples are passed over and a column of only NaN is left out.
std::vector<Column> columns(const std::vector<double>& values, std::size_t longest, int width);

// The vertical span drawn in each column so neighbouring columns join: a
// column's span reaches the first sample of the next column.
struct Span {
    int x = 0;
    double low = 0;
    double high = 0;
    bool operator==(const Span&) const = default;
};
std::vector<Span> joinedSpans(const std::vector<Column>& columns);

} // namespace havlorn::ChartGeometry
