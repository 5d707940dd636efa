/*
 * Turns one tree node, its rectangle, its optional item and the view's state into the values a
 * painter needs. The decisions run from coarse to fine: one early return leaves tiny rectangles
 * invisible, a second leaves narrow ones as a flat fill, and only larger tiles go on to stripes,
 * outline, tick and labels. Dimming is settled near the start because the fill, stripes and label
 * inks all depend on it.
 */
#include "Havlorn/Model/Storage/TileStyle.h"

#include "Havlorn/Model/Storage/StoragePalette.h"
#include "Havlorn/Model/Storage/StorageTexts.h"
#include "HavlornCore/disk/DiskSize.h"
#include "HavlornLogic/foundation/Text.h"

#include <algorithm>

namespace havlorn {

namespace {
constexpr Rgba black{0, 0, 0, 1.0};
constexpr Rgba white{255, 255, 255, 1.0};
ColorRef withOpacity(ColorRef c, double opacity) {
    c.opacity = opacity;
    return c;
}
} // namespace

bool isCleanable(const DiskTreeNode& node, const DiskItem* item) {
    return node.itemID && item && item->safety != DiskSafety::reportOnly &&
           item->clean.kind != CleanAction::Kind::none;
}

TileStyle TileStyle::of(const DiskTreeNode& node, const DiskTree::Rect& r, const DiskItem* item,
                        State state) {
    TileStyle s;
    if (r.width <= 0.5 || r.height <= 0.5) return s;
    s.visible = true;
    s.fill = StoragePalette::color(node.category);
    s.dimmed = state.cleanupView && !isCleanable(node, item);
    // Dimming wins over hovering here, so a dimmed tile under the pointer keeps its faint fill and
    // answers only with its outline.
    if (s.dimmed) {
        s.fillTop = 0.22;
        s.fillBottom = 0.14;
    } else if (state.hovered) {
        s.fillTop = 1.0;
        s.fillBottom = 0.85;
    }
    if (r.width < flatBelow || r.height < flatBelow) {
        s.flat = true;
        return s;
    }
    s.cornerRadius = std::min({r.width / 4, r.height / 4, 6.0});
    const bool notScanned = node.category == DiskCategory::notScanned;
    if (node.safety == DiskSafety::safe || notScanned) {
        // Safety is asked first, so a safe node gets diagonal stripes even in the not-scanned
        // category.
        s.stripes = node.safety == DiskSafety::safe ? Stripes::diagonal : Stripes::vertical;
        s.stripeSpacing = s.stripes == Stripes::diagonal ? 7 : 5;
        s.stripeOpacity = s.dimmed ? 0.12 : state.strongStrokes ? 0.6 : 0.32;
    }
    if (state.selected) {
        // The accent role is the highlight violet in both appearances.
        s.outline = ColorRef(ColorRole::accent);
        s.outlineWidth = 2.5;
    } else if (state.hovered) {
        s.outline = ColorRef(white, 0.9);
        s.outlineWidth = 1.5;
    } else {
        s.outline = ColorRef(black, state.strongStrokes ? 0.55 : 0.12);
        s.outlineWidth = state.strongStrokes ? 1.0 : 0.5;
    }
    if (state.ticked && node.itemID && r.width > 26 && r.height > 26)
        s.tick = DiskTree::Rect{r.x + r.width - 4 - tickSide, r.y + 4, tickSide, tickSide};
    if (r.width > 46 && r.height > 20) {
        const ColorRef ink = notScanned ? ColorRef(ColorRole::primary) : ColorRef(black);
        s.name = item ? item->label : text::terminalSafe(node.name);
        const double areaX = r.x + 7;
        const double areaY = r.y + 5;
        const double areaWidth = r.width - 14;
        // A tick shortens the name only: with r.x 0 and width 100 the name spans 7 to 79 and the
        // tick 82 to 96.
        s.nameRect = {areaX, areaY, areaWidth - (state.ticked && node.itemID ? 14 : 0), 15};
        s.nameInk = withOpacity(ink, s.dimmed ? 0.35 : 0.85);
        if (r.width > 60 && r.height > 38) {
            s.size = notScanned ? NotScannedText::sizeLine : DiskSize::text(node.bytes);
            s.sizeRect = {areaX, areaY + 15, areaWidth, 14};
            s.sizeInk = withOpacity(ink, s.dimmed ? 0.3 : 0.66);
        }
    }
    return s;
}

} // namespace havlorn
