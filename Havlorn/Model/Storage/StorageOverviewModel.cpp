/*
 * Computes the whole overview page from one set of inputs, without keeping state between calls. A
 * single pass over the items yields category sums, the total of safe items and the candidates
 * worth showing; the sorted sums then feed the tile, the strip and the donut, so all three agree
 * in order and amount. Missing inputs leave zeros, empty lists or unset optionals. The largest
 * folders are built separately, from the scan's tree and not from its items.
 */
#include "Havlorn/Model/Storage/StorageOverviewModel.h"

#include "Havlorn/Model/ChartTheme.h"
#include "Havlorn/Model/Storage/StoragePalette.h"
#include "Havlorn/Model/ValueTexts.h"
#include "HavlornCore/disk/HomePath.h"
#include "HavlornCore/vitals/HostVitals.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <algorithm>
#include <array>

namespace havlorn {

namespace {

// The platform's neutral grey; the bar and the donut give it different opacities.
constexpr Rgba kGray{142, 142, 147};
constexpr Rgba kAccentGreen{0x2F, 0xA8, 0x3A};

std::string sizeText(std::uint64_t bytes) { return ByteCountFormatter::fileString(bytes); }

} // namespace

std::vector<double> categoryBarWidths(const std::vector<double>& values, double width) {
    double total = 0;
    for (double v : values)
        total += v;
    // The floor of 1 avoids dividing by zero when there are no values or all are 0.
    const double denominator = std::max(total, 1.0);
    std::vector<double> widths;
    widths.reserve(values.size());
    // For values 30 and 10 in a width of 100 the shares are 75 and 25, giving widths 73 and 23
    // after the gap. A share of 0.1 would fall to -1.9 and is raised to 2.
    for (double v : values)
        widths.push_back(std::max(v > 0 ? 2.0 : 0.0, width * v / denominator - 2));
    return widths;
}

std::string StorageOverviewModel::categoryTitle(DiskCategory category) {
    return std::string(havlorn::title(category));
}

// A separate set from StoragePalette::symbolName, and the two differ: docker is "shippingbox" here
// but "cube" there, where "shippingbox" stands for safeToClear. Changing one does not change the
// other.
std::string StorageOverviewModel::rowSymbol(DiskCategory category) {
    switch (category) {
    case DiskCategory::agentHistory:
        return "sparkles";
    case DiskCategory::yourFiles:
        return "doc";
    case DiskCategory::buildOutput:
        return "hammer";
    case DiskCategory::safeToClear:
        return "trash";
    case DiskCategory::systemAndApps:
        return "gearshape";
    case DiskCategory::docker:
        return "shippingbox";
    case DiskCategory::aiModels:
        return "brain";
    case DiskCategory::notScanned:
        return "questionmark.folder";
    }
    return "doc";
}

// The order of steps matters: usage must be filled and sorted before scanned, other, parts and
// slices are derived from it. Without a volume, total, free and used stay 0, and so does other.
StorageOverviewModel StorageOverviewModel::of(const Inputs& in) {
    StorageOverviewModel m;
    if (in.volume) {
        m.total = in.volume->total;
        m.free = in.volume->free;
        m.used = in.volume->used;
    }

    // One pass over the items: the category sums, the safe total and the
    // candidates of Worth a Look (indices, so nothing is copied).
    std::array<std::uint64_t, allDiskCategories.size()> sums{};
    std::uint64_t safeTotal = 0;
    std::vector<std::size_t> worth;
    // Null without a result. Later code dereferences it only through indices in worth, which stays
    // empty in that case.
    const std::vector<DiskItem>* items = in.result ? &in.result->items : nullptr;
    if (items) {
        for (std::size_t i = 0; i < items->size(); ++i) {
            const DiskItem& item = (*items)[i];
            sums[static_cast<std::size_t>(item.category)] += item.uniqueBytes;
            if (item.safety == DiskSafety::safe) safeTotal += item.uniqueBytes;
            // Report-only and blocked items never qualify, whatever their size, and an item of
            // exactly 50,000,000 bytes does not either. The category sums above still include
            // them.
            if (item.safety != DiskSafety::reportOnly && !item.blocked &&
                item.uniqueBytes > worthMinimumBytes)
                worth.push_back(i);
        }
    }
    for (DiskCategory c : allDiskCategories)
        if (const std::uint64_t bytes = sums[static_cast<std::size_t>(c)]; bytes > 0)
            m.usage.push_back({c, bytes});
    // Stable, so categories of equal size keep the order of allDiskCategories and do not swap
    // places between updates.
    std::stable_sort(m.usage.begin(), m.usage.end(),
                     [](const Usage& a, const Usage& b) { return a.bytes > b.bytes; });
    for (const Usage& u : m.usage)
        m.scanned += u.bytes;
    // The values are unsigned, so the comparison must come first: with 120 scanned and 100 used, a
    // plain subtraction would wrap to a huge number instead of giving 0.
    m.other = m.scanned < m.used ? m.used - m.scanned : 0;

    // The disk tile.
    m.title = in.volumeName;
    const ValueAndUnit freeText = splitValueAndUnit(sizeText(m.free));
    m.value = freeText.value;
    m.unit = freeText.unit;
    m.caption = "Free of " + sizeText(m.total);
    // The cast drops the fraction instead of rounding, so a share of 0.799 reads "79% used".
    const int percent = static_cast<int>(HostVitals::usedShare(m.used, m.free) * 100.0);
    m.pill = std::to_string(percent) + "% used";
    m.stats = {{"Used", sizeText(m.used)},
               {"Safe to clear", sizeText(in.result ? safeTotal : 0)},
               {"Last scan",
                in.result ? text::relativeDate(in.result->finishedAt, in.now, in.localeID) : "Not yet"}};
    for (const Usage& u : m.usage)
        m.parts.push_back({StoragePalette::color(u.category), static_cast<double>(u.bytes)});
    // The strip ends with the unexplained part and then the free space. Both are added even at 0,
    // whereas the donut below leaves out an empty remainder and has no slice for free space.
    m.parts.push_back({ColorRef(kGray, 0.4), static_cast<double>(m.other)});
    m.parts.push_back({ColorRole::track, static_cast<double>(m.free)});

    // The donut.
    for (const Usage& u : m.usage)
        m.slices.push_back({categoryTitle(u.category), static_cast<double>(u.bytes),
                            StoragePalette::color(u.category), sizeText(u.bytes)});
    if (m.other > 0)
        m.slices.push_back(
            {otherName, static_cast<double>(m.other), ColorRef(kGray, 0.45), sizeText(m.other)});
    m.center = sizeText(m.used);

    // Both are required, so progress that is still held after scanning ends produces no line.
    if (in.scanning && in.progress)
        m.scanningLine =
            "Scanning " + in.progress->root + ", " + sizeText(in.progress->bytesSoFar) + " so far";

    // Worth a Look.
    if (in.result && safeTotal > 0) m.freeSafeButton = "Free " + sizeText(safeTotal) + " of safe items";
    // Sorts indices, not items, so the scan result stays untouched and nothing large is moved.
    // Equal sizes keep the scan's order.
    std::stable_sort(worth.begin(), worth.end(), [&](std::size_t a, std::size_t b) {
        return (*items)[a].uniqueBytes > (*items)[b].uniqueBytes;
    });
    // Taken before the list is cut: 20 candidates give a count of 20 but 12 rows.
    m.worthCount = worth.size();
    const std::string home = in.result ? in.result->home : std::string();
    for (std::size_t k = 0; k < std::min(worth.size(), worthRowLimit); ++k) {
        const DiskItem& item = (*items)[worth[k]];
        // Without a known home folder the full path is shown.
        std::string detail =
            text::terminalSafe(home.empty() ? item.path : HomePath::display(item.path, home));
        if (!item.ifRemoved.empty()) detail += ". " + item.ifRemoved;
        const std::string bytes = sizeText(item.uniqueBytes);
        m.worth.push_back({item.id, rowSymbol(item.category), StoragePalette::color(item.category),
                           item.label, std::move(detail), bytes, std::string(havlorn::title(item.safety)),
                           "Free " + bytes});
    }
    return m;
}

// Separates "never scanned" from "scanned, but nothing qualified", since both leave the card
// without rows.
WorthPlaceholder WorthPlaceholder::of(bool hasResult) {
    if (!hasResult)
        return {"magnifyingglass", ColorRef(ChartTheme::color(ChartTheme::Role::disk)),
                "Scan to find space to free", "Havlorn reads sizes only, never file contents."};
    return {"checkmark.circle", ColorRef(kAccentGreen), "Nothing big to clear",
            "Caches, build output and agent leftovers are small right now."};
}

std::vector<LargestFolderRow> LargestFolderRow::of(const DiskTreeNode* tree, const std::string& home) {
    // Points into the caller's tree and lives only for this call; the rows copy what they need.
    std::vector<const DiskTreeNode*> nodes;
    if (tree) {
        for (const DiskTreeNode& c : tree->children) {
            // A childless first-level node would otherwise vanish from the list. Nodes below the
            // second level are not listed themselves.
            if (c.children.empty())
                nodes.push_back(&c);
            else
                for (const DiskTreeNode& g : c.children)
                    nodes.push_back(&g);
        }
    }
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const DiskTreeNode* a, const DiskTreeNode* b) { return a->bytes > b->bytes; });
    // Relies on the sort above, which puts the largest node first. With nodes of 80 and 20 bytes
    // the fractions become 1 and 0.25. The 1.0 for an empty list is never used, as no rows follow.
    const double reference = nodes.empty() ? 1.0 : static_cast<double>(nodes.front()->bytes);
    std::vector<LargestFolderRow> rows;
    for (std::size_t i = 0; i < std::min(nodes.size(), limit); ++i) {
        const DiskTreeNode& n = *nodes[i];
        LargestFolderRow row;
        row.id = n.id;
        row.name = text::terminalSafe(n.name);
        if (n.path) {
            // path keeps the exact string for acting on the folder, while pathText is only for
            // display.
            row.path = *n.path;
            row.pathText = text::terminalSafe(home.empty() ? *n.path : HomePath::display(*n.path, home));
        }
        row.size = sizeText(n.bytes);
        row.tint = StoragePalette::color(n.category);
        // A largest folder of 0 bytes leaves every bar empty.
        row.fraction = reference > 0 ? std::clamp(static_cast<double>(n.bytes) / reference, 0.0, 1.0) : 0.0;
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace havlorn
