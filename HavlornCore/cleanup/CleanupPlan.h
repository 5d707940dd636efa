// The reviewed cleanup: the steps the planner decided on for the ticked disk
// items, what it skipped and why, the commands left for the user to copy,
// and the processes that hold a skipped folder. The planner makes it; the
// confirmation sheet, the runner, the dry run and the script read it.
// JSON keys are the field names; createdAt is written as seconds since 2001
// (the JSON store's date form); optional step fields are left out when absent.
// Thread-safe: plain values.
#pragma once

#include "HavlornCore/disk/DiskItem.h"
#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

struct CleanupStep {
    enum class Action { toolCommand, trash, gitWorktreeRemove, gitWorktreePrune };

    DiskItem item;
    Action action = Action::trash;
    std::optional<std::vector<std::string>> argv;
    std::optional<std::vector<std::string>> stopFirst;
    std::optional<std::string> note;
    double timeout = 600;

    const std::string& id() const { return item.id; }
    std::uint64_t bytes() const { return item.uniqueBytes; }
    bool terminalOnly() const {
        return action == Action::toolCommand && item.clean.terminalOnly.value_or(false);
    }
    bool canUndo() const { return action == Action::trash; }

    bool operator==(const CleanupStep&) const = default;
};

std::string_view toString(CleanupStep::Action action);
std::optional<CleanupStep::Action> cleanupStepActionFromString(std::string_view text);

struct CleanupPlan {
    struct Skip {
        DiskItem item;
        std::string reason;
        bool operator==(const Skip&) const = default;
    };
    struct CopyLine {
        DiskItem item;
        std::string command;
        bool operator==(const CopyLine&) const = default;
    };
    struct Holder {
        std::int32_t pid = 0;
        std::uint64_t startTime = 0;
        std::string name;
        std::string targetID;
        bool operator==(const Holder&) const = default;
    };

    std::string id;
    Timestamp createdAt;
    std::string home;
    std::vector<CleanupStep> steps;
    std::vector<Skip> skipped;
    std::vector<CopyLine> copyOnly;
    std::vector<Holder> holders;

    // Sum of the steps' unique bytes, saturating.
    std::uint64_t totalBytes() const;
    std::vector<CleanupStep> commandSteps() const;
    std::vector<CleanupStep> trashSteps() const;

    bool operator==(const CleanupPlan&) const = default;
};

Json toJson(const CleanupStep& step);
Json toJson(const CleanupPlan& plan);
// Strict: a missing key, a wrong type or an unknown action throws DecodeError.
CleanupStep cleanupStepFromJson(const Json& value);
CleanupPlan cleanupPlanFromJson(const Json& value);

} // namespace havlorn

template <> struct std::hash<havlorn::CleanupPlan::Holder> {
    std::size_t operator()(const havlorn::CleanupPlan::Holder& h) const noexcept {
        std::size_t seed = std::hash<std::int32_t>{}(h.pid);
        for (const std::size_t v : {std::hash<std::uint64_t>{}(h.startTime), std::hash<std::string>{}(h.name),
                                    std::hash<std::string>{}(h.targetID)})
            seed ^= v + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};
