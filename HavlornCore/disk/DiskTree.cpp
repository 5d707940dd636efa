/*
 * Turns a scan result into a tree of sizes and, separately, divides a rectangle into tiles in
 * proportion to a list of sizes. The tree runs from the root through categories to items and
 * contexts, and then to an item's children; category and root sizes are sums of the level below.
 * Items weigh in with their attributed bytes, so files shared between items aren't counted twice.
 * Prefixed string IDs name the nodes, and a list of them leads from a node down to a descendant.
 */
#include "HavlornCore/disk/DiskTree.h"

#include "HavlornCore/disk/HomePath.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace havlorn {

// The IDs start with a child of this node, not with the node itself, so an empty list returns this
// node. The pointer leads into the tree and holds as long as the tree isn't changed or destroyed.
const DiskTreeNode* DiskTreeNode::node(const std::vector<std::string>& ids) const {
    const DiskTreeNode* at = this;
    for (const std::string& id : ids) {
        const auto it = std::find_if(at->children.begin(), at->children.end(),
                                     [&](const DiskTreeNode& child) { return child.id == id; });
        if (it == at->children.end()) return nullptr;
        at = &*it;
    }
    return at;
}

namespace DiskTree {
namespace {

std::uint64_t sumOf(const std::vector<DiskTreeNode>& nodes) {
    std::uint64_t total = 0;
    for (const DiskTreeNode& n : nodes)
        total += n.bytes;
    return total;
}

void sortLargestFirst(std::vector<DiskTreeNode>& nodes) {
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const DiskTreeNode& a, const DiskTreeNode& b) { return a.bytes > b.bytes; });
}

DiskTreeNode itemNode(const DiskItem& item, const std::string& home) {
    DiskTreeNode node;
    node.id = "item:" + item.id;
    node.name = item.label + " \u00B7 " + HomePath::display(item.path, home);
    node.bytes = item.attributedBytes;
    node.category = item.category;
    node.itemID = item.id;
    node.safety = item.safety;
    node.path = item.path;
    // Child sizes are the measured ones, so their sum may differ from the node's: higher when
    // shared bytes were taken off the item, lower when small children were cut.
    for (const DiskChild& child : item.children) {
        if (child.bytes == 0) continue;
        DiskTreeNode c;
        c.id = "child:" + item.id + "/" + child.name;
        c.name = child.name;
        c.bytes = child.bytes;
        c.category = item.category;
        c.path = item.path + "/" + child.name;
        node.children.push_back(std::move(c));
    }
    return node;
}

DiskTreeNode contextNode(const DiskContext& context, const std::string& home) {
    DiskTreeNode node;
    node.id = "context:" + context.path;
    // Context paths are relative to the home folder, and "." is the folder itself: "Music" shows
    // as "~/Music".
    const bool isHome = context.path == ".";
    node.name = isHome ? "~" : "~/" + context.path;
    node.bytes = context.bytes;
    node.category = context.category;
    node.path = isHome ? home : home + "/" + context.path;
    return node;
}

} // namespace

DiskTreeNode build(const DiskScanResult& result) {
    std::vector<DiskTreeNode> categories;
    for (const DiskCategory category : allDiskCategories) {
        // These places have no measured size and get an estimated one below, once the scanned
        // total is known.
        if (category == DiskCategory::notScanned) continue;
        std::vector<DiskTreeNode> nodes;
        for (const DiskItem& item : result.items)
            if (item.category == category && item.attributedBytes != 0) nodes.push_back(itemNode(item, result.home));
        for (const DiskContext& context : result.context)
            if (context.category == category && context.bytes != 0)
                nodes.push_back(contextNode(context, result.home));
        sortLargestFirst(nodes);
        const std::uint64_t total = sumOf(nodes);
        if (total == 0) continue;
        DiskTreeNode node;
        node.id = "category:" + std::string(toString(category));
        node.name = std::string(title(category));
        node.bytes = total;
        node.category = category;
        node.children = std::move(nodes);
        categories.push_back(std::move(node));
    }

    if (!result.notScanned.empty()) {
        const std::uint64_t scanned = sumOf(categories);
        const double d = scanned == 0 ? 1.0 : static_cast<double>(scanned);
        const auto share = static_cast<std::uint64_t>(std::floor(d * notScannedShare));
        // All places get an equal, invented size, at least 1 so that they don't vanish. If the
        // share were 0.1, 1,000 scanned bytes and 4 places would give 25 each.
        const std::uint64_t each = std::max<std::uint64_t>(share / result.notScanned.size(), 1);
        DiskTreeNode node;
        node.id = "category:notScanned";
        node.name = "Not scanned";
        node.category = DiskCategory::notScanned;
        for (const NotScanned& place : result.notScanned) {
            DiskTreeNode p;
            p.id = "notScanned:" + place.path;
            p.name = HomePath::display(place.path, result.home);
            p.bytes = each;
            p.category = DiskCategory::notScanned;
            p.path = place.path;
            node.children.push_back(std::move(p));
        }
        // Summed from the children because the division rounds down: a share of 100 over 3 places
        // makes 99.
        node.bytes = sumOf(node.children);
        categories.push_back(std::move(node));
    }

    DiskTreeNode root;
    root.id = "root";
    root.name = "~";
    root.bytes = sumOf(categories);
    root.category = DiskCategory::yourFiles;
    sortLargestFirst(categories);
    root.children = std::move(categories);
    return root;
}

