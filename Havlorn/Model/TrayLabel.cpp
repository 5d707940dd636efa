/*
 * Builds the tray's badge and texts, letting ghosts take precedence over the disk figure; with
 * neither, the badge stays unset.
 */
#include "Havlorn/Model/TrayLabel.h"
#include "HavlornLogic/foundation/Text.h"

namespace havlorn {

TrayLabel TrayLabel::make(long long ghostCount, const std::optional<std::string>& diskFigure, bool awake) {
    TrayLabel label;
    label.cup = awake;
    label.value = awake ? "Keeping your computer awake" : "";
    if (ghostCount >= 1) {
        // Only the badge is capped: 150 ghosts show "99+" while the title still gives the full
        // count.
        label.badge = ghostCount > 99 ? std::string("99+") : std::to_string(ghostCount);
        label.title = "Havlorn, " + text::counted(ghostCount, "ghost");
    } else if (diskFigure) {
        label.badge = *diskFigure;
        label.title = "Havlorn, " + *diskFigure + " of disk leftovers safe to clear";
    } else {
        label.title = "Havlorn";
    }
    return label;
}

} // namespace havlorn
