/*
 * Computes where treemap tiles sit, how they move and which one a point hits. tiles() lays out a
 * level; when the level changes, startTransition() finds where the old tiles are at that moment
 * and gives each new tile a start, and onScreen() blends that start into the tile's final
 * rectangle as progress nears 1. Starts and tiles are matched by index, so both lists must keep
 * the same order.
 */
#include "Havlorn/Model/Storage/TreemapLayout.h"

#include <algorithm>
#include <map>
#include <set>

namespace havlorn::TreemapLayout {

std::vector<TreemapTile> tiles(const DiskTreeNode& node, double width, double height) {
    std::vector<const DiskTreeNode*> nodes;
    if (node.children.empty()) {
        nodes.push_back(&node);
    } else {
        nodes.reserve(node.children.size());
        for (const DiskTreeNode& child : node.children)
            nodes.push_back(&child);
    }
    std::vector<double> sizes;
    sizes.reserve(nodes.size());
    for (const DiskTreeNode* n : nodes)
        sizes.push_back(static_cast<double>(n->bytes));
    const std::vector<DiskTree::Rect> rects = DiskTree::squarify(sizes, {0, 0, width, height});
    std::vector<TreemapTile> out;
    out.reserve(std::min(rects.size(), nodes.size()));
    for (std::size_t i = 0; i < rects.size() && i < nodes.size(); ++i) {
        const DiskTree::Rect& r = rects[i];
        // Each cell loses 1 pt on every side: a 10 × 4 cell becomes 8 × 2, and one 2.5 wide
        // shrinks to 0.5 and is dropped below.
        const DiskTree::Rect inner{r.x + inset, r.y + inset, r.width - 2 * inset, r.height - 2 * inset};
        if (inner.width > minimumSide && inner.height > minimumSide) out.push_back({nodes[i], inner});
    }
    return out;
}

DiskTree::Rect interpolate(const DiskTree::Rect& from, const DiskTree::Rect& to, double progress) {
    // Only the lower end is clamped: a direct call with progress 1.2 from x 0 to x 100 gives 120.
    const double p = std::max(progress, 0.0);
    return {from.x + (to.x - from.x) * p, from.y + (to.y - from.y) * p,
            from.width + (to.width - from.width) * p, from.height + (to.height - from.height) * p};
}

DiskTree::Rect onScreen(const TreemapTile& tile, const TreemapStart* start, double progress) {
    if (progress >= 1) return tile.rect;
    const DiskTree::Rect from = start && start->from ? *start->from : tile.rect;
    return interpolate(from, tile.rect, progress);
}

std::vector<TreemapStart> startTransition(const std::vector<TreemapTile>& oldTiles,
                                          const std::vector<TreemapStart>& running, double progress,
                                          const std::string& oldNodeID, const std::string& newNodeID,
                                          const std::vector<TreemapTile>& newTiles, double width,
                                          double height) {
    // The first old tile of each id decides where that id is on screen.
    std::map<std::string, DiskTree::Rect> shown;
    for (std::size_t i = 0; i < oldTiles.size(); ++i) {
        // An old tile with no running start counts as resting at its own rectangle.
        const TreemapStart* start = i < running.size() ? &running[i] : nullptr;
        shown.emplace(oldTiles[i].node->id, onScreen(oldTiles[i], start, progress));
    }
    // Found only when the new level's own node was a tile of the old one, which means a drill into
    // that tile.
    const auto drilledFrom = shown.find(newNodeID);
    std::set<std::string> taken;
    std::vector<TreemapStart> starts;
    starts.reserve(newTiles.size());
    for (const TreemapTile& tile : newTiles) {
        const std::string& id = tile.node->id;
        // A second tile of an id already given its start just fades in.
        const bool first = taken.insert(id).second;
        if (!first) {
            starts.push_back({std::nullopt, true});
            continue;
        }
        // An id already on screen comes first, so it moves from its present place without fading,
        // even in the middle of another transition.
        if (const auto old = shown.find(id); old != shown.end())
            starts.push_back({old->second, false});
        else if (id == oldNodeID)
            starts.push_back({DiskTree::Rect{0, 0, width, height}, false});
        else if (drilledFrom != shown.end())
            starts.push_back({drilledFrom->second, true});
        else
            starts.push_back({std::nullopt, true});
    }
    return starts;
}

std::optional<std::size_t> hit(const std::vector<TreemapTile>& tiles, double x, double y) {
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const DiskTree::Rect& r = tiles[i].rect;
        // The right and bottom edges are left out, so a point on an edge shared by two tiles would
        // belong to just one.
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return i;
    }
    return std::nullopt;
}

std::pair<double, double> cardOffset(double pointerX, double pointerY, double width, double height) {
    // In a view 400 wide a pointer at 200 asks for 216 but is held at 400 - 290 = 110; in one 250
    // wide the inner max gives 0.
    return {std::min(pointerX + cardGap, std::max(0.0, width - cardWidth)),
            std::min(pointerY + cardGap, std::max(0.0, height - cardHeight))};
}

} // namespace havlorn::TreemapLayout