// Results stand in the order of `sizes`, though tiles are placed largest first. Sizes of zero or
// less get an empty tile.
std::vector<Rect> squarify(const std::vector<double>& sizes, Rect in) {
    const std::size_t n = sizes.size();
    if (n == 0) return {};
    const double total = std::accumulate(sizes.begin(), sizes.end(), 0.0);
    std::vector<Rect> out(n);
    // Written as negations so that NaN is caught too.
    if (!(total > 0) || !(in.width > 0) || !(in.height > 0)) return out;

    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
    const double scale = in.width * in.height / total;
    std::vector<double> areas(n);
    for (std::size_t k = 0; k < n; ++k)
        areas[k] = sizes[order[k]] > 0 ? sizes[order[k]] * scale : 0;

    constexpr double infinity = std::numeric_limits<double>::infinity();
    Rect free = in;
    std::size_t i = 0;
    while (i < n) {
        const double w = free.width, h = free.height;
        const double side = std::min(h, w);
        // Row [i, end) with its sum, smallest and largest area.
        double sum = areas[i], smallest = areas[i], largest = areas[i];
        // Worst aspect ratio in a row with sum `s` and extremes `lo` and `hi`, laid along the
        // shorter side; 1 is a square. In a 6 by 4 space, areas 6 and 6 give 1.5 and adding a 4
        // gives 4, so the row closes with two tiles, each 3 wide and 2 high.
        const auto worst = [&](double s, double lo, double hi) {
            return std::max(hi * side * side / (s * s), s * s / (lo * side * side));
        };
        std::size_t end = i + 1;
        for (; end < n; ++end) {
            const double a = areas[end];
            const double s2 = sum + a, lo2 = std::min(smallest, a), hi2 = std::max(largest, a);
            // A zero area would divide by zero, so it counts as infinitely bad and doesn't join a
            // row of real tiles.
            const double with = (s2 <= 0 || lo2 <= 0) ? infinity : worst(s2, lo2, hi2);
            bool joins;
            // Areas are sorted, so a row starting at zero has only zeros after it and takes them
            // all.
            if (sum <= 0 || smallest <= 0)
                joins = !std::isnan(with);
            else
                joins = worst(sum, smallest, largest) >= with; // false for NaN
            if (!joins) break;
            sum = s2;
            smallest = lo2;
            largest = hi2;
        }

        const double t = side > 0 ? sum / side : 0;
        double offset = 0;
        for (std::size_t k = i; k < end; ++k) {
            const double length = t > 0 ? areas[k] / t : 0;
            // `order[k]` leads back to the caller's index. A wide space is filled by a column at
            // its left, a tall one by a row at its top, and the update of `free` below must make
            // the same choice or tiles would overlap.
            out[order[k]] = w < h ? Rect{free.x + offset, free.y, length, t} : Rect{free.x, free.y + offset, t, length};
            offset += length;
        }
        if (w >= h)
            free = Rect{free.x + t, free.y, std::max(w - t, 0.0), h};
        else
            free = Rect{free.x, free.y + t, w, std::max(h - t, 0.0)};
        i = end;
    }
    return out;
}

} // namespace DiskTree
} // namespace havlorn
