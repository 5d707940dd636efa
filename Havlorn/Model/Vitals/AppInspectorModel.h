// The app inspector's figures for one app of the usage sample: its kind, the
// memory and CPU tiles with their bars, and the power, GPU, disk and
// network figures. Linux bills no power per app, so power reads "Not
// measured"; GPU reads the driver's share while it is measured; network
// reads "…" until the per-app network sampler runs.
// Thread-safe: pure functions.
#pragma once

#include "Havlorn/Model/Vitals/VitalsPages.h"

#include <optional>
#include <string>

namespace havlorn {

struct AppInspectorFigures {
    std::string kind; // "System", "App", "Process group"
    VitalsTile memory;
    VitalsTile cpu;
    std::vector<VitalsTile> small; // Power, GPU, Disk, Network
    std::string gpuNote;
    bool operator==(const AppInspectorFigures&) const = default;
};

namespace AppInspectorModel {
// The first app of that name, none when it no longer runs.
const AppUsage* find(const AppUsageSample& usage, const std::string& name);
AppInspectorFigures figures(const AppUsage& app, std::uint64_t totalMemory, int cores, bool netRunning,
                            bool gpuMeasured);
} // namespace AppInspectorModel

} // namespace havlorn
