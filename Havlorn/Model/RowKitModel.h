// What the row kit draws, as values: chip and action-tile colours, the lock
// tile's labels, the health dot, the origin badge and the toast's symbol.
// The kit's widgets paint these; the tables test them without a display.
// Thread-safe: pure functions.
#pragma once

#include "Havlorn/Model/ColorRole.h"
#include "HavlornCore/ghosts/Origin.h"
#include "HavlornCore/ports/PortHealthTracker.h"
#include "HavlornCore/protection/ProtectionReason.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace havlorn {

struct ForeBack {
    ColorRef foreground;
    ColorRef background;
    bool operator==(const ForeBack&) const = default;
};

enum class ChipStyle { neutral, port, agent, ok };
ForeBack chipColors(ChipStyle style);

enum class ActionTileStyle { neutral, danger };
ForeBack actionTileColors(ActionTileStyle style);

// "Protected", "System", "Another user", "Havlorn", "In use", "Your shell".
std::string lockShortLabel(ProtectionReason::Kind kind);
// "Can't be killed: " and the reason's label.
std::string lockTooltip(const ProtectionReason& reason);

struct HealthDotLook {
    ColorRef fill;
    bool visible = true; // unknown keeps its place but draws nothing
    std::string text;    // tooltip and accessibility label
    bool operator==(const HealthDotLook&) const = default;
};
HealthDotLook healthDot(PortHealthTracker::Health health);

// ":3000": plain decimal, no grouping.
std::string portChipText(std::uint16_t port);

struct OriginBadgeLook {
    std::string text;
    ColorRef textColor;
    ColorRef fill;
    bool operator==(const OriginBadgeLook&) const = default;
};
// The agent's own colours for the four known agent names (exact match), the
// secondary colour otherwise. On a light window the agent's text is darkened.
OriginBadgeLook originBadge(const Origin& origin, Appearance appearance = Appearance::dark);

struct ToastLook {
    std::string_view symbol;
    ColorRef color;
    bool operator==(const ToastLook&) const = default;
};
ToastLook toastLook(bool isError);

} // namespace havlorn
