/*
 * Bounds a chart series by erasing its oldest values once an append passes the limit.
 */
#include "HavlornLogic/vitals/LiveHistory.h"

namespace havlorn {

void LiveHistory::append(std::vector<double>& series, double value) {
    series.push_back(value);
    if (series.size() > limit)
        series.erase(series.begin(), series.end() - static_cast<std::ptrdiff_t>(limit));
}

} // namespace havlorn
