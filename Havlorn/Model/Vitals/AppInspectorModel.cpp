#include "Havlorn/Model/Vitals/AppInspectorModel.h"

#include "Havlorn/Model/ChartTheme.h"
#include "Havlorn/Model/ValueTexts.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <cmath>

namespace havlorn::AppInspectorModel {

namespace {
ColorRef chart(ChartTheme::Role role) { return ColorRef(ChartTheme::color(role)); }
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
} // namespace

const AppUsage* find(const AppUsageSample& usage, const std::string& name) {
    for (const auto& a : usage.apps)
        if (a.name == name) return &a;
    return nullptr;
}

AppInspectorFigures figures(const AppUsage& app, std::uint64_t totalMemory, int cores, bool netRunning,
                            bool gpuMeasured) {
    AppInspectorFigures f;
    f.kind = app.name == AppUsageSample::systemName ? "System" : app.bundleID ? "App" : "Process group";
    const auto mem = splitValueAndUnit(ByteCountFormatter::memoryString(app.memory));
    const double total = double(totalMemory ? totalMemory : 1);
    f.memory = small("memorychip", chart(ChartTheme::Role::memory), "Memory", mem.value, mem.unit);
    f.memory.fraction = double(app.memory) / total;
    f.memory.caption = (totalMemory ? percentText(double(app.memory) / double(totalMemory) * 100) : "n/a") +
                       " of " + ByteCountFormatter::memoryString(totalMemory);
    f.cpu = small("cpu", chart(ChartTheme::Role::cpu), "CPU", text::formatPrinted("%.0f", app.cpu), "%");
    f.cpu.fraction = app.cpu / 100 / std::max(1, cores);
    f.cpu.caption = text::formatPrinted("%.1f", app.cpu / 100) + " of " + std::to_string(cores) + " cores";
    const bool gpuShown = gpuMeasured && app.gpu.has_value();
    f.small = {
        small("bolt", ColorRef(ColorRole::warn), "Power", "Not measured", ""),
        small("cpu.fill", chart(ChartTheme::Role::gpu), "GPU",
              gpuShown ? text::formatPrinted("%.1f", *app.gpu) : "Not measured", gpuShown ? "%" : ""),
        small("internaldrive", chart(ChartTheme::Role::disk), "Disk", kilobytes(app.diskRead + app.diskWrite),
              "kB/s"),
        netRunning ? small("network", chart(ChartTheme::Role::network), "Network",
                           kilobytes(app.down + app.up), "kB/s")
                   : small("network", chart(ChartTheme::Role::network), "Network", "\u2026", ""),
    };
    f.gpuNote = gpuMeasured ? VitalsNotes::gpuMeasured : VitalsNotes::gpuUnmeasured;
    return f;
}

} // namespace havlorn::AppInspectorModel
