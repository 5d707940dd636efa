/*
 * Turns one dev server into the values its list row paints and its context menu offers. The
 * builder asks the health tracker for the dot, picks a name line from the folder's git state, then
 * settles the facts, the stop slot and the menu, in that order because later fields read earlier
 * ones. Nothing is kept between calls: clock, hover, selection and kill state all come in as
 * arguments. Process names and branches are escaped before they are put in a label.
 */
#include "Havlorn/Model/Sessions/ServerRowModel.h"

#include "Havlorn/Model/GhostRowModel.h"
#include "Havlorn/Model/KitTexts.h"
#include "HavlornLogic/foundation/SecretMasker.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

namespace havlorn {

namespace {

// A folder of exactly "/" says nothing: the process name stands in. Like
// every name, branch and path of a process it is shown escaped.
std::string folderOrName(const RepoStatus& repo, const DevServer& server) {
    const auto& folder = repo.folderName();
    return text::terminalSafe(folder == "/" ? server.name : folder);
}

std::optional<std::string> shownHead(const RepoInfo& info) {
    const auto head = info.headLabel();
    return head ? std::optional(text::terminalSafe(*head)) : std::nullopt;
}

} // namespace

std::optional<std::string> ServerRowModel::uptimeText(const DevServer& server, Timestamp now) {
    if (!server.startDate) return std::nullopt;
    return "up " + elapsedText(*server.startDate, now);
}

PortHealthTracker::Health ServerRowModel::healthOf(const DevServer& server,
                                                   const PortHealthTracker& tracker) {
    // The tracker is asked by identity and ports together, so a server with no identity has
    // nothing to look up and reports unknown, which draws no dot.
    if (!server.identity) return PortHealthTracker::Health::unknown;
    return tracker.health(*server.identity, server.ports);
}

// Ports come first, then exactly one name form, then the protection label if there is one. A
// server called node on port 8080, with an unreadable folder named "/", gives "port 8080, node,
// branch hidden".
std::string ServerRowModel::spokenSummary(const DevServer& server) {
    std::vector<std::string> parts;
    for (auto port : server.ports)
        parts.push_back("port " + std::to_string(port));
    if (!server.repo) {
        parts.push_back(text::terminalSafe(server.name));
    } else if (const auto* info = server.repo->info()) {
        parts.push_back(text::terminalSafe(info->displayName()));
        if (auto head = shownHead(*info)) parts.push_back("branch " + *head);
    } else if (server.repo->kind() == RepoStatus::Kind::accessDenied) {
        parts.push_back(folderOrName(*server.repo, server) + ", branch hidden");
    } else {
        parts.push_back(folderOrName(*server.repo, server));
    }
    if (server.protection) parts.push_back(server.protection->label());
    return text::joined(parts, ", ");
}

std::string ServerRowModel::killTarget(const DevServer& server) {
    std::vector<std::string> ports;
    for (auto port : server.ports)
        ports.push_back(std::to_string(port));
    return text::terminalSafe(server.framework.value_or(server.name)) + " on port" +
           (server.ports.size() == 1 ? "" : "s") + " " + text::joined(ports, ", ");
}

ServerRowModel ServerRowModel::make(const DevServer& server, const PortHealthTracker& tracker, bool selected,
                                    bool hovering, bool killing, Timestamp now) {
    ServerRowModel m;
    m.own = server.ownedByCurrentUser;
    m.stoppable = server.canKill();
    m.opacity = m.own ? 1.0 : 0.5;
    m.selected = selected;
    m.health = healthOf(server, tracker);
    // The guard also covers the begin() + 1 below, which is not valid on an empty list. Ports
    // 3000, 5174 and 8080 give a first port of 3000 and ":5174 :8080" for the rest.
    if (!server.ports.empty()) {
        m.firstPort = server.ports.front();
        m.morePorts = portsText({server.ports.begin() + 1, server.ports.end()});
    }

    if (!server.repo) {
        m.nameLine = NameLine::plain;
        // Another user's process is labelled by the reason it is protected instead of by its name;
        // without a recorded reason the other-user one stands in.
        m.name = m.own ? text::terminalSafe(server.name)
                       : server.protection.value_or(ProtectionReason::otherUser()).label();
    } else if (const auto* info = server.repo->info()) {
        m.nameLine = NameLine::repo;
        m.name = text::terminalSafe(info->displayName());
        m.branch = shownHead(*info);
        m.nameHelp =
            text::terminalSafe(info->worktreeName ? "Worktree of " + info->repoName : info->mainRepoPath);
    } else if (server.repo->kind() == RepoStatus::Kind::accessDenied) {
        m.nameLine = NameLine::accessDenied;
        m.name = folderOrName(*server.repo, server);
        m.accessCaption = "branch hidden (no folder access)";
        m.accessHelp = "Havlorn can't read this folder's git info";
    } else {
        m.nameLine = NameLine::folder;
        m.name = folderOrName(*server.repo, server);
    }

    m.ghostMark = server.isGhost;
    if (server.framework) m.framework = text::terminalSafe(*server.framework);
    m.factName = text::terminalSafe(server.name);
    m.uptime = uptimeText(server, now);
    // Zero counts as no reading, so the memory fact is left out.
    if (server.footprint != 0) m.memory = ByteCountFormatter::memoryString(server.footprint);
    // An owner that cannot be seen has no pid to show or copy.
    if (server.pid) {
        m.copyPID = std::to_string(*server.pid);
        if (!m.own) m.pidFact = "PID " + *m.copyPID;
    }

    // Must be set before the open label, which is built from it.
    m.summary = spokenSummary(server);
    m.openTile = m.own && m.firstPort.has_value();
    if (m.openTile) {
        m.openTooltip = "Open http://localhost:" + std::to_string(*m.firstPort);
        m.openLabel = "Open " + m.summary;
    }
    m.killLabel = "Kill " + killTarget(server);
    // The first match wins, so the order sets the priority: a lock beats the spinner and the
    // spinner beats the kill tile. A protected server shows its lock even while `killing` is true,
    // and a row being killed keeps its spinner under the pointer. With none of these the slot
    // stays at none.
    if (!m.own) {
        m.stopSlot = StopSlot::lock;
        m.lockReason = server.protection.value_or(ProtectionReason::otherUser());
    } else if (server.protection) {
        m.stopSlot = StopSlot::lock;
        m.lockReason = server.protection;
    } else if (!server.identity) {
        m.stopSlot = StopSlot::lock;
        m.lockReason = ProtectionReason::otherUser();
    } else if (killing) {
        m.stopSlot = StopSlot::spinner;
    } else if (hovering || selected) {
        m.stopSlot = StopSlot::killTile;
    }

    m.folder = server.cwd;
    if (server.commandLine) {
        m.copyCommand = SecretMasker::maskCommandLine(*server.commandLine);
        m.protectCommand = server.commandLine;
    }
    // Another user's server gets no menu entries. The divider is added only behind the stop
    // entries, so an own but unstoppable server with a command, a pid and no folder gets just the
    // two copy entries.
    if (m.own) {
        if (m.stoppable) {
            m.menu.push_back({MenuAction::kill, "Kill"});
            m.menu.push_back({MenuAction::forceKill, "Kill now with SIGKILL"});
            if (m.protectCommand) m.menu.push_back({MenuAction::protect, "Protect"});
            m.menu.push_back({std::nullopt, {}});
        }
        if (server.commandLine) m.menu.push_back({MenuAction::copyCommand, "Copy command"});
        if (m.copyPID) m.menu.push_back({MenuAction::copyPID, "Copy PID"});
        if (server.cwd) {
            m.menu.push_back({MenuAction::reveal, "Show in File Manager"});
            m.menu.push_back({MenuAction::openTerminal, "Open a terminal here"});
        }
    }
    return m;
}

} // namespace havlorn
