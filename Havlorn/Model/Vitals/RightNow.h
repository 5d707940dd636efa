// The overview's "Right Now" donuts from the current sample: how memory
// splits by type, and memory, CPU and power by app. The slice builders keep
// the order they are given (the callers sort); the first n apps get a slice
// each in the palette's colours, the rest fold into one gray "Other (k)".
// Thread-safe: pure functions.
#pragma once

#include "Havlorn/Model/ColorRole.h"
#include "HavlornCore/vitals/AppUsage.h"
#include "HavlornCore/vitals/HostVitals.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct SliceSpec {
    std::string name;
    double value = 0;
    // A position in the kit's slice palette; none for a fixed colour.
    std::optional<std::size_t> palette;
    ColorRef color; // when there is no palette position
    std::string detail;
    std::string icon; // the app's icon name; empty for none
    bool operator==(const SliceSpec&) const = default;
};

using AppRefs = std::vector<const AppUsage*>;

// n ≥ 0; n = 0 folds every app into "Other".
std::vector<SliceSpec> breakdownSlices(const AppRefs& apps,
                                       const std::function<double(const AppUsage&)>& value,
                                       const std::function<std::string(const AppUsage&)>& detail, int n);
// Memory in bytes, detail in memory style.
std::vector<SliceSpec> memorySlices(const AppRefs& apps, int n);
// Percent, detail rounded half away from zero ("13%").
std::vector<SliceSpec> cpuSlices(const AppRefs& apps, int n);
// Watts, detail "%.1f W".
std::vector<SliceSpec> powerSlices(const AppRefs& apps, int n);

struct DonutSpec {
    std::string title;
    std::vector<SliceSpec> slices;
    std::string center;
    std::string centerCaption;
    std::string empty;
    bool operator==(const DonutSpec&) const = default;
};

// Memory by type, memory by app, CPU by app and, only while some app draws
// more than 0.001 W, power by app. Stable sorts: equal apps keep the sample's order.
std::vector<DonutSpec> rightNowCards(const HostVitals::Memory& memory, double cpuTotal,
                                     const std::vector<AppUsage>& apps);

} // namespace havlorn
