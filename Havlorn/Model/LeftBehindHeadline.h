// The headline both the overview and the Left behind tab open with: the
// ghost count over "left behind", a caption saying where the ghosts came
// from (and what stopping them frees), and the status symbol.
// Thread-safe: pure functions.
#pragma once

#include "Havlorn/Model/ColorRole.h"
#include "HavlornCore/devservices/DevServerList.h"
#include "HavlornCore/ghosts/Ghost.h"

#include <string>
#include <vector>

namespace havlorn {

struct LeftBehindHeadline {
    enum class Tab { overview, leftBehind };

    std::string value;
    std::string unit = "left behind";
    std::string caption;
    std::string symbol;
    ColorRef tint;
    bool operator==(const LeftBehindHeadline&) const = default;

    static LeftBehindHeadline make(Tab tab, const std::vector<Ghost>& ghosts,
                                   const std::vector<DevServer>& servers);

    // "From A and B. " (or, when some ghosts have no agent, each source
    // counted: "3 from A, 2 orphaned dev servers and 1 from an unknown
    // agent. ") and the stop line; may be empty.
    static std::string originCaption(const std::vector<Ghost>& ghosts);
    // "Nothing left behind by any AI agent you run." and how many of the
    // user's own dev servers run.
    static std::string quietCaption(std::size_t servers);
};

} // namespace havlorn
