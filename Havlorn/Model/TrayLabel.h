// What the tray shows: the badge on its own pill (the ghost count, "99+"
// past 99, or the disk figure while there are no ghosts), the cup while
// keep-awake holds, and the tooltip's title and value.
// Thread-safe: pure functions.
#pragma once

#include <optional>
#include <string>

namespace havlorn {

struct TrayLabel {
    std::optional<std::string> badge;
    bool cup = false;
    // "Havlorn, 3 ghosts", "Havlorn, 12G of disk leftovers safe to clear", "Havlorn".
    std::string title;
    // "Keeping your computer awake" while it holds, else empty.
    std::string value;
    bool operator==(const TrayLabel&) const = default;

    static TrayLabel make(long long ghostCount, const std::optional<std::string>& diskFigure, bool awake);
};

} // namespace havlorn
