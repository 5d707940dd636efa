#include "Havlorn/Model/GhostBannerText.h"

#include "Havlorn/Model/PopoverTexts.h"
#include "HavlornLogic/agent-events/StopSummary.h"

#include <limits>
#include <set>

namespace havlorn {

GhostBannerText ghostBannerText(const std::vector<Ghost>& ghosts) {
    if (ghosts.empty())
        return {"checkmark.seal.fill", ColorRole::ok, "All clear",
                "Nothing left behind by every AI agent you run.", false};

    std::set<std::string> agents;
    std::set<std::uint16_t> ports;
    std::uint64_t bytes = 0;
    for (const auto& ghost : ghosts) {
        if (auto agent = ghost.origin.agentName()) agents.insert(std::move(*agent));
        ports.insert(ghost.ports.begin(), ghost.ports.end());
        const auto room = std::numeric_limits<std::uint64_t>::max() - bytes;
        bytes = ghost.footprint > room ? std::numeric_limits<std::uint64_t>::max() : bytes + ghost.footprint;
    }
    GhostBannerText text{"exclamationmark.triangle.fill", ColorRole::warn, {}, {}, true};
    text.title = ghosts.size() == 1 ? "1 process left behind"
                                    : std::to_string(ghosts.size()) + " processes left behind";
    if (!agents.empty()) text.detail = "From " + joinedList({agents.begin(), agents.end()}) + ". ";
    text.detail += StopSummary::line(bytes, {ports.begin(), ports.end()}).value_or("");
    return text;
}

} // namespace havlorn
