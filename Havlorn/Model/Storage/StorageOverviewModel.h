// The Storage tab's overview page as values: the disk tile (free space, the
// used share, three stats and the strip of what fills the disk), the usage
// donut, the scanning line, Worth a Look and Largest Folders. Computed again
// on every change the page follows, scan progress included, so it walks the
// items once and formats only what it shows.
// Thread-safe: pure functions.
#pragma once

#include "Havlorn/Model/ColorRole.h"
#include "HavlornCore/disk/DiskScanOptions.h"
#include "HavlornCore/disk/DiskScanResult.h"
#include "HavlornCore/disk/DiskTree.h"
#include "HavlornCore/vitals/HostVitals.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace havlorn {

// One segment per part, as wide as its share of `width`, less the 2-pt gap
// after it; a positive part keeps at least 2 pt, a part of 0 or less gets 0.
// Shares are of the larger of the sum and 1.
std::vector<double> categoryBarWidths(const std::vector<double>& values, double width);

struct StorageOverviewModel {
    struct Inputs {
        std::string volumeName;
        // The file system that holds the home folder, as df counts: used is
        // blocks less free blocks. None: no reading yet.
        std::optional<HostVitals::Disk> volume;
        const DiskScanResult* result = nullptr;
        bool scanning = false;
        std::optional<DiskScanProgress> progress;
        Timestamp now;
        std::string localeID;
    };

    struct Usage {
        DiskCategory category = DiskCategory::yourFiles;
        std::uint64_t bytes = 0;
        bool operator==(const Usage&) const = default;
    };
    struct Part {
        ColorRef color;
        double value = 0;
        bool operator==(const Part&) const = default;
    };
    struct Slice {
        std::string name;
        double value = 0;
        ColorRef color;
        std::string detail;
        bool operator==(const Slice&) const = default;
    };
    struct WorthRow {
        std::string id;
        std::string symbol;
        ColorRef tint;
        std::string title;
        std::string detail;
        std::string size;
        std::string pill;
        std::string button;
        bool operator==(const WorthRow&) const = default;
    };

    static constexpr std::uint64_t worthMinimumBytes = 50'000'000; // strictly more
    static constexpr std::size_t worthRowLimit = 12;
    static constexpr const char* otherName = "Everything else";
    static constexpr const char* donutTitle = "Usage by Category";
    static constexpr const char* donutEmpty = "Run a scan to see what fills the disk";

    std::uint64_t total = 0;
    std::uint64_t free = 0;
    std::uint64_t used = 0;
    std::uint64_t scanned = 0;
    std::uint64_t other = 0;
    std::vector<Usage> usage;

    // The disk tile.
    std::string title;
    std::string value;
    std::string unit;
    std::string caption;
    std::string pill;
    std::vector<std::pair<std::string, std::string>> stats;
    std::vector<Part> parts;

    // The donut.
    std::vector<Slice> slices;
    std::string center;

    std::optional<std::string> scanningLine;

    // Worth a Look: the header button (none without safe items), the rows
    // (the largest, at most worthRowLimit) and how many items qualified.
    std::optional<std::string> freeSafeButton;
    std::vector<WorthRow> worth;
    std::size_t worthCount = 0;

    static StorageOverviewModel of(const Inputs& inputs);

    static std::string categoryTitle(DiskCategory category);
    static std::string rowSymbol(DiskCategory category);
};

// The placeholder of an empty Worth a Look card.
struct WorthPlaceholder {
    std::string symbol;
    ColorRef tint;
    std::string title;
    std::string detail;
    bool operator==(const WorthPlaceholder&) const = default;
    static WorthPlaceholder of(bool hasResult);
};

// Largest Folders: the second level of the scan's tree (a first-level node
// without children stands for itself), largest first, at most ten.
struct LargestFolderRow {
    std::string id;
    std::string name;
    // The "~" form; none for a node without a path (and then no reveal).
    std::optional<std::string> pathText;
    std::optional<std::string> path;
    std::string size;
    ColorRef tint;
    // Against the largest; 0 when the largest measures 0 bytes.
    double fraction = 0;
    bool operator==(const LargestFolderRow&) const = default;

    static constexpr std::size_t limit = 10;
    static constexpr const char* emptyText = "Run a scan to list the largest folders.";
    static std::vector<LargestFolderRow> of(const DiskTreeNode* tree, const std::string& home);
};

} // namespace havlorn
