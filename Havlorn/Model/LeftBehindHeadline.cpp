/*
 * Produces the number, symbol, tint and caption of the left-behind headline. make splits on
 * whether there are ghosts: without any it uses the quiet caption, otherwise originCaption, which
 * sorts the ghosts into named agents, dev servers and unknown ones before it words the result. The
 * tab changes only the caption.
 */
#include "Havlorn/Model/LeftBehindHeadline.h"

#include "Havlorn/Model/PopoverTexts.h"
#include "HavlornLogic/foundation/Text.h"

#include <map>

namespace havlorn {

namespace {
constexpr std::string_view nothingLeft = "Nothing left behind by any AI agent you run.";
}

std::string LeftBehindHeadline::originCaption(const std::vector<Ghost>& ghosts) {
    // An ordered map, so the agents are collected by name whatever the order of the ghosts.
    std::map<std::string, std::int64_t> byAgent;
    std::int64_t devServers = 0, unknown = 0;
    for (const auto& ghost : ghosts) {
        // The agent name is asked first, so a dev server with a known agent counts under that
        // agent, not as orphaned.
        if (auto name = ghost.origin.agentName())
            ++byAgent[*name];
        else if (ghost.isDevServer())
            ++devServers;
        else
            ++unknown;
    }
    std::string caption;
    // Counts are dropped when each ghost has a named agent.
    if (!byAgent.empty() && devServers + unknown == 0) {
        std::vector<std::string> names;
        for (const auto& [name, count] : byAgent)
            names.push_back(name);
        caption = "From " + text::listed(names) + ". ";
    } else if (!byAgent.empty()) {
        // Naming only the agents would pass the others off as theirs.
        std::vector<std::string> groups;
        // Three ghosts of one agent and one without an origin give two groups, "3 from" that agent
        // and "1 from an unknown agent".
        for (const auto& [name, count] : byAgent)
            groups.push_back(std::to_string(count) + " from " + name);
        if (devServers > 0) groups.push_back(text::counted(devServers, "orphaned dev server"));
        if (unknown > 0)
            groups.push_back(std::to_string(unknown) +
                             (unknown == 1 ? " from an unknown agent" : " from unknown agents"));
        caption = text::listed(groups) + ". ";
    }
    // When no ghost has a named agent, the caption is this line alone, or empty if there is none.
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
        // The running dev servers are mentioned on the overview tab only.
        h.caption =
            tab == Tab::overview ? quietCaption(DevServerList::ownCount(servers)) : std::string(nothingLeft);
        return h;
    }
    h.symbol = "exclamationmark.triangle.fill";
    h.tint = ColorRole::lavender;
    h.caption = originCaption(ghosts);
    // Reached when originCaption found neither an agent nor a stop line; on other tabs the caption
    // stays empty.
    if (h.caption.empty() && tab == Tab::leftBehind) h.caption = "Orphaned, their parent is gone.";
    return h;
}

} // namespace havlorn
