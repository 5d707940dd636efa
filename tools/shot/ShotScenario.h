// A screenshot scenario: what the application state shows, read from a JSON
// file (tests/fixtures/shots/*.json) and put into a state built on
// FakeAppServices through its public setters. Ghosts use the command-line
// tool's ghost item form; a scenario may add a working folder per ghost.
//   { "ghosts": [ {GhostItem…, "cwd": "/home/dev/app"} ], "keepAwake": true,
//     "diskFigure": "12 GB", "onboarded": true }
// Thread-safety: GUI thread.
#pragma once

#include "HavlornCore/ghosts/Ghost.h"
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
    std::optional<std::string> diskFigure;
    // Whether the first-run greeting was already dismissed.
    bool onboarded = true;
    // The whole file, for the blocks of single pictures.
    Json document;

    // Throws std::runtime_error naming the file and the fault.
    static ShotScenario load(const std::filesystem::path& file, Timestamp now);
    // The fixed clock every shot runs at.
    static Timestamp clock();

    // The file's block of that name ("history", "storage" ...), as it stands;
    // null when there is none.
    const Json& block(const char* name) const;

    // Before the state exists: what the sampler hands out and the stored flags.
    void prepare(FakeAppServices& services) const;
    // After: the fields that no tick sets.
    void apply(AppState& state) const;
};

} // namespace havlorn
