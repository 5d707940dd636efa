// What the popover's Agents and Projects tabs and the main window's Agents
// and Projects pages show: headlines, capped row lists with their more
// counts, a project's servers and which of them a stop may touch, and the
// main window's grouping of servers into projects.
// Thread-safe: pure functions.
#pragma once

#include "Havlorn/Model/ColorRole.h"
#include "HavlornCore/devservices/DevServerList.h"
#include "HavlornCore/devservices/ProjectDetector.h"
#include "HavlornLogic/foundation/Time.h"
#include "HavlornLogic/sessions/AgentSession.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

// The plan-usage reading the badge needs; off until that model reports.
struct PlanBadgeInput {
    bool enabled = false;
    std::optional<double> sessionUsed;
    std::optional<double> weekUsed;
};

struct AgentsTabModel {
    static constexpr std::size_t maxRows = 6;
    struct Row {
        std::string key; // "session:" + id()
        std::string title;
        std::string subtitle;
        std::string value;
        ColorRef dot;
        bool operator==(const Row&) const = default;
    };

    std::string value;
    std::string unit;
    std::string caption;
    // Rings when the plan reports a window, else the sparkles icon.
    bool rings = false;
    std::optional<double> sessionUsed;
    std::optional<double> weekUsed;
    std::string planEntry = "See how much of your AI plans is left";
    std::vector<Row> rows;
    std::int64_t more = 0;
    bool operator==(const AgentsTabModel&) const = default;

    static AgentsTabModel make(const std::vector<AgentSession>& sessions, std::int64_t waiting,
                               const PlanBadgeInput& plan, Timestamp now);
    static std::int64_t waitingCount(const std::vector<AgentSession>& sessions);
};

struct ProjectsTabModel {
    static constexpr std::size_t maxRows = 8;
    struct Row {
        std::string key; // the root
        std::string title;
        std::string subtitle;
        std::string value;
        double fraction = 0;
        std::string root;
        std::optional<std::uint16_t> webPort;
        std::string webTooltip;
        // Stoppable servers, in the state's order: what "Stop dev servers" stops.
        std::vector<DevServer> stoppable;
        bool operator==(const Row&) const = default;
    };

    bool empty = true;
    std::string value;
    std::string unit;
    std::string caption;
    std::vector<Row> rows;
    std::int64_t more = 0;
    bool operator==(const ProjectsTabModel&) const = default;

    static ProjectsTabModel make(const std::vector<ProjectGroup>& projects,
                                 const std::vector<DevServer>& servers);
    // The servers whose pid is one of the project's, in the servers' order.
    static std::vector<DevServer> serversOf(const ProjectGroup& project,
                                            const std::vector<DevServer>& servers);
};

struct AgentsPageModel {
    struct Child {
        std::int32_t pid = 0;
        std::string name;
        std::string kind; // "server · port 3000, 5173"
        std::string bytes;
        bool operator==(const Child&) const = default;
    };
    struct Card {
        std::string key; // the session's id()
        std::string started;
        std::vector<Child> children;
        bool operator==(const Card&) const = default;
    };

    std::string heading;
    std::string trailing = "Claude Code, Codex, Cursor, Gemini CLI and every other AI agent Havlorn knows";
    bool empty = true;
    std::vector<Card> cards;
    bool operator==(const AgentsPageModel&) const = default;

    static AgentsPageModel make(const std::vector<AgentSession>& sessions);
    static std::string kindText(SessionChildKind kind);
};

struct ProjectsPageModel {
    struct Group {
        std::string name;
        std::uint64_t footprint = 0;
        std::string bytes;
        std::vector<DevServer> servers;
        bool operator==(const Group&) const = default;
    };

    // Counts the cards shown, less the one of other users' servers of no
    // known folder; the memory and the open ports are those of every server listed.
    std::string heading;
    bool empty = true;
    std::vector<Group> groups;
    bool operator==(const ProjectsPageModel&) const = default;

    static constexpr std::string_view otherUsers = "Other users";

    // `projects`: the state's project groups, whose names come first.
    static ProjectsPageModel make(const std::vector<DevServer>& servers,
                                  const std::vector<ProjectGroup>& projects);
    // The name of the project holding the server; a server in none stands
    // under the last component of its folder, else under its own name, or
    // another user's under "Other users".
    static std::string projectName(const DevServer& server, const std::vector<ProjectGroup>& projects);
};

} // namespace havlorn
