// How one treemap tile is drawn, as data: its fill shades, stripes, outline,
// tick mark and labels, from its node, its item and the view's state. The
// painter only follows it.
// Thread-safe: pure functions.
#pragma once

#include "Havlorn/Model/ColorRole.h"
#include "HavlornCore/disk/DiskItem.h"
#include "HavlornCore/disk/DiskTree.h"

#include <optional>
#include <string>

namespace havlorn {

// Whether cleaning can do anything for the node: it has an item that is not
// report-only and has a clean action.
bool isCleanable(const DiskTreeNode& node, const DiskItem* item);

struct TileStyle {
    enum class Stripes { none, diagonal, vertical };

    struct State {
        bool ticked = false;
        bool selected = false;
        bool hovered = false;
        bool cleanupView = false;
        bool strongStrokes = false;
    };

    bool visible = false;
    // Tiles of a few pixels: one flat fill, no stroke, no stripes.
    bool flat = false;
    double cornerRadius = 0;
    bool dimmed = false;
    ColorRole fill = ColorRole::storageNotScanned;
    double fillTop = 0.92;
    double fillBottom = 0.7;
    Stripes stripes = Stripes::none;
    double stripeSpacing = 0;
    double stripeOpacity = 0;
    ColorRef outline;
    double outlineWidth = 0;
    std::optional<DiskTree::Rect> tick;
    // Labels: empty when the tile is too small for them.
    std::string name;
    std::string size;
    DiskTree::Rect nameRect;
    DiskTree::Rect sizeRect;
    // Black on the category colours; the text colour on a not-scanned tile.
    ColorRef nameInk;
    ColorRef sizeInk;
    bool operator==(const TileStyle&) const = default;

    static constexpr double flatBelow = 4;
    // The tick mark's square, in points.
    static constexpr double tickSide = 14;
    static TileStyle of(const DiskTreeNode& node, const DiskTree::Rect& rect, const DiskItem* item,
                        State state);
};

} // namespace havlorn
