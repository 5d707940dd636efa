/*
 * Builds ready-to-draw pages for the CPU, memory, GPU, neural processor, disk and network: a
 * headline with its chart, a row of tiles, and the columns for the app table. Each page function
 * reads current figures and histories from the SystemMonitorCore, and some also take units,
 * volumes or core counts from VitalsExtras. The small helpers at the top turn figures into text
 * and tiles, so the page functions mostly choose what to show. Where a page names a top app,
 * `leading` picks it and leadingTile presents it. Nothing is stored between calls; each returns a
 * fresh page.
 */
#include "Havlorn/Model/Vitals/VitalsPages.h"

#include "Havlorn/Model/ChartTheme.h"
#include "Havlorn/Model/DateTexts.h"
#include "Havlorn/Model/ValueTexts.h"
#include "Havlorn/Model/VitalsText.h"
#include "HavlornCore/vitals/VitalsNumbers.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace havlorn {

namespace {

using ChartTheme::Role;

ColorRef chart(Role role) { return ColorRef(ChartTheme::color(role)); }
const ColorRef violet{ColorRole::accent};
const ColorRef hot{ColorRole::warn};

std::string memoryText(double bytes) {
    return ByteCountFormatter::memoryString(
        std::uint64_t(std::clamp(std::isnan(bytes) ? 0.0 : bytes, 0.0, 1.8e19)));
}
// Same guards as memoryText, but in the formatter's file style, which the disk and network pages
// use for amounts read, written, free and transferred.
std::string fileText(double bytes) {
    return ByteCountFormatter::fileString(
        std::uint64_t(std::clamp(std::isnan(bytes) ? 0.0 : bytes, 0.0, 1.8e19)));
}
// Rounds half away from zero, so 12.5 gives "13"; NaN and infinities give "0".
std::string rounded(double v) { return std::to_string(std::llround(std::isfinite(v) ? v : 0.0)); }
// Drops the fraction instead of rounding, so 12.9 gives "12". Averages, peaks and the pressure
// figure use this, while the headline percentages use `rounded`.
std::string cut(double v) { return std::to_string(std::isfinite(v) ? (long long)std::trunc(v) : 0LL); }

// An empty history averages to 0 instead of dividing 0 by 0. The 0.0 start value matters: an
// integer 0 would make accumulate cut every partial sum.
double mean(const std::vector<double>& v) {
    return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
}
// The empty check is required, since max_element would return end(), which must not be
// dereferenced.
double largest(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
double smallest(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

// Keeps the length and order of the samples, so a scaled series still lines up with its history.
std::vector<double> scaled(const std::vector<double>& values, double divisor) {
    std::vector<double> out;
    out.reserve(values.size());
    for (const double v : values)
        out.push_back(v / divisor);
    return out;
}
// Divides by 2^30, so 8589934592 bytes plot as 8. The memory page's chart top uses the same
// divisor and has to change along with this one.
std::vector<double> gigabytes(const std::vector<double>& bytes) { return scaled(bytes, 1073741824.0); }
// Rates charted in decimal megabytes per second, whatever unit the figures use.
std::vector<double> megabytes(const std::vector<double>& bytes) { return scaled(bytes, 1e6); }

// Fills the fields shared by all tiles. The filter, icon, leading mark and value colour keep their
// defaults, and callers that need them set them afterwards.
VitalsTile tile(std::string symbol, ColorRef tint, std::string title, std::string value, std::string caption,
                std::optional<double> fraction = std::nullopt, std::string unit = {}) {
    VitalsTile t;
    t.symbol = std::move(symbol);
    t.tint = tint;
    t.title = std::move(title);
    t.value = std::move(value);
    t.unit = std::move(unit);
    t.caption = std::move(caption);
    t.fraction = fraction;
    return t;
}

// Takes a figure that is already formatted with its unit and stores the two parts in separate
// fields. Note that `tile` expects the fraction before the unit.
VitalsTile splitTile(std::string symbol, ColorRef tint, std::string title, const std::string& text,
                     std::string caption, std::optional<double> fraction = std::nullopt) {
    const auto vu = splitValueAndUnit(text);
    return tile(std::move(symbol), tint, std::move(title), vu.value, std::move(caption), fraction, vu.unit);
}

// A null app gives a tile reading "n/a" with no caption, filter or icon. Callers still have to
// test the pointer while building the caption, because that argument is evaluated before this
// function can look at `app`.
VitalsTile leadingTile(std::string title, const AppUsage* app, std::string caption) {
    VitalsTile t = tile("crown", violet, std::move(title), app ? text::terminalSafe(app->name) : "n/a",
                        app ? std::move(caption) : "");
    t.leading = true;
    if (app) {
        // The filter keeps the name as sampled, while the shown value has passed through
        // terminalSafe, so the two texts can differ.
        t.filter = app->name;
        t.icon = app->icon;
    }
    return t;
}

std::string temperatureOr(const std::optional<double>& celsius, TemperatureUnit unit) {
    return celsius ? temperatureText(*celsius, unit) : std::string("n/a");
}

} // namespace

namespace VitalsPages {

// Returns the app with the largest value, or null for an empty list. The strict comparison keeps
// the earliest of equal apps, so when all read 0 the first app is still returned. The pointer
// refers into `apps` and is valid only as long as that vector is.
const AppUsage* leading(const std::vector<AppUsage>& apps,
                        const std::function<double(const AppUsage&)>& value) {
    const AppUsage* best = nullptr;
    for (const auto& a : apps)
        if (!best || value(a) > value(*best)) best = &a;
    return best;
}

// Without measured GPU use the page falls back to CPU. The `gpu` page takes its ranking, the
// busiest app's caption and the primary column from this one choice, which keeps them in
// agreement.
AppColumn gpuPrimary(const AppUsageSample& usage) {
    return usage.gpuMeasured ? AppColumn::gpu : AppColumn::cpu;
}

// Gives each value's share of the sum in whole percent, in the same order: {1, 1, 2} gives 25, 25,
// 50. The small floor on the total makes an all-zero list yield zeros instead of dividing by zero.
// Shares are rounded one by one, so they need not add up to 100: three equal values give 33 each.
std::vector<int> legendShares(const std::vector<double>& values) {
    const double total = std::max(std::accumulate(values.begin(), values.end(), 0.0), 0.0001);
    std::vector<int> out;
    for (const double v : values)
        out.push_back(int(std::lround(v / total * 100)));
    return out;
}

// Both limits are exclusive: exactly 75 is still "Elevated" and exactly 45 is "Normal". The
// `memory` page compares these words to choose its phrase and colour, so a changed word has to be
// changed there too.
std::string pressureLevel(double pressure) {
    if (pressure > 75) return "High";
    if (pressure > 45) return "Elevated";
    return "Normal";
}

VitalsPage cpu(const SystemMonitorCore& m, const VitalsExtras& x) {
    VitalsPage page;
    const auto& c = m.cpu();
    page.hero = {"cpu",
                 chart(Role::cpu),
                 "CPU",
                 rounded(c.total),
                 "%",
                 x.cpuBrand,
                 {{"CPU", chart(Role::cpu), m.cpuHistory()}},
                 100.0,
                 "%.0f%%",
                 false};
    page.sideTitle = "Cores";
    page.cores.percents = c.perCore;
    // One known kind is enough to label the cores. With neither count set, the labels stay empty
    // and the line below the bars gives the plain core count.
    const bool kinds = x.efficiencyCores > 0 || x.performanceCores > 0;
    if (kinds) {
        // Without a per-processor string, the performance cores are assumed to come first: 2
        // performance and 4 efficiency cores give "PPEEEE". A given string is used as is; a space
        // in it, or a processor past its end, gets an empty label, so there is still one label per
        // bar.
        const std::string order = x.coreKinds.empty() ? std::string(std::size_t(x.performanceCores), 'P') +
                                                            std::string(std::size_t(x.efficiencyCores), 'E')
                                                      : x.coreKinds;
        // The bars are /proc/stat's processors, in number order.
        for (std::size_t i = 0; i < c.perCore.size(); ++i)
            page.cores.labels.push_back(i < order.size() && order[i] != ' ' ? std::string(1, order[i]) : "");
    }
    page.cores.line = kinds ? std::to_string(x.efficiencyCores) + " efficiency · " +
                                  std::to_string(x.performanceCores) + " performance"
                            : text::counted(c.cores, "core");
    const auto& usage = m.usage();
    const auto* busiest = leading(usage.apps, [](const AppUsage& a) { return a.cpu; });
    // The temperature tile's caption counts the sensors unless a fan is reported; then the first
    // fan's speed replaces it.
    std::string fans = text::counted(std::int64_t(m.sensors().size()), "sensor");
    if (!m.fans().empty()) fans = "Fans at " + cut(m.fans().front().rpm) + " rpm";
    // Percentages are divided by 100 because tile fractions run on a 0 to 1 scale. The load is
    // divided by the core count, at least 1, so a load of 3 on 4 cores fills 0.75; a load above
    // the core count gives more than 1.
    page.tiles = {
        tile("person", chart(Role::cpu), "User", percentText(c.user), "your apps", c.user / 100),
        tile("gearshape.2", chart(Role::cpu), "System", percentText(c.system), "the kernel", c.system / 100),
        tile("gauge.with.dots.needle.33percent", chart(Role::cpu), "Load Average",
             text::formatPrinted("%.2f", c.load1), "across " + text::counted(c.cores, "core"),
             c.load1 / std::max(1, c.cores)),
        tile("thermometer.medium", chart(Role::heat), "Temperature",
             temperatureOr(m.cpuTemperature(), x.units.temperature), fans),
        tile("square.stack.3d.up", chart(Role::cpu), "Processes", std::to_string(usage.processCount),
             "in " + text::counted(std::int64_t(usage.apps.size()), "app")),
        leadingTile("Busiest App", busiest,
                    busiest ? text::formatPrinted("%.1f%%", busiest->cpu) + " · " +
                                  text::counted(busiest->processes, "process", "processes")
                            : ""),
    };
    page.primary = AppColumn::cpu;
    page.others = {AppColumn::cpu, AppColumn::memory, AppColumn::processes};
    page.tint = chart(Role::cpu);
    return page;
}

VitalsPage memory(const SystemMonitorCore& m, const VitalsExtras&) {
    VitalsPage page;
    const auto& mem = m.memory();
    // Formatted once and then split, so the headline number and its unit come from the same text.
    const auto used = splitValueAndUnit(memoryText(double(mem.used)));
    page.hero = {"memorychip",
                 chart(Role::memory),
                 "Memory",
                 used.value,
                 used.unit,
                 "used of " + memoryText(double(mem.total)),
                 {{"Used", chart(Role::memory), gigabytes(m.memoryHistory())}},
                 double(mem.total) / 1073741824.0,
                 "%.0f GB",
                 false};
    page.sideTitle = "By Type";
    // What is neither used nor free: page cache and buffers.
    const std::uint64_t cached =
        mem.total > mem.used + mem.free ? mem.total - mem.used - mem.free : std::uint64_t(0);
    // Free memory has no entry here, so these parts describe only the memory that is in use or
    // cached.
    page.byType = {
        {"App", chart(Role::cpu), double(mem.app), memoryText(double(mem.app))},
        {"Kernel", hot, double(mem.wired), memoryText(double(mem.wired))},
        {"Compressed swap", chart(Role::network), double(mem.compressed), memoryText(double(mem.compressed))},
        {"Cached", ColorRef(Rgba{142, 142, 147}), double(cached), memoryText(double(cached))},
    };
    const auto& pressure = m.pressureHistory();
    const auto& swap = m.swapHistory();
    // Pressure has a fixed top of 100 because it is a percentage. Swap passes no top, as it has no
    // natural upper limit here.
    page.minis = {
        {"gauge.with.dots.needle.50percent",
         chart(Role::memory),
         "Memory Pressure",
         {{"Average", cut(mean(pressure)) + "%"}, {"Peak", cut(largest(pressure)) + "%"}},
         {{"Pressure", chart(Role::memory), pressure}},
         100.0,
         "%.0f%%"},
        {"arrow.left.arrow.right",
         chart(Role::memory),
         "Swap Used",
         {{"Lowest", memoryText(std::trunc(smallest(swap)))},
          {"Peak", memoryText(std::trunc(largest(swap)))}},
         {{"Swap", chart(Role::memory), gigabytes(swap)}},
         std::nullopt,
         "%.0f GB"},
    };
    // The level is judged on the exact pressure while the caption cuts it, so 75.6 reads "High"
    // beside "75%".
    const std::string level = pressureLevel(m.pressure());
    const std::string phrase = level == "Normal"     ? "plenty of room"
                               : level == "Elevated" ? "getting tight"
                                                     : "swapping hard";
    VitalsTile pressureTile = tile("gauge.with.dots.needle.67percent", chart(Role::memory), "Pressure", level,
                                   cut(m.pressure()) + "% · " + phrase);
    // Follows the same words as the phrase above; any word other than "Normal" or "Elevated" falls
    // through to the warning colour.
    pressureTile.valueColor = level == "Normal"     ? ColorRef(ColorRole::good)
                              : level == "Elevated" ? ColorRef(ColorRole::statusAmber)
                                                    : hot;
    // Counts cached memory as available, since only used memory is subtracted: 16 total and 10
    // used leave 6, whatever part of that is cache. The comparison prevents unsigned wrap-around
    // when used exceeds the total.
    const std::uint64_t available = mem.total > mem.used ? mem.total - mem.used : 0;
    const auto* largestApp = leading(m.usage().apps, [](const AppUsage& a) { return double(a.memory); });
    page.tiles = {
        pressureTile,
        splitTile("tray", chart(Role::memory), "Available", memoryText(double(available)),
                  "free or reclaimable", double(available) / double(mem.total ? mem.total : 1)),
        splitTile("arrow.left.arrow.right", chart(Role::memory), "Swap Used",
                  memoryText(double(mem.swapUsed)), "moved out to disk"),
        leadingTile("Largest App", largestApp,
                    largestApp ? memoryText(double(largestApp->memory)) + " · " +
                                     text::counted(largestApp->processes, "process", "processes")
                               : ""),
    };
    page.primary = AppColumn::memory;
    page.others = {AppColumn::cpu, AppColumn::memory, AppColumn::processes};
    page.tint = chart(Role::memory);
    return page;
}

VitalsPage gpu(const SystemMonitorCore& m, const VitalsExtras& x) {
    VitalsPage page;
    const auto& g = m.gpu();
    page.hero = {"cpu.fill",
                 chart(Role::gpu),
                 "GPU",
                 rounded(g.utilization),
                 "%",
                 text::terminalSafe(g.name),
                 {{"GPU", chart(Role::gpu), m.gpuHistory()}},
                 100.0,
                 "%.0f%%",
                 false};
    const auto& usage = m.usage();
    const AppColumn primary = gpuPrimary(usage);
    // Ranks by the column chosen just above, so the named app and the percentage in its caption
    // always refer to the same measure.
    const auto* busiest =
        leading(usage.apps, [&](const AppUsage& a) { return AppColumns::value(primary, a); });
    const auto memory = splitValueAndUnit(memoryText(double(g.memoryInUse)));
    // The GPU's memory is set against the whole system's memory, not a separate pool. A total of 0
    // is replaced by 1 in the division.
    const double total = double(m.memory().total);
    VitalsTile mem =
        tile("memorychip", chart(Role::gpu), "GPU Memory", memory.value, "shared with the system",
             double(g.memoryInUse) / (total > 0 ? total : 1), memory.unit);
    page.tiles = {
        tile("cpu.fill", chart(Role::gpu), "GPU", percentText(g.utilization), "device utilisation",
             g.utilization / 100),
        mem,
        tile("chart.line.flattrend.xyaxis", chart(Role::gpu), "Average", cut(mean(m.gpuHistory())) + "%",
             "last 30 minutes"),
        tile("thermometer.medium", chart(Role::heat), "Temperature",
             temperatureOr(m.cpuTemperature(), x.units.temperature), "hottest CPU sensor"),
        leadingTile("Busiest App", busiest,
                    busiest ? text::formatPrinted(primary == AppColumn::gpu ? "%.1f%% GPU" : "%.1f%% CPU",
                                                  AppColumns::value(primary, *busiest))
                            : ""),
    };
    page.primary = primary;
    page.others = {AppColumn::energy, AppColumn::cpu, AppColumn::memory, AppColumn::processes};
    page.tint = chart(Role::gpu);
    page.note = usage.gpuMeasured ? VitalsNotes::gpuMeasured : VitalsNotes::gpuUnmeasured;
    return page;
}

std::string neuralActivity(double percent) {
    if (!(percent >= 0.5)) return "Idle";
    if (percent < 25) return "Light use";
    return "Busy";
}

VitalsPage neural(const SystemMonitorCore& m, const VitalsExtras&) {
    VitalsPage page;
    const auto& device = m.neural();
    const auto& history = m.neuralHistory();
    // A device that counts its busy time reads 0 until its second read.
    const bool counted = device && device->counts;
    // There are three outcomes: no device, a device that reports no busy time, and one that does.
    // The first two keep "n/a" and an empty unit, so a missing measurement is not mistaken for a
    // load of 0.
    std::string value = "n/a", unit, subtitle = "No neural processor found.";
    if (device && !counted) subtitle = text::terminalSafe(device->name) + " reports no busy time.";
    if (counted) {
        // When the device has no current busy figure, the newest history sample stands in, or 0 if
        // there is none yet.
        const double load = device->busy.value_or(history.empty() ? 0 : history.back());
        value = rounded(load);
        unit = "%";
        subtitle = neuralActivity(load) + " · " + text::terminalSafe(device->name);
    }
    page.hero.symbol = "brain";
    page.hero.tint = violet;
    page.hero.title = "Neural Engine";
    page.hero.value = value;
    page.hero.unit = unit;
    page.hero.subtitle = subtitle;
    page.hero.series = {{"Neural Engine", violet, history}};
    page.hero.yMax = 100.0;
    page.hero.format = "%.0f%%";
    const auto& power = m.power();
    // Without power readings this ignores its argument and returns "n/a". The 0 passed by the
    // tiles below only avoids reading through an absent `power` and is never shown.
    const auto watts = [&](double v) { return power ? text::formatPrinted("%.1f", v) : std::string("n/a"); };
    const std::string wattUnit = power ? "W" : "";
    page.tiles = {
        tile("bolt", violet, "Average", counted ? percentText(mean(history)) : "n/a", "last 30 minutes"),
        tile("arrow.up.to.line", violet, "Peak", counted ? percentText(m.neuralPeak()) : "n/a",
             "since Havlorn started"),
        tile("cpu", chart(Role::cpu), "CPU Power", watts(power ? power->cpu : 0), "all cores", std::nullopt,
             wattUnit),
        tile("cpu.fill", chart(Role::gpu), "GPU Power", watts(power ? power->gpu : 0), "graphics",
             std::nullopt, wattUnit),
        tile("memorychip", chart(Role::memory), "Memory Power", watts(power ? power->dram : 0), "DRAM",
             std::nullopt, wattUnit),
    };
    page.primary = AppColumn::energy;
    page.others = {AppColumn::cpu, AppColumn::memory, AppColumn::processes};
    page.tint = violet;
    page.note = VitalsNotes::neural;
    return page;
}

VitalsPage disk(const SystemMonitorCore& m, const VitalsExtras& x) {
    VitalsPage page;
    const auto& read = m.diskReadHistory();
    const auto& write = m.diskWriteHistory();
    // The newest sample at the end of each history serves as the current rate; an empty history
    // counts as 0.
    const double readNow = read.empty() ? 0 : read.back();
    const double writeNow = write.empty() ? 0 : write.back();
    // The two rates are added before formatting, so the headline can differ slightly from the sum
    // of the rounded figures beneath it. Disk rates follow the network setting for bits or bytes.
    const auto both = splitValueAndUnit(networkRateText(readNow + writeNow, x.units.networkInBits));
    page.hero = {
        "internaldrive",
        chart(Role::disk),
        "Disk",
        both.value,
        both.unit,
        networkRateText(readNow, x.units.networkInBits) + " read · " +
            networkRateText(writeNow, x.units.networkInBits) + " written",
        {{"Read", chart(Role::cpu), megabytes(read)}, {"Write", chart(Role::disk), megabytes(write)}},
        std::nullopt,
        "%.0f MB/s",
        true};
    page.sideTitle = "Volumes";
    page.volumes = x.volumes;
    const auto& d = m.disk();
    // Fills the bar of the "Free" tile, which therefore shows how full the disk is while the text
    // gives what is left.
    const double usedShare = HostVitals::usedShare(d);
    const auto* writer = leading(m.usage().apps, [](const AppUsage& a) { return a.diskWrite; });
    page.tiles = {
        splitTile("arrow.down.doc", chart(Role::cpu), "Reading",
                  networkRateText(readNow, x.units.networkInBits), "right now"),
        splitTile("square.and.pencil", chart(Role::disk), "Writing",
                  networkRateText(writeNow, x.units.networkInBits), "right now"),
        splitTile("calendar", chart(Role::cpu), "Read Today", fileText(m.dayTotals().read),
                  diskSinceText(m.dayTotals())),
        splitTile("calendar", chart(Role::disk), "Written Today", fileText(m.dayTotals().written),
                  diskSinceText(m.dayTotals())),
        splitTile("externaldrive", chart(Role::disk), "Free", fileText(double(d.free)),
                  "of " + fileText(double(d.total)), usedShare),
        leadingTile("Busiest Writer", writer,
                    writer ? networkRateText(writer->diskWrite, x.units.networkInBits) + " · " +
                                 text::counted(writer->processes, "process", "processes")
                           : ""),
    };
    page.primary = AppColumn::disk;
    page.others = {AppColumn::read, AppColumn::write, AppColumn::cpu, AppColumn::memory,
                   AppColumn::processes};
    page.tint = chart(Role::disk);
    return page;
}

// Sums download and upload bytes from `since` onwards. Points dated today.day or later are skipped
// because today's own totals are added at the end; including both would count that traffic twice.
// Each point's rates are multiplied by 300 to become bytes. Today's totals are added even when
// `since` lies after the start of the day.
double trafficBytes(const std::deque<MetricPoint>& points, Timestamp since, const DayTotals& today) {
    double total = 0;
    for (const auto& p : points)
        if (p.time >= since && p.time < today.day) total += (p.down + p.up) * 300;
    return total + vitals::finiteOrZero(today.down) + vitals::finiteOrZero(today.up);
}

// The window is a rolling seven days of 86400 seconds back from `now`, not a calendar week.
double weekBytes(const std::deque<MetricPoint>& points, Timestamp now, const DayTotals& today) {
    return trafficBytes(points, now - 7 * 86400.0, today);
}

// The while-open flag is tested first, so it wins even when a start time is also set. With
// neither, the count is described as running from midnight.
std::string diskSinceText(const DayTotals& today) {
    if (today.diskWhileOpen) return "while Havlorn runs";
    return today.diskSince ? "since " + DateTexts::shortTime(*today.diskSince).toStdString()
                           : "since midnight";
}

// The network counterpart of diskSinceText; it has no while-open case, so only a recorded start
// time replaces "since midnight".
std::string sinceText(const DayTotals& today) {
    return today.netSince ? "since " + DateTexts::shortTime(*today.netSince).toStdString() : "since midnight";
}

VitalsPage network(const SystemMonitorCore& m, const VitalsExtras& x) {
    VitalsPage page;
    const auto& n = m.network();
    const auto down = splitValueAndUnit(networkRateText(n.down, x.units.networkInBits));
    page.hero = {"network",
                 chart(Role::network),
                 "Network",
                 down.value,
                 down.unit,
                 "downloading · ↑ " + networkRateText(n.up, x.units.networkInBits),
                 {{"Download", chart(Role::network), megabytes(m.downHistory())},
                  {"Upload", chart(Role::cpu), megabytes(m.upHistory())}},
                 std::nullopt,
                 "%.1f MB/s",
                 true};
    // Ranks by both directions together, while the page's primary column is download alone. An app
    // with 3 down and 4 up is named here ahead of one with 5 down and 0 up, though the second
    // leads in downloads.
    const auto* busiest = leading(m.usage().apps, [](const AppUsage& a) { return a.down + a.up; });
    // The seven-day figure arrives already summed in the extras and is only formatted here,
    // whereas the tiles for today read the monitor's day totals.
    page.tiles = {
        splitTile("arrow.down", chart(Role::network), "Downloading",
                  networkRateText(n.down, x.units.networkInBits), "right now"),
        splitTile("arrow.up", chart(Role::cpu), "Uploading", networkRateText(n.up, x.units.networkInBits),
                  "right now"),
        splitTile("calendar", chart(Role::network), "Downloaded Today", fileText(m.dayTotals().down),
                  sinceText(m.dayTotals())),
        splitTile("calendar", chart(Role::cpu), "Uploaded Today", fileText(m.dayTotals().up),
                  sinceText(m.dayTotals())),
        splitTile("chart.bar", chart(Role::network), "Last 7 Days", fileText(x.weekBytes), "down and up"),
        leadingTile("Busiest App", busiest,
                    busiest ? "↓ " + networkRateText(busiest->down, x.units.networkInBits) + " · ↑ " +
                                  networkRateText(busiest->up, x.units.networkInBits)
                            : ""),
    };
    page.primary = AppColumn::down;
    page.others = {AppColumn::up, AppColumn::cpu, AppColumn::memory, AppColumn::processes};
    page.tint = chart(Role::network);
    page.note = VitalsNotes::network;
    return page;
}

} // namespace VitalsPages

} // namespace havlorn
