/*
 * Builds the popover's Agents and Projects tabs and the main window's two matching pages from
 * lists of sessions, projects and servers. Each headline sums memory over the whole list, not just
 * the rows shown; the tabs cap their rows and report the rest as a count, while the pages list
 * everything. Projects and servers are joined by pid, one way to find a project's servers and the
 * other way to name a server's project. Rows keep the order of the list given; only the server
 * groups are sorted.
 */
#include "Havlorn/Model/Sessions/SessionPages.h"

#include "Havlorn/Model/GhostRowModel.h"
#include "Havlorn/Model/KitTexts.h"
#include "Havlorn/Model/PopoverController.h"
#include "Havlorn/Model/Sessions/SessionRowModel.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <set>

namespace havlorn {

namespace {

// Stops at the maximum instead of wrapping round. The test subtracts rather than adds so that it
// can't overflow itself: with `a` one below the maximum and `b` = 5, the room left is 1, 5 > 1,
// and the maximum is returned.
std::uint64_t add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

// The comparison comes first because the counts are unsigned: 4 - 6 would wrap to a huge number.
// Nine entries with a cap of 6 give 3.
std::int64_t beyond(std::size_t count, std::size_t cap) {
    return count > cap ? static_cast<std::int64_t>(count - cap) : 0;
}

// "3000, 5173": no colons.
std::string plainPorts(const std::vector<std::uint16_t>& ports) {
    std::string text;
    for (auto port : ports) {
        if (!text.empty()) text += ", ";
        text += std::to_string(port);
    }
    return text;
}

} // namespace

std::int64_t AgentsTabModel::waitingCount(const std::vector<AgentSession>& sessions) {
    return std::count_if(sessions.begin(), sessions.end(),
                         [](const AgentSession& s) { return s.activity == SessionActivity::waiting; });
}

// The waiting count is taken as given and not checked against the sessions; waitingCount on the
// same list gives the matching number.
AgentsTabModel AgentsTabModel::make(const std::vector<AgentSession>& sessions, std::int64_t waiting,
                                    const PlanBadgeInput& plan, Timestamp now) {
    AgentsTabModel m;
    m.value = std::to_string(sessions.size());
    m.unit = sessions.size() == 1 ? "session" : "sessions";
    std::uint64_t bytes = 0;
    for (const auto& s : sessions)
        bytes = add(bytes, s.footprint);
    m.caption =
        ByteCountFormatter::memoryString(bytes) + " \u00B7 " + std::to_string(waiting) + " waiting for you";
    // One reported window is enough for the rings, so either value may still be absent when they
    // are on.
    if (plan.enabled && (plan.sessionUsed || plan.weekUsed)) {
        m.rings = true;
        m.sessionUsed = plan.sessionUsed;
        m.weekUsed = plan.weekUsed;
    }
    for (std::size_t i = 0; i < sessions.size() && i < maxRows; ++i) {
        const auto& s = sessions[i];
        m.rows.push_back(
            {PopoverController::sessionKey(s), text::terminalSafe(s.project.value_or(s.agent)),
             s.agent + " \u00B7 " + std::string(label(s.activity)) + " \u00B7 " + ageText(s.start, now),
             ByteCountFormatter::memoryString(s.footprint), SessionRowModel::activityDot(s.activity)});
    }
    m.more = beyond(sessions.size(), maxRows);
    return m;
}

std::vector<DevServer> ProjectsTabModel::serversOf(const ProjectGroup& project,
                                                   const std::vector<DevServer>& servers) {
    // A server without a pid can't be matched and is left out, even if its ports are among the
    // project's.
    const std::set<std::int32_t> pids(project.pids.begin(), project.pids.end());
    std::vector<DevServer> out;
    for (const auto& s : servers)
        if (s.pid && pids.contains(*s.pid)) out.push_back(s);
    return out;
}

ProjectsTabModel ProjectsTabModel::make(const std::vector<ProjectGroup>& projects,
                                        const std::vector<DevServer>& servers) {
    ProjectsTabModel m;
    m.empty = projects.empty();
    // Besides setting the hint text, this early return keeps an empty list away from
    // projects.front() below.
    if (m.empty) {
        m.value = "No projects";
        m.caption =
            "Nothing is running in a project folder right now. Start a dev server or an agent in a repo "
            "and it shows up here.";
        return m;
    }
    std::uint64_t total = 0;
    // A set, so a port listed by two projects counts once in the caption.
    std::set<std::uint16_t> ports;
    for (const auto& p : projects) {
        total = add(total, p.footprint);
        ports.insert(p.ports.begin(), p.ports.end());
    }
    m.value = std::to_string(projects.size());
    m.unit = projects.size() == 1 ? "project" : "projects";
    m.caption = ByteCountFormatter::memoryString(total) + " \u00B7 " +
                text::counted(std::int64_t(ports.size()), "port") + " open";
    // Fractions are relative to the first project, so footprints of 400 and 100 give 1.0 and 0.25.
    // They stay within 0 to 1 only if the list arrives heaviest first, as nothing here sorts it.
    // The floor of 1.0 prevents a division by zero when the first footprint is 0.
    const double scale = std::max(static_cast<double>(projects.front().footprint), 1.0);
    for (std::size_t i = 0; i < projects.size() && i < maxRows; ++i) {
        const auto& p = projects[i];
        Row row;
        row.key = p.root;
        row.title = text::terminalSafe(p.name);
        const std::vector<std::uint16_t> firstThree(
            p.ports.begin(), p.ports.begin() + std::min<std::size_t>(3, p.ports.size()));
        const std::string processes = text::counted(std::int64_t(p.pids.size()), "process", "processes");
        row.subtitle = p.ports.empty() ? processes : portsText(firstThree) + " \u00B7 " + processes;
        row.value = ByteCountFormatter::memoryString(p.footprint);
        row.fraction = static_cast<double>(p.footprint) / scale;
        row.root = p.root;
        if (!p.ports.empty()) {
            row.webPort = p.ports.front();
            row.webTooltip = "Open localhost:" + std::to_string(p.ports.front());
        }
        // serversOf returns copies, so moving out of them leaves the caller's list intact.
        for (auto& s : serversOf(p, servers))
            if (s.canKill()) row.stoppable.push_back(std::move(s));
        m.rows.push_back(std::move(row));
    }
    m.more = beyond(projects.size(), maxRows);
    return m;
}

std::string AgentsPageModel::kindText(SessionChildKind kind) {
    switch (kind) {
    case SessionChildKind::mcp:
        return "tool server";
    case SessionChildKind::devServer:
        return "server";
    case SessionChildKind::testRunner:
        return "tests";
    case SessionChildKind::browser:
        return "browser";
    case SessionChildKind::other:
        break;
    }
    return "command";
}

AgentsPageModel AgentsPageModel::make(const std::vector<AgentSession>& sessions) {
    AgentsPageModel m;
    std::uint64_t bytes = 0;
    for (const auto& s : sessions)
        bytes = add(bytes, s.footprint);
    m.heading = text::counted(std::int64_t(sessions.size()), "session") + " \u00B7 " +
                ByteCountFormatter::memoryString(bytes);
    m.empty = sessions.empty();
    for (const auto& s : sessions) {
        // A session without children still gets a card, reading "Started · 0".
        Card card{s.id(), "Started \u00B7 " + std::to_string(s.children.size()), {}};
        for (const auto& c : s.children) {
            std::string kind = kindText(c.kind);
            if (!c.ports.empty()) kind += " \u00B7 port " + plainPorts(c.ports);
            card.children.push_back(
                {c.pid, text::terminalSafe(c.name), kind, ByteCountFormatter::memoryString(c.footprint)});
        }
        m.cards.push_back(std::move(card));
    }
    return m;
}

std::string ProjectsPageModel::projectName(const DevServer& server,
                                           const std::vector<ProjectGroup>& projects) {
    if (server.pid)
        for (const auto& p : projects)
            if (std::find(p.pids.begin(), p.pids.end(), *server.pid) != p.pids.end())
                return text::terminalSafe(p.name);
    // No project marker: the folder it runs in still names it.
    if (server.cwd && *server.cwd != "/") {
        const std::filesystem::path folder(*server.cwd);
        auto name = folder.filename().string();
        // A trailing separator leaves an empty last component.
        if (name.empty()) name = folder.parent_path().filename().string();
        if (!name.empty()) return text::terminalSafe(name);
    }
    return server.ownedByCurrentUser ? text::terminalSafe(server.name) : std::string(otherUsers);
}

ProjectsPageModel ProjectsPageModel::make(const std::vector<DevServer>& servers,
                                          const std::vector<ProjectGroup>& projects) {
    ProjectsPageModel m;
    // Maps a name to a position, not to a reference, because adding a group can reallocate the
    // vector. The positions hold only until the sort below, after which the map is not used.
    std::map<std::string, std::size_t> index;
    std::uint64_t total = 0;
    std::set<std::uint16_t> ports;
    for (const auto& s : servers) {
        total = add(total, s.footprint);
        ports.insert(s.ports.begin(), s.ports.end());
        const auto name = projectName(s, projects);
        // The current size is the slot a new name would take; for a known name emplace keeps the
        // old slot. Servers named shop, api, shop get 0, 1 and 0, the last without adding a group.
        // Grouping goes by the shown name, so servers in no project that run in /a/api and /b/api
        // share one card.
        auto [at, added] = index.emplace(name, m.groups.size());
        if (added) m.groups.push_back({name, 0, {}, {}});
        auto& group = m.groups[at->second];
        group.footprint = add(group.footprint, s.footprint);
        group.servers.push_back(s);
    }
    // Stable: equal sums keep the order of their first server.
    std::stable_sort(m.groups.begin(), m.groups.end(),
                     [](const Group& a, const Group& b) { return a.footprint > b.footprint; });
    for (auto& g : m.groups)
        g.bytes = ByteCountFormatter::memoryString(g.footprint);
    m.empty = m.groups.empty();
    // Every card but the one of other users' servers that no folder names.
    const auto cards = std::count_if(m.groups.begin(), m.groups.end(), [](const Group& g) {
        // A group that merely happens to be called "Other users" still counts: one server of the
        // current user, or one with a folder other than "/", is enough.
        return g.name != otherUsers ||
               std::any_of(g.servers.begin(), g.servers.end(), [](const DevServer& s) {
                   return s.ownedByCurrentUser || (s.cwd && *s.cwd != "/");
               });
    });
    m.heading = text::counted(std::int64_t(cards), "project") + " \u00B7 " +
                ByteCountFormatter::memoryString(total) + " \u00B7 " +
                text::counted(std::int64_t(ports.size()), "port") + " open";
    return m;
}

} // namespace havlorn
