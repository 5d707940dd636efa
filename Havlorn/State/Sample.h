// What one sampler tick hands the application state: the process table, dev
// servers, ghosts, agent sessions, watchdog alerts and port rows, and the
// figures the state used to compute on the GUI thread but that touch files
// (project groups, the largest memory users, the week's kill-log totals).
// Also the watchdog inputs and the freed totals a tick or a kill-log read
// returns. Plain values without Qt.
// Thread-safe: plain values.
#pragma once

#include "HavlornCore/control/DiskWriteWatchdog.h"
#include "HavlornCore/control/HogWatchdog.h"
#include "HavlornCore/control/StormWatchdog.h"
#include "HavlornCore/devservices/DevServerList.h"
#include "HavlornCore/devservices/ProjectDetector.h"
#include "HavlornCore/devservices/WorktreeMap.h"
#include "HavlornCore/ghosts/Ghost.h"
#include "HavlornCore/process/ProcessSnapshot.h"
#include "HavlornCore/vitals/HostVitals.h"
#include "HavlornCore/watchdogs/DiskWriteRules.h"
#include "HavlornCore/watchdogs/StormRules.h"
#include "HavlornLogic/sessions/AgentSession.h"
#include "HavlornLogic/shared-files/FileStamp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

// The watchdog settings only some passes of a tick need.
struct WatchdogOptions {
    DiskWriteRules diskWrites;
    // Free space of the home folder's volume; the sampler reads it itself
    // when none is given.
    std::optional<std::uint64_t> freeBytes;
    StormRules storms;
    std::optional<double> runawayCPUPercent;
};

// Memory freed by kills in the last 7 days and the number of those kills.
struct FreedTotals {
    std::uint64_t bytes = 0;
    int processes = 0;
    // The kill log's stamp when it was read (none: missing).
    std::optional<FileStamp> stamp;
    // Why the kill log could not be read (the figures leave it out); empty when read.
    std::string logProblem;
    bool operator==(const FreedTotals&) const = default;
};

// A write of one of the application's own files, and how it went.
struct OwnFileWrite {
    std::string file;                 // its name in the application's folder
    std::optional<std::string> error; // why it failed; none when it was written
    bool operator==(const OwnFileWrite&) const = default;
};

struct Sample {
    using Writer = TopDiskWriter;
    struct Hog {
        HogAlert alert;
        std::string detail;
        std::string chips;
        bool operator==(const Hog&) const = default;
    };

    ProcessSnapshot snapshot;
    std::vector<DevServer> servers;
    std::vector<Ghost> ghosts;
    std::vector<ProtectedGhost> protectedGhosts;
    std::vector<ProcessIdentity> endedSessions;
    std::vector<AgentSession> sessions;
    std::vector<Hog> hogAlerts;
    bool signaturesLoaded = false;
    std::vector<DiskWriteAlert> diskWriteAlerts;
    std::vector<DiskWriteAlert> activeWriters;
    std::vector<Writer> topWriters;
    std::vector<StormAlert> stormAlerts;
    std::vector<StormAlert> activeStorms;
    std::optional<ProcessTableFill> processTable;
    std::vector<HogAlert> runawayCPU;
    std::vector<PortWorktreeRow> portRows;
    std::vector<WrongServerWarning> wrongServers;

    // Computed here rather than on the GUI thread because they touch files.
    std::vector<ProjectGroup> projects;
    std::vector<HostVitals::TopItem> topMemory;
    std::optional<std::uint64_t> homeFreeBytes;
    FreedTotals freed;
    // The application's own files the tick wrote, or failed to.
    std::vector<OwnFileWrite> writes;
};

} // namespace havlorn
