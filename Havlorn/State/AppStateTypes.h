// The small values the application state holds besides the engines' own:
// the toast, the prompts, the kill-all plan and a row's kill-all progress,
// and the aliases the field table needs (a macro argument holds no comma).
// Thread-safe: plain values.
#pragma once

#include "HavlornCore/control/DiskWriteWatchdog.h"
#include "HavlornCore/control/StormWatchdog.h"
#include "HavlornCore/devservices/DevServerList.h"
#include "HavlornCore/devservices/ProjectDetector.h"
#include "HavlornCore/devservices/WorktreeMap.h"
#include "HavlornCore/docker/DockerContainer.h"
#include "HavlornCore/ghosts/Ghost.h"
#include "HavlornCore/localmodels/LocalModelProvider.h"
#include "HavlornCore/localmodels/LocalModelTracker.h"
#include "HavlornCore/ports/PortHealthTracker.h"
#include "HavlornCore/process/TreeUsage.h"
#include "HavlornCore/protection/ProtectionRules.h"
#include "HavlornCore/reaper/ReaperScheduler.h"
#include "HavlornCore/sessions/QuitPrompts.h"
#include "HavlornCore/settings/HavlornSettings.h"
#include "HavlornCore/vitals/HostVitals.h"
#include "HavlornLogic/keep-awake/HelperInstallState.h"
#include "HavlornLogic/keep-awake/KeepAwakeStatus.h"
#include "HavlornLogic/keep-awake/PowerState.h"
#include "HavlornLogic/keep-awake/RevertReason.h"
#include "HavlornLogic/keep-awake/ThermalLevel.h"
#include "HavlornLogic/mcp/MCPQuitInbox.h"
#include "HavlornLogic/sessions/AgentSession.h"
#include "HavlornLogic/sessions/SessionIdleTracker.h"
#include "HavlornLogic/sessions/SessionQuitPlan.h"
#include "HavlornLogic/shared-files/FileStamp.h"
#include "HavlornLogic/vitals/LiveHistory.h"

#include "Havlorn/State/Sample.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace havlorn {

// A passing message for the user. Equality takes in the error flag, so the same words as plain
// news and as a failure are two different toasts.
struct Toast {
    std::string message;
    // False unless given, so a message counts as plain news by default.
    bool isError = false;
    bool operator==(const Toast&) const = default;
};

// What a kill-all would do, held as a value so that it can be shown before anything is stopped.
// Equality compares both lists in order: the same ghosts in another order make a different plan.
struct KillAllPlan {
    // The ghosts the plan covers.
    std::vector<Ghost> ghosts;
    // Kept apart by type as well as by name: a ProtectedGhost does not fit into the list above, so
    // a skipped one cannot slip in by accident.
    std::vector<ProtectedGhost> skipped;
    bool operator==(const KillAllPlan&) const = default;
};

// A row of a kill-all run.
struct RowProgress {
    // A scoped enum, which lets the factories below bear the same names as its values without a
    // clash.
    enum class Kind { failed, killing, done };
    // A row made without a factory counts as still being killed.
    Kind kind = Kind::killing;
    std::string text; // failed only

    // The three factories keep the rule that a failed row alone carries text: the other two pass
    // an empty string. They fill the struct by position, so kind has to stay declared before text.
    // For example failed("timed out") gives Kind::failed with that text, and done() gives
    // Kind::done with none.
    static RowProgress failed(std::string text) { return {Kind::failed, std::move(text)}; }
    static RowProgress killing() { return {Kind::killing, {}}; }
    static RowProgress done() { return {Kind::done, {}}; }
    // Two failed rows with different texts are unequal, so a changed reason counts as a change of
    // the row.
    bool operator==(const RowProgress&) const = default;
};

namespace state {
using Servers = std::vector<DevServer>;
using Projects = std::vector<ProjectGroup>;
using Ghosts = std::vector<Ghost>;
using Sessions = std::vector<AgentSession>;
using ProtectedGhosts = std::vector<ProtectedGhost>;
using OptionalTime = std::optional<Timestamp>;
using OptionalText = std::optional<std::string>;
using TopItems = std::vector<HostVitals::TopItem>;
using Keys = std::set<std::string>;
using OptionalToast = std::optional<Toast>;
using OptionalKillAllPlan = std::optional<KillAllPlan>;
using OptionalSessionPrompt = std::optional<SessionPrompt>;
using OptionalGhost = std::optional<Ghost>;
using OptionalMCPPrompt = std::optional<MCPPrompt>;
using Progress = std::map<std::string, RowProgress>;
using OptionalTreeQuitPrompt = std::optional<TreeQuitPrompt>;
using DiskWriters = std::vector<DiskWriteAlert>;
using Writers = std::vector<Sample::Writer>;
using Storms = std::vector<StormAlert>;
using OptionalTableFill = std::optional<ProcessTableFill>;
using PortRows = std::vector<PortWorktreeRow>;
using WrongServers = std::vector<WrongServerWarning>;
using Models = std::vector<TrackedModel>;
using ModelServers = std::vector<LocalModelProvider>;
using OptionalRevert = std::optional<RevertReason>;
using OptionalUsage = std::optional<TreeUsage>;
using DockerGroups = std::vector<DockerGroup>;
using OptionalBool = std::optional<bool>;
using Identities = std::set<ProcessIdentity>;
using OptionalPID = std::optional<std::int32_t>;
using OptionalStamp = std::optional<FileStamp>;
} // namespace state

} // namespace havlorn
