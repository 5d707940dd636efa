/*
 * Prepares the texts, fractions and colours that describe one app's resource use. find() picks the
 * app out of a sample, figures() fills its tiles and the note on what could be measured, and
 * breakdown() groups its processes by category for either CPU or memory. Figures that were not
 * measured read "n/a" instead of zero, so that a missing reading is not taken for an idle app.
 */
#include "Havlorn/Model/Vitals/AppInspectorModel.h"

#include "Havlorn/Model/ChartTheme.h"
#include "Havlorn/Model/ValueTexts.h"
#include "HavlornCore/vitals/VitalsNumbers.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace havlorn::AppInspectorModel {

namespace {
ColorRef chart(ChartTheme::Role role) { return ColorRef(ChartTheme::color(role)); }
// Decimal kilobytes, rounded: 1,500 bytes a second read "2". NaN and infinity read "0", as llround
// has no defined result for them.
std::string kilobytes(double bytesPerSecond) {
    return std::to_string(std::llround(std::isfinite(bytesPerSecond) ? bytesPerSecond / 1000 : 0.0));
}
VitalsTile small(std::string symbol, ColorRef tint, std::string title, std::string value, std::string unit) {
    VitalsTile t;
    t.symbol = std::move(symbol);
    t.tint = tint;
    t.title = std::move(title);
    t.value = std::move(value);
    t.unit = std::move(unit);
    return t;
}
std::string memoryText(double bytes) { return ByteCountFormatter::memoryString(vitals::wholeUInt64(bytes)); }
} // namespace

// The result points into the sample's list, so it is valid only while that list lives unchanged.
// The first app of the name wins; null when there is none.
const AppUsage* find(const AppUsageSample& usage, const std::string& name) {
    for (const auto& a : usage.apps)
        if (a.name == name) return &a;
    return nullptr;
}

std::string percentText(double part, double whole) {
    // Written as a negation so that a NaN whole also gives "n/a", along with zero and negative
    // ones.
    if (!(whole > 0)) return "n/a";
    // The qualifier is needed: the two-argument percentText in this namespace hides the outer one.
    return havlorn::percentText(part / whole * 100);
}

AppInspectorFigures figures(const AppUsage& app, std::uint64_t totalMemory, int cores, bool netRunning,
                            bool gpuMeasured, bool powerMeasured) {
    AppInspectorFigures f;
    // The system entry is recognised by name before the bundle ID is looked at, so it reads
    // "System" whether or not it has one.
    f.kind = app.name == AppUsageSample::systemName ? "System" : app.bundleID ? "App" : "Process group";
    const auto mem = splitValueAndUnit(ByteCountFormatter::memoryString(app.memory));
    f.memory = small("memorychip", chart(ChartTheme::Role::memory), "Memory", mem.value, mem.unit);
    f.memory.fraction = double(app.memory) / double(totalMemory ? totalMemory : 1);
    f.memory.caption = percentText(double(app.memory), double(totalMemory)) + " of " +
                       ByteCountFormatter::memoryString(totalMemory);
    f.cpu = small("cpu", chart(ChartTheme::Role::cpu), "CPU", text::formatPrinted("%.0f", app.cpu), "%");
    // CPU is in percent of one core: 250 on 8 cores fills 250 / 100 / 8 = 0.3125 of the bar, and
    // the caption starts with "2.5 of". The max keeps a core count of 0 from dividing by zero.
    f.cpu.fraction = app.cpu / 100 / std::max(1, cores);
    f.cpu.caption = text::formatPrinted("%.1f", app.cpu / 100) + " of " + text::counted(cores, "core");
    // Both are needed: the driver may report GPU use in general and still have no figure for this
    // app.
    const bool gpuShown = gpuMeasured && app.gpu.has_value();
    // Whole milliwatts, cut; nothing drawn reads 0.
    const std::string milliwatts =
        app.power > 0 ? std::to_string(vitals::wholeInt64(app.power * 1000)) : std::string("0");
    f.small = {
        small("bolt", ColorRef(ColorRole::warn), "Power", powerMeasured ? milliwatts : "n/a",
              powerMeasured ? "mW" : ""),
        small("cpu.fill", chart(ChartTheme::Role::gpu), "GPU",
              gpuShown ? text::formatPrinted("%.1f", *app.gpu) : "n/a", gpuShown ? "%" : ""),
        small("internaldrive", chart(ChartTheme::Role::disk), "Disk", kilobytes(app.diskRead + app.diskWrite),
              "KB/s"),
        netRunning ? small("network", chart(ChartTheme::Role::network), "Network",
                           kilobytes(app.down + app.up), "KB/s")
                   : small("network", chart(ChartTheme::Role::network), "Network", "\u2026", ""),
    };
    // The power sentence ends in a space because the GPU sentence always follows it.
    f.note = std::string(powerMeasured ? "" : "Linux reports no power use per app. ") +
             (gpuMeasured ? "GPU use per app comes from the graphics driver."
                          : "This graphics driver reports no GPU use per app.");
    return f;
}

