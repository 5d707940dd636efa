// What the banner at the top of the main window's Left behind page says: all
// clear, or how many process trees were left behind, by which agents, and
// what stopping them all frees (with the "Stop All…" action).
// Thread-safe: pure function.
#pragma once

#include "Havlorn/Model/ColorRole.h"
#include "HavlornCore/ghosts/Ghost.h"

#include <string>
#include <vector>

namespace havlorn {

struct GhostBannerText {
    std::string symbol;
    ColorRole tint = ColorRole::ok;
    std::string title;
    std::string detail;
    // "Stop All…", which asks for the kill-all confirmation.
    bool stopAll = false;
    bool operator==(const GhostBannerText&) const = default;
};

GhostBannerText ghostBannerText(const std::vector<Ghost>& ghosts);

} // namespace havlorn
