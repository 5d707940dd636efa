// LivenessInput: a small picture of what runs, for the liveness guard: the
// current user's processes (name, executable, working folder, first argument,
// and the command line and the files they hold open where the caller read
// them) and the lower-cased names of the running applications (absent when
// they could not be told). Callers build a fresh one for every plan, dry run
// and cleanup step; the disk scanner builds one per scan.
// Thread-safe: plain value.
#pragma once

#include "HavlornCore/process/ProcessSnapshot.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace havlorn {

struct LivenessInput {
    struct Process {
        std::string name;
        std::optional<std::string> path;
        std::optional<std::string> cwd;
        std::optional<std::string> argv0;
        // Absolute paths; empty unless the caller read them (the uninstaller does).
        std::vector<std::string> openFiles{};
        // argv0 and the arguments after it; absent unless the caller read them.
        SharedTextList argv{};

        bool operator==(const Process&) const = default;
    };

    std::vector<Process> processes;
    std::optional<std::set<std::string>> runningApps; // lower-cased; absent: unknown

    LivenessInput() = default;
    // Lower-cases every running-app name.
    LivenessInput(std::vector<Process> processes, std::optional<std::set<std::string>> runningApps);
    // The snapshot's processes of `uid`, in the snapshot's order.
    LivenessInput(const ProcessSnapshot& snapshot, std::optional<std::set<std::string>> runningApps,
                  std::uint32_t uid);

    // No processes, and an empty (known) set of running apps.
    static LivenessInput nothingRunning() { return LivenessInput({}, std::set<std::string>{}); }

    bool operator==(const LivenessInput&) const = default;
};

} // namespace havlorn
