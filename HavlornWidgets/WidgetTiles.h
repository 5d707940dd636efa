// What each widget shows for one timeline entry, as plain values the painter
// draws: a figure tile (symbol, title, large value, detail, tint), the
// overview's four cells, or the not-running card. Texts come from WidgetCopy
// and two rules of the widgets' own: the plan's value is the floor of its
// percentage, and the warning tint marks ghosts and a plan at 90 % or more.
// Staleness is judged against the entry's date, never the time of drawing,
// so an entry keeps its verdict until the next read.
// Thread-safe: pure functions.
#pragma once

#include "HavlornLogic/foundation/Time.h"
#include "HavlornLogic/widget-feed/WidgetSnapshot.h"
#include "HavlornWidgets/WidgetKinds.h"

#include <array>
#include <optional>
#include <string>
#include <variant>

namespace havlorn {

// One read of the snapshot: when it was made, and the figures when they could be read.
struct SnapshotEntry {
    Timestamp date;
    std::optional<WidgetSnapshot> snapshot;

    bool operator==(const SnapshotEntry&) const = default;
};

enum class Tint { primary, warning };

struct FigureTile {
    std::string symbol;
    std::string title;
    std::string value;
    std::string detail;
    Tint tint = Tint::primary;

    bool operator==(const FigureTile&) const = default;
};

struct OverviewCell {
    std::string title;
    std::string value;
    std::string detail;

    bool operator==(const OverviewCell&) const = default;
};

// Left column top to bottom, then the right one: left behind, memory, agents, plan.
struct OverviewTiles {
    std::array<OverviewCell, 4> cells;

    bool operator==(const OverviewTiles&) const = default;
};

struct NotRunning {
    bool stale = false; // a snapshot was read but is too old; else there was none

    std::string symbol() const { return "moon.zzz"; }
    std::string title() const { return stale ? "Havlorn isn't running" : "Open Havlorn"; }
    std::string body() const { return "Figures appear once Havlorn is open."; }
    bool operator==(const NotRunning&) const = default;
};

using WidgetContent = std::variant<FigureTile, OverviewTiles, NotRunning>;

// Where the plan detail's clock is written: the system's zone and locale.
struct ClockSetting {
    std::string timeZone; // IANA id
    std::string locale;   // ICU id ("en_US")
};

// The floor of `used` and "%": 89.99 gives "89%".
std::string planValue(const WidgetSnapshot::Plan& plan);

// `now` pins the plan detail's clock (the entry's date in the program).
FigureTile widgetTile(WidgetKind kind, const WidgetSnapshot& snapshot, const ClockSetting& clock,
                      Timestamp now);
OverviewTiles overviewTiles(const WidgetSnapshot& snapshot, const ClockSetting& clock, Timestamp now);

// What a screen reader says of the content, its texts in the order drawn:
// "Memory, 61%, 19.56 GB of 32 GB".
std::string spokenText(const WidgetContent& content);

// The figures when the entry has a snapshot that is not stale at the entry's
// date, else the not-running card.
WidgetContent widgetContent(DesktopWidget widget, const SnapshotEntry& entry, const ClockSetting& clock);

} // namespace havlorn
