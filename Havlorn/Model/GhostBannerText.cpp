#include "Havlorn/Model/GhostBannerText.h"

#include "Havlorn/Model/PopoverTexts.h"
#include "HavlornLogic/agent-events/StopSummary.h"

#include <set>

namespace havlorn {

GhostBannerText ghostBannerText(const std::vector<Ghost>& ghosts) {
    if (ghosts.empty())
        return {"checkmark.seal.fill", ColorRole::ok, "All clear",
                "Nothing left behind by any AI agent you run.", false};

    std::set<std::string> agents;
    for (const auto& ghost : ghosts)
        if (auto agent = ghost.origin.agentName()) agents.insert(std::move(*agent));
    const auto totals = GhostTotals::of(ghosts);
    GhostBannerText text{"exclamationmark.triangle.fill", ColorRole::warn, {}, {}, true};
    text.title = ghosts.size() == 1 ? "1 process left behind"
                                    : std::to_string(ghosts.size()) + " processes left behind";
    if (!agents.empty()) text.detail = "From " + joinedList({agents.begin(), agents.end()}) + ". ";
    text.detail += StopSummary::line(totals.bytes, totals.ports).value_or("");
    return text;
}

} // namespace havlorn
