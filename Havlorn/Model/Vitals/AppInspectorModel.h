// The app inspector's figures for one app of the usage sample: its kind, the
// memory and CPU tiles with their bars and captions, the power, GPU, disk
// and network figures, the note under them, and the breakdown of its
// processes by category (memory or CPU). Linux bills no power per app, so
// power reads "n/a" while the sample has no power figures and the note says
// why; GPU reads the driver's share while it is measured; network reads "…"
// until the per-app network sampler runs.
// Thread-safe: pure functions.
#pragma once

#include "Havlorn/Model/Vitals/VitalsPages.h"
#include "HavlornCore/process/ProcessCategory.h"

#include <optional>
#include <string>

namespace havlorn {

struct AppInspectorFigures {
    std::string kind; // "System", "App", "Process group"
    VitalsTile memory;
    VitalsTile cpu;
    std::vector<VitalsTile> small; // Power, GPU, Disk, Network
    std::string note;
    bool operator==(const AppInspectorFigures&) const = default;
};

// One category of the app's processes.
struct BreakdownLine {
    ProcessCategory category = ProcessCategory::other;
    std::string title;
    std::string symbol;
    ColorRef color;
    double value = 0;
    std::string percent;   // "62%": of the total, halves away from zero
    std::string valueText; // "1.2 GB", or "12.5%" by CPU
    std::string each;      // "4 processes, 120 MB each"; empty for a single process
    bool operator==(const BreakdownLine&) const = default;
};

struct AppBreakdownView {
    std::string sentence; // "Windows use 62% of its memory", or "Everything runs in one process"
    double total = 0;     // the sum of the lines' values, at least 0.0001
    std::vector<BreakdownLine> lines;
    bool operator==(const AppBreakdownView&) const = default;
};

namespace AppInspectorModel {
inline constexpr const char* quitHelp = "Havlorn doesn't quit system apps or processes without an app.";
// The first app of that name, none when it no longer runs.
const AppUsage* find(const AppUsageSample& usage, const std::string& name);
AppInspectorFigures figures(const AppUsage& app, std::uint64_t totalMemory, int cores, bool netRunning,
                            bool gpuMeasured, bool powerMeasured);
// "n/a" when whole is not above 0, else the rounded per cent with "%".
std::string percentText(double part, double whole);
// How the app's memory (or CPU, byCPU) splits over its processes' categories.
AppBreakdownView breakdown(const AppUsage& app, bool byCPU);
// The category's symbol and colour in the bar and the lines.
std::pair<std::string, ColorRef> categoryLook(ProcessCategory category);
// The closed inspector's text once its app has left the sample.
std::string goneText(const std::string& name);
} // namespace AppInspectorModel

} // namespace havlorn
