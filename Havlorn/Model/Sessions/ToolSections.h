// What the agent-tool sections show: the disk-write banner, writers and
// settings; the wrong-server banners and the port and worktree rows; the
// process storm or the nearly full process table; the local models with
// their idle banner. Texts come from AgentToolText, so a figure reads the
// same in a row, a notification and a toast.
// Thread-safe: pure functions.
#pragma once

#include "HavlornCore/control/DiskWriteWatchdog.h"
#include "HavlornCore/control/StormWatchdog.h"
#include "HavlornCore/devservices/WorktreeMap.h"
#include "HavlornCore/localmodels/LocalModelRules.h"
#include "HavlornCore/localmodels/LocalModelTracker.h"
#include "HavlornCore/watchdogs/DiskWriteRules.h"
#include "HavlornLogic/foundation/Time.h"
#include "HavlornLogic/sessions/AgentSession.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace havlorn {

// The arguments of AppState::requestTreeQuit.
struct TreeQuitRequest {
    ProcessIdentity identity;
    std::string title;
    std::string detail;
    std::string rule;
    bool operator==(const TreeQuitRequest&) const = default;
};

struct SectionBanner {
    std::string key;
    std::string title;
    std::string detail;
    // Absent: no button.
    std::optional<std::string> action;
    bool operator==(const SectionBanner&) const = default;
};

struct DiskWriteSectionModel {
    struct Writer {
        std::string key;
        std::string title;
        std::string subtitle;
        std::string value;
        TreeQuitRequest quit;
        bool operator==(const Writer&) const = default;
    };

    std::optional<SectionBanner> banner;
    std::vector<Writer> writers;
    std::string alertCaption;
    std::string alertValue;
    bool alertOn = false;
    bool autoQuitOn = false;
    // "Quit automatically" only matters while alerts are on.
    bool autoQuitEnabled = false;
    bool dryRunNote = false;
    bool operator==(const DiskWriteSectionModel&) const = default;

    static DiskWriteSectionModel make(const std::vector<DiskWriteAlert>& alerts,
                                      const std::vector<TopDiskWriter>& writers, const DiskWriteRules& rules,
                                      bool dryRun, Timestamp now);
    // The banner's quit, its detail taken at `now` (the click).
    static TreeQuitRequest alertQuit(const DiskWriteAlert& alert, Timestamp now);
};

struct PortWorktreeSectionModel {
    static constexpr std::size_t maxBanners = 2;
    static constexpr std::size_t maxRows = 8;
    struct Row {
        std::string key;
        std::string name;
        std::uint16_t port = 0;
        std::string worktree;
        std::optional<std::string> branch;
        std::optional<std::string> agent;
        bool warning = false;
        bool operator==(const Row&) const = default;
    };

    std::vector<SectionBanner> banners;
    bool card = false;
    std::string count;
    std::vector<Row> rows;
    std::int64_t more = 0;
    bool operator==(const PortWorktreeSectionModel&) const = default;

    static PortWorktreeSectionModel make(const std::vector<WrongServerWarning>& warnings,
                                         const std::vector<PortWorktreeRow>& rows,
                                         const std::vector<AgentSession>& sessions);
    // The first session whose root or one of whose children has the pid.
    static std::optional<std::string> owningAgent(std::int32_t pid,
                                                  const std::vector<AgentSession>& sessions);
};

struct StormSectionModel {
    enum class Kind { none, storm, table };
    struct Tile {
        std::string title;
        std::string value;
        std::string unit;
        std::string side;
        double fraction = 0;
        bool operator==(const Tile&) const = default;
    };

    Kind kind = Kind::none;
    SectionBanner banner;
    TreeQuitRequest quit;
    Tile children;
    Tile memory;
    bool operator==(const StormSectionModel&) const = default;

    static StormSectionModel make(const std::vector<StormAlert>& storms,
                                  const std::optional<ProcessTableFill>& table, std::uint64_t memoryTotal,
                                  std::string_view localeID);
};

struct LocalModelsSectionModel {
    struct Row {
        std::string key;
        LoadedModel model;
        std::string port;
        std::string status;
        std::optional<std::string> size;
        bool unloadButton = false;
        bool unloadEnabled = false;
        bool operator==(const Row&) const = default;
    };

    bool shown = false;
    std::optional<SectionBanner> banner;
    std::string count;
    std::vector<Row> rows;
    std::string settingValue;
    bool autoUnload = false;
    bool operator==(const LocalModelsSectionModel&) const = default;

    static LocalModelsSectionModel make(const std::vector<TrackedModel>& models, const LocalModelRules& rules,
                                        const std::set<std::string>& unloading, Timestamp now,
                                        const LocalModelPorts& ports = {});
};

} // namespace havlorn
