// The monitor's tables as the Docker view models read them.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Docker/DockerViews.h"
#include "Havlorn/State/DockerMonitor.h"

namespace havlorn {

inline DockerReadings dockerReadings(const DockerMonitor& monitor) {
    DockerReadings r;
    for (const auto& [id, l] : monitor.live())
        r.live.emplace_hint(r.live.end(), id,
                            DockerFigures{l.cpu, l.memory, l.netRate, l.diskRate, l.down, l.up});
    for (const auto& [id, h] : monitor.memoryHistory())
        r.history.emplace_hint(r.history.end(), id, std::vector<double>(h.begin(), h.end()));
    return r;
}

} // namespace havlorn
