#include "Havlorn/Model/LeftBehindHeadline.h"

#include "Havlorn/Model/PopoverTexts.h"
#include "HavlornLogic/foundation/Text.h"

#include <set>

namespace havlorn {

namespace {
constexpr std::string_view nothingLeft = "Nothing left behind by any AI agent you run.";
}

std::string LeftBehindHeadline::originCaption(const std::vector<Ghost>& ghosts) {
    std::set<std::string> names;
    for (const auto& ghost : ghosts) {
        if (auto name = ghost.origin.agentName()) names.insert(*name);
    }
    std::string caption;
    if (!names.empty()) caption = "From " + text::listed({names.begin(), names.end()}) + ". ";
    if (auto stop = leftBehindStopLine(ghosts)) caption += *stop;
    return caption;
}

std::string LeftBehindHeadline::quietCaption(std::size_t servers) {
    std::string caption(nothingLeft);
    if (servers == 1) caption += " 1 dev server is running.";
    if (servers > 1) caption.append(" ").append(std::to_string(servers)).append(" dev servers are running.");
    return caption;
}

LeftBehindHeadline LeftBehindHeadline::make(Tab tab, const std::vector<Ghost>& ghosts,
                                            const std::vector<DevServer>& servers) {
    LeftBehindHeadline h;
    h.value = std::to_string(ghosts.size());
    if (ghosts.empty()) {
        h.symbol = "checkmark.seal.fill";
        h.tint = Rgba{47, 168, 58};
        h.caption =
            tab == Tab::overview ? quietCaption(DevServerList::ownCount(servers)) : std::string(nothingLeft);
        return h;
    }
    h.symbol = "exclamationmark.triangle.fill";
    h.tint = ColorRole::lavender;
    h.caption = originCaption(ghosts);
    if (h.caption.empty() && tab == Tab::leftBehind) h.caption = "Orphaned, their parent is gone.";
    return h;
}

} // namespace havlorn
