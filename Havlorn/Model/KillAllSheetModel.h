// The kill-all confirmation: its title, one row per ghost with the run's
// mark, the protected processes it leaves alone, the memory it frees, the
// automation offer (hidden while the reaper already stops day-old ghosts on
// its schedule) and whether its buttons work (not while the run goes on).
// Thread-safe: pure functions.
#pragma once

#include "HavlornCore/ghosts/Ghost.h"
#include "HavlornCore/reaper/ReaperRules.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct KillAllSheetModel {
    enum class Mark { none, killing, done, failed };
    struct Row {
        std::string key;
        Mark mark = Mark::none;
        // The failure's reason (the mark's tooltip).
        std::string markTooltip;
        std::string summary;
        std::string origin;
        std::string footprint;
        bool operator==(const Row&) const = default;
    };
    struct Skipped {
        std::string summary;
        std::string reason;
        bool operator==(const Skipped&) const = default;
    };
    // A kill-all run's state of one row, as the application state keeps it.
    struct Progress {
        Mark mark = Mark::killing;
        std::string failure;
        bool operator==(const Progress&) const = default;
    };

    std::string title;
    std::vector<Row> rows;
    std::vector<Skipped> skipped;
    std::string frees;
    bool showAutomate = false;
    std::string automateText = "Do this automatically for ghosts older than 24 h";
    bool buttonsEnabled = true;
    bool operator==(const KillAllSheetModel&) const = default;

    static KillAllSheetModel make(const std::vector<Ghost>& ghosts,
                                  const std::vector<ProtectedGhost>& skipped,
                                  const std::map<std::string, Progress>& progress, const ReaperRules& reaper,
                                  bool running);
    // Hidden when the reaper is on, on schedule, for ghosts a day old or younger.
    static bool offersAutomation(const ReaperRules& reaper);
};

} // namespace havlorn