std::pair<std::string, ColorRef> categoryLook(ProcessCategory category) {
    switch (category) {
    case ProcessCategory::windows:
        return {"macwindow.on.rectangle", chart(ChartTheme::Role::cpu)};
    case ProcessCategory::gpu:
        return {"cube", ColorRef(Rgba{179, 179, 179})};
    case ProcessCategory::main:
        return {"app", ColorRef(ColorRole::warn)};
    case ProcessCategory::extensions:
        return {"puzzlepiece.extension", chart(ChartTheme::Role::network)};
    case ProcessCategory::network:
        return {"network", chart(ChartTheme::Role::memory)};
    // Shares the fallback look below with any value outside the enumerators.
    case ProcessCategory::other:
        break;
    }
    return {"ellipsis.circle", ColorRef(Rgba{142, 142, 147})};
}

// byCPU chooses what is summed, percent or bytes, and the same flag must choose the text format
// later. The rows come from AppBreakdown; each turns into one line whose percentage is its share
// of the sum of all rows.
AppBreakdownView breakdown(const AppUsage& app, bool byCPU) {
    std::vector<BreakdownInput> inputs;
    inputs.reserve(app.procs.size());
    for (const auto& p : app.procs)
        inputs.push_back({p.name, p.isMain, byCPU ? p.cpu : double(p.memory)});
    const auto rows = AppBreakdown::rows(inputs);
    AppBreakdownView view;
    double sum = 0;
    for (const auto& r : rows)
        sum += r.value;
    // The floor keeps the shares defined when every process is idle: 0 / 0.0001 gives 0%, where 0
    // / 0 would be NaN.
    view.total = std::max(sum, 0.0001);
    const auto valueText = [&](double v) { return byCPU ? text::formatPrinted("%.1f%%", v) : memoryText(v); };
    // "each" only when every process of the category reads the same; a share
    // that differs is an average and says so.
    const auto allAlike = [&](ProcessCategory category) {
        std::optional<std::string> seen;
        for (const auto& in : inputs) {
            // The inputs are sorted into categories again here, since the finished rows hold only
            // totals and counts.
            if (categoryOf(in.name, in.isMain) != category) continue;
            auto shown = valueText(in.value);
            // Compares the texts as shown, not the raw values: 1.01 and 1.04 both print as "1.0%"
            // and so count as alike.
            if (seen && *seen != shown) return false;
            seen = std::move(shown);
        }
        return true;
    };
    for (const auto& r : rows) {
        BreakdownLine line;
        line.category = r.category;
        line.title = std::string(title(r.category));
        std::tie(line.symbol, line.color) = categoryLook(r.category);
        line.value = r.value;
        line.percent = havlorn::percentText(r.value / view.total * 100);
        line.valueText = valueText(r.value);
        // The row's value is the sum over its processes: three that total 4.5% read "3 processes,
        // 1.5% each" when alike. A single process needs no such line.
        if (r.count >= 2)
            line.each = std::to_string(r.count) + " processes, " + valueText(r.value / double(r.count)) +
                        (allAlike(r.category) ? " each" : " on average");
        view.lines.push_back(std::move(line));
    }
    // The empty case must be caught first, because the other branch reads the front line. That
    // branch names whichever row AppBreakdown put first.
    if (rows.empty() || (rows.size() == 1 && rows.front().category == ProcessCategory::main))
        view.sentence = "Everything runs in one process";
    else
        view.sentence = view.lines.front().title + " use " + view.lines.front().percent + " of its " +
                        (byCPU ? "CPU" : "memory");
    return view;
}

std::string goneText(const std::string& name) { return name + " is no longer running."; }

} // namespace havlorn::AppInspectorModel
