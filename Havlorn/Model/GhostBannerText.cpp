/*
 * Turns a list of ghosts into banner content: a fixed all-clear for an empty list, otherwise a
 * counted title with the detail line borrowed from LeftBehindHeadline::originCaption and the
 * stop-all action switched on.
 */
#include "Havlorn/Model/GhostBannerText.h"

#include "Havlorn/Model/LeftBehindHeadline.h"
#include "HavlornLogic/foundation/Text.h"

namespace havlorn {

GhostBannerText ghostBannerText(const std::vector<Ghost>& ghosts) {
    if (ghosts.empty())
        return {"checkmark.seal.fill", ColorRole::ok, "All clear",
                "Nothing left behind by any AI agent you run.", false};

    GhostBannerText text{"exclamationmark.triangle.fill", ColorRole::warn, {}, {}, true};
    text.title = text::counted(std::int64_t(ghosts.size()), "process", "processes") + " left behind";
    text.detail = LeftBehindHeadline::originCaption(ghosts);
    return text;
}

} // namespace havlorn
