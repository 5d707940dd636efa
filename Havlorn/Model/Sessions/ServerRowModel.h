// What one dev-server row shows and offers: the health dot and port column,
// the name line by the folder's git state, the fact line, the open tile and
// the stop slot, the context menu, the spoken summary and the kill tile's
// target. "Copy command" carries the masked line (clipboard managers keep a
// history); "Protect" the raw one, which the state masks when it stores it.
// Thread-safe: pure functions.
#pragma once

#include "HavlornCore/devservices/DevServerList.h"
#include "HavlornCore/ports/PortHealthTracker.h"
#include "HavlornLogic/foundation/Time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct ServerRowModel {
    enum class NameLine { repo, folder, accessDenied, plain };
    enum class StopSlot { none, lock, spinner, killTile };
    enum class MenuAction { kill, forceKill, protect, copyCommand, copyPID, reveal, openTerminal };
    struct MenuEntry {
        // Absent: a divider.
        std::optional<MenuAction> action;
        std::string title;
        bool operator==(const MenuEntry&) const = default;
    };

    bool own = false;
    bool stoppable = false;
    double opacity = 1.0;
    bool selected = false;
    PortHealthTracker::Health health = PortHealthTracker::Health::unknown;
    std::optional<std::uint16_t> firstPort;
    // ":5174 :8080"; empty with one port.
    std::string morePorts;

    NameLine nameLine = NameLine::plain;
    std::string name;
    // Branch, else the detached commit (repo only).
    std::optional<std::string> branch;
    // Repo: "Worktree of …" or the main path.
    std::string nameHelp;
    // accessDenied: a caption, no button (no settings page to open here).
    std::string accessCaption;
    std::string accessHelp;

    bool ghostMark = false;
    std::optional<std::string> framework; // a chip; absent: `factName` plain
    std::string factName;
    std::optional<std::string> uptime;
    std::optional<std::string> memory;
    std::optional<std::string> pidFact;

    bool openTile = false;
    std::string openTooltip;
    std::string openLabel;
    StopSlot stopSlot = StopSlot::none;
    std::optional<ProtectionReason> lockReason;
    std::string killTooltip = "Kill this server and its child processes";
    std::string killLabel;

    std::vector<MenuEntry> menu;
    std::string copyCommand;                   // masked
    std::optional<std::string> protectCommand; // raw
    std::optional<std::string> copyPID;
    std::optional<std::string> folder;

    std::string summary;
    bool operator==(const ServerRowModel&) const = default;

    static ServerRowModel make(const DevServer& server, const PortHealthTracker& health, bool selected,
                               bool hovering, bool killing, Timestamp now);
    // "up 5m": the only part of the model the clock moves.
    static std::optional<std::string> uptimeText(const DevServer& server, Timestamp now);
    static PortHealthTracker::Health healthOf(const DevServer& server, const PortHealthTracker& tracker);
    // "port 3000, port 3001, feature-x, branch main".
    static std::string spokenSummary(const DevServer& server);
    // "Vite on ports 5173, 5174".
    static std::string killTarget(const DevServer& server);
};

} // namespace havlorn
