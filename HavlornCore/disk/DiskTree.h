// DiskTree: a scan result as the treemap's tree (root, categories, items with
// their listed entries, context folders, places not scanned) and the
// squarified layout of one level. Ids are built from rule ids and paths, so a
// selection or a drill-down path of ids survives the next scan of the same
// folders. The storage window builds the tree after each scan; the treemap
// view lays out the children of the node in view.
// Thread-safe: plain values and pure functions.
#pragma once

#include "HavlornCore/disk/DiskScanResult.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct DiskTreeNode {
    std::string id;
    std::string name;
    std::uint64_t bytes = 0;
    DiskCategory category = DiskCategory::yourFiles;
    std::optional<std::string> itemID;
    std::optional<DiskSafety> safety;
    std::optional<std::string> path;
    std::vector<DiskTreeNode> children;

    // The node reached by following child ids from this one; this node for
    // an empty list; nullptr once an id is missing.
    const DiskTreeNode* node(const std::vector<std::string>& ids) const;

    bool operator==(const DiskTreeNode&) const = default;
};

namespace DiskTree {

// The share of the scanned total given to the places not scanned.
inline constexpr double notScannedShare = 0.02;

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Rect&) const = default;
};

DiskTreeNode build(const DiskScanResult& result);

// One rectangle per size, in the order of the sizes, by the squarified
// treemap method; nothing rounded.
std::vector<Rect> squarify(const std::vector<double>& sizes, Rect in);

} // namespace DiskTree
} // namespace havlorn
