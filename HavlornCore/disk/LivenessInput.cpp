/*
 * Builds the liveness guard's input from a ready process list or from one user's share of a
 * process snapshot, folding application names to lower case either way.
 */
#include "HavlornCore/disk/LivenessInput.h"

#include "HavlornLogic/foundation/Text.h"

namespace havlorn {
namespace {

std::optional<std::set<std::string>> lowercased(std::optional<std::set<std::string>> names) {
    // Absent must not turn into an empty set: the guard blocks on unknown applications but reads
    // empty as none running.
    if (!names) return std::nullopt;
    std::set<std::string> out;
    for (const std::string& n : *names)
        out.insert(text::lowercased(n));
    return out;
}

} // namespace

LivenessInput::LivenessInput(std::vector<Process> processes_, std::optional<std::set<std::string>> runningApps_)
    : processes(std::move(processes_)), runningApps(lowercased(std::move(runningApps_))) {}

LivenessInput::LivenessInput(const ProcessSnapshot& snapshot, std::optional<std::set<std::string>> runningApps_,
                             std::uint32_t uid)
    : runningApps(lowercased(std::move(runningApps_))) {
    for (const auto& [pid, record] : snapshot.processes) {
        if (record.uid != uid) continue;
        std::optional<std::string> argv0;
        if (record.argv && !record.argv->empty()) argv0 = record.argv->front();
        // The braces leave openFiles empty, so the guard's open-file checks cannot match a process
        // taken from a snapshot.
        processes.push_back({record.name, record.path, record.cwd, std::move(argv0), {}, record.argv});
    }
}

} // namespace havlorn
