// What the popover's measure tabs show, from the system monitor's readings:
// a headline figure with its trailing spark, icon or bar, key/value lines and
// a short list (the busiest apps, the playing clients, the paired devices),
// and the six summary rows of the overview. The popover's tab bodies only lay
// these out. Linux bills no watts per app, so the energy list ranks by CPU
// and names each app's share of the interval's CPU time as a class.
// Thread-safe: pure functions; rate and temperature texts read the stored units.
#pragma once

#include "Havlorn/Model/ColorRole.h"
#include "Havlorn/Model/PopoverTab.h"
#include "Havlorn/Model/Vitals/VitalsPages.h"
#include "HavlornCore/vitals/SystemMonitorCore.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace havlorn {

struct PopoverListRow {
    std::string symbol; // shown when there is no icon
    std::string icon;   // an app's icon name
    std::string title;
    std::string subtitle;
    std::optional<double> fraction; // none: no bar
    ColorRef tint;
    std::string value;
    std::optional<PopoverTab> opens; // overview rows: the tab a click selects
    bool operator==(const PopoverListRow&) const = default;
};

struct PopoverVitalsBody {
    enum class Trailing { none, spark, icon, bar };

    std::string value;
    std::string unit;
    std::optional<std::string> pill; // orange
    std::string caption;
    Trailing trailing = Trailing::none;
    ColorRef tint;
    std::vector<double> spark;
    std::optional<double> sparkTop; // none: the spark's own largest value
    std::string icon;               // the faint icon's symbol
    double bar = 0;                 // the disk bar's fraction
    std::vector<LegendPart> legend;
    std::vector<std::pair<std::string, std::string>> keyValues;
    bool list = false;     // a divider, then the list title, the empty text or the rows
    std::string listTitle; // empty: no title
    std::string empty;     // shown instead of rows when there are none
    std::vector<PopoverListRow> rows;
    bool operator==(const PopoverVitalsBody&) const = default;
};

namespace PopoverTabFigures {
inline constexpr std::size_t topAppCount = 5;

// Rounded half away from zero; 0 for a figure that is not finite, clamped to the int64 range.
std::int64_t wholePercent(double percent);
// used / total, 0 when the total is 0.
double memoryFraction(const HostVitals::Memory& memory);
// total − used − free, 0 when used + free reach the total.
std::uint64_t cachedBytes(const HostVitals::Memory& memory);
// "Muted" for a present, muted device; else the volume × 100 cut to a whole number.
std::string volumeText(float volume, const AudioDevice* device);

// The busiest apps by `key`, largest first (stable), at most five, with bars over the first one's key.
std::vector<PopoverListRow> topApps(const std::vector<AppUsage>& apps,
                                    const std::function<double(const AppUsage&)>& key, ColorRef tint,
                                    const std::function<std::string(const AppUsage&)>& text);

PopoverVitalsBody cpu(const SystemMonitorCore& m, const std::string& cpuBrand);
PopoverVitalsBody memory(const SystemMonitorCore& m);
PopoverVitalsBody disk(const SystemMonitorCore& m, bool inBits);
PopoverVitalsBody network(const SystemMonitorCore& m, bool inBits);
PopoverVitalsBody gpu(const SystemMonitorCore& m, TemperatureUnit unit);
PopoverVitalsBody sound(const SystemMonitorCore& m);
PopoverVitalsBody bluetooth(const SystemMonitorCore& m);

// CPU, Memory, Disk, Network, Projects and Agents, each opening its tab.
std::vector<PopoverListRow> overviewRows(const SystemMonitorCore& m, std::size_t projects,
                                         std::size_t sessions, bool inBits);
} // namespace PopoverTabFigures

} // namespace havlorn
