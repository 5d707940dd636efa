// What one ghost row shows and offers: the short name, the meta line (age,
// memory, ports, worktree or repository), the tooltip with the masked
// command, the trailing element (spinner while killing, the kill tile on
// hover or selection), and the context menu. "Protect" carries the raw
// command line: the state masks what it stores.
// Thread-safe: pure functions.
#pragma once

#include "HavlornCore/ghosts/Ghost.h"
#include "HavlornLogic/foundation/Time.h"

#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct GhostRowModel {
    enum class Trailing { none, spinner, killTile };
    enum class MenuAction { kill, forceKill, protect, copyCommand, copyPID, reveal };
    struct MenuEntry {
        // Absent: a divider.
        std::optional<MenuAction> action;
        std::string title;
        bool operator==(const MenuEntry&) const = default;
    };

    std::string name;
    std::string originLabel;
    std::string meta;
    std::string tooltip;
    std::string accessibleLabel;
    std::string killTileLabel;
    std::string killTileId;
    std::string killTileTooltip = "Kill this ghost and its child processes";
    Trailing trailing = Trailing::none;
    std::string maskedCommand;
    std::string protectCommand;
    std::string pidText;
    std::optional<std::string> revealPath;
    std::vector<MenuEntry> menu;
    bool selected = false;
    bool operator==(const GhostRowModel&) const = default;

    // `killing`: the root's identity text is in the state's killing set.
    static GhostRowModel make(const Ghost& ghost, bool selected, bool hovering, bool killing, Timestamp now);

    // The argv (or the name alone) masked, joined with single spaces.
    static std::string maskedCommandText(const ProcessRecord& root);
    static std::string metaLine(const Ghost& ghost, Timestamp now);
    static std::string tooltipText(const Ghost& ghost);
};

// A root's start time (µs since 1970) as a time.
Timestamp startDate(const ProcessRecord& record);
// ":3000 :5173" (or with ", " between them).
std::string portsText(const std::vector<std::uint16_t>& ports, std::string_view separator = " ");

} // namespace havlorn
