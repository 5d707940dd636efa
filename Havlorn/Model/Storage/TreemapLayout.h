// The treemap's geometry: one level of the disk tree laid out as tiles, the
// start of the transition when the level changes (drill in, go back up, a
// new scan), the rectangle of a tile mid-transition, which tile is under the
// pointer, and where the hover card goes.
// Tiles point into the node they were laid out from: the node must outlive them.
// Thread-safe: pure functions.
#pragma once

#include "HavlornCore/disk/DiskTree.h"

#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct TreemapTile {
    const DiskTreeNode* node = nullptr;
    DiskTree::Rect rect;
    bool operator==(const TreemapTile&) const = default;
};

// Per new tile, in tile order: where it starts and whether it fades in.
struct TreemapStart {
    std::optional<DiskTree::Rect> from;
    bool fadeIn = false;
    bool operator==(const TreemapStart&) const = default;
};

namespace TreemapLayout {

inline constexpr double inset = 1;
inline constexpr double minimumSide = 0.5;
inline constexpr double cardWidth = 290;
inline constexpr double cardHeight = 170;
inline constexpr double cardGap = 16;
inline constexpr int transitionMilliseconds = 450;

// The node's children squarified in width × height, each inset 1 pt; tiles
// of 0.5 pt or less on a side are dropped. A leaf is one tile of itself.
std::vector<TreemapTile> tiles(const DiskTreeNode& node, double width, double height);

// Where each old tile is on screen at `progress` of a running transition
// whose starts (aligned with oldTiles) were `running`.
DiskTree::Rect onScreen(const TreemapTile& tile, const TreemapStart* start, double progress);
DiskTree::Rect interpolate(const DiskTree::Rect& from, const DiskTree::Rect& to, double progress);

// The starts of the new level's tiles. A tile of the same id as an old one
// moves from where that one is; the old level coming back as one tile
// shrinks from the whole view; the children of a tile drilled into grow out
// of it while fading in; anything else fades in. Ids should be unique in a
// level; when two tiles share one, the first takes the id's start and the
// second fades in.
std::vector<TreemapStart> startTransition(const std::vector<TreemapTile>& oldTiles,
                                          const std::vector<TreemapStart>& running, double progress,
                                          const std::string& oldNodeID, const std::string& newNodeID,
                                          const std::vector<TreemapTile>& newTiles, double width,
                                          double height);

// The first tile containing the point; none in a gap.
std::optional<std::size_t> hit(const std::vector<TreemapTile>& tiles, double x, double y);
// The card's top-left: 16 pt right of and below the pointer, pushed back so
// a 290 × 170 card fits, never past the left or top edge.
std::pair<double, double> cardOffset(double pointerX, double pointerY, double width, double height);

} // namespace TreemapLayout

} // namespace havlorn
