// What a reviewed plan would do if it ran now, changing nothing: every step
// gets the same fresh look as a real run and is reported as the command it
// would run, the path it would move to the Trash, or why it would be left
// alone; the few tools with a preview mode of their own run that preview.
// The plan's skipped items are reported too. Nothing is logged or moved.
// Callers: the confirmation sheet's dry-run action.
// Thread-safe: stateless; run() blocks for the fresh looks and previews.
#pragma once

#include "HavlornCore/system/CommandRunning.h"
#include "HavlornCore/cleanup/CleanupPlan.h"
#include "HavlornCore/disk/DiskProtectedList.h"
#include "HavlornCore/disk/LeftoverRuleSet.h"
#include "HavlornCore/disk/LivenessInput.h"
#include "HavlornLogic/foundation/Time.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace havlorn::CleanupDryRun {

inline constexpr double previewTimeout = 60.0;
// Kept of a preview's output, in user-perceived characters.
inline constexpr std::size_t outputLimit = 4000;

struct Line {
    struct Outcome {
        enum class Kind { wouldRun, wouldTrash, skip };
        Kind kind = Kind::skip;
        std::string text; // the command line, the "~" path, or the reason

        static Outcome wouldRun(std::string line) { return {Kind::wouldRun, std::move(line)}; }
        static Outcome wouldTrash(std::string path) { return {Kind::wouldTrash, std::move(path)}; }
        static Outcome skip(std::string reason) { return {Kind::skip, std::move(reason)}; }

        bool operator==(const Outcome&) const = default;
    };

    DiskItem item;
    Outcome outcome;
    std::optional<std::string> toolOutput;

    const std::string& id() const { return item.id; }
    bool operator==(const Line&) const = default;
};

// One line per step, in plan order, then one per skipped item. `runner`
// may be null: then no preview runs.
std::vector<Line> run(const CleanupPlan& plan, const DiskProtectedList& protectedList,
                      const LeftoverRuleSet& ruleSet, const LivenessInput& liveness, CommandRunning* runner,
                      Timestamp now);

// The tool's own preview command for a step, first word the program; none
// when the step's tool has none.
std::optional<std::vector<std::string>> toolDryRun(const CleanupStep& step);

} // namespace havlorn::CleanupDryRun
