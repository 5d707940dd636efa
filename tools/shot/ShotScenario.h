// A screenshot scenario: what the application state shows, read from a JSON
// file (tests/fixtures/shots/*.json) and put into a state built on
// FakeAppServices through its public setters. Ghosts use the command-line
// tool's ghost item form; a scenario may add a working folder per ghost.
//   { "ghosts": [ {GhostItem…, "cwd": "/home/dev/app"} ], "keepAwake": true,
//     "diskSafe": 12e9, "onboarded": true,
//     "disk": {"label": "Data", "mount": "/", "total": 1e12, "free": 312e9, "used": 638e9},
//     "processor": {"brand": "…", "performanceCores": 0, "efficiencyCores": 0}, "uptime": 15600,
//     "sessions": 3, "devServers": true }
// "sessions" and "devServers" put the pictures' agent sessions and dev
// servers in every sample (for the live tray; the pictures set their own).
// The machine's own figures never reach a picture: the home folder's disk
// and the processor are the scenario's (defaults below), and every state is
// cut off from the machine's Docker engine, model servers and plan usage.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Vitals/MachineFacts.h"
#include "Havlorn/State/DiskStateData.h"
#include "HavlornCore/ghosts/Ghost.h"
#include "HavlornCore/vitals/HostVitals.h"
#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Time.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

class AppState;
class FakeAppServices;

struct ShotScenario {
    std::string name;
    std::vector<Ghost> ghosts;
    bool keepAwake = false;
    // Bytes safe to clear in a finished scan of the home folder (one pip cache).
    std::optional<std::uint64_t> diskSafe;
    // Whether the first-run greeting was already dismissed.
    bool onboarded = true;
    // The home folder's disk: the monitor's reading, the storage views' volume
    // and the Disk page's one volume. 50 GB are held back for root by default.
    HostVitals::Disk disk{1'000'000'000'000, 312'000'000'000, 638'000'000'000};
    std::optional<std::string> diskLabel;
    std::string diskMount = "/";
    Processor processor{"Example 16-Core Processor", 0, 0, {}};
    // The pictures' demo agent sessions and dev servers, in every sample.
    std::size_t sessions = 0;
    bool devServers = false;
    // Seconds since the computer started.
    double uptime = 4 * 3600 + 20 * 60;
    // The whole file, for the blocks of single pictures.
    Json document;

    // Throws std::runtime_error naming the file and the fault.
    static ShotScenario load(const std::filesystem::path& file, Timestamp now);
    // The fixed clock every shot runs at.
    static Timestamp clock();

    // The file's block of that name ("history", "storage" ...), as it stands;
    // null when there is none.
    const Json& block(const char* name) const;

    // The storage views' name and size of the disk.
    DiskVolumeInfo volume() const;
    // The Disk page's list.
    std::vector<Volume> volumes() const;

    // Before the state exists: what the sampler hands out, the disk, and no
    // way out to the machine's services.
    void prepare(FakeAppServices& services) const;
    // After: the fields that no tick sets.
    void apply(AppState& state) const;
    // A finished scan whose one safe item holds `bytes`.
    static void showSafeBytes(AppState& state, std::uint64_t bytes);
};

} // namespace havlorn
