// Texts of the storage panes that several views share: why a place was not
// scanned (the treemap's tiles and card, the workspace's list), and the
// banners over the overview (which show and the scanning line).
// Thread-safe: pure functions.
#pragma once

#include "HavlornCore/disk/DiskScanOptions.h"
#include "HavlornCore/disk/DiskScanResult.h"

#include <optional>
#include <string>

namespace havlorn::NotScannedText {

std::string reason(NotScanned::Reason reason);
// A not-scanned tile's size line.
inline constexpr const char* sizeLine = "not scanned";
// "Not scanned: " and the reason of the place at `path`; none when the
// result does not list it.
std::optional<std::string> cardLine(const std::string& path, const DiskScanResult& result);

} // namespace havlorn::NotScannedText

namespace havlorn {

// Which banners show over the overview, in this order: scanning, partial,
// unreadable, the history warning.
struct StorageBannerFlags {
    bool scanning = false;
    bool partial = false;
    bool unreadable = false;
    std::optional<std::string> warning;
    std::string scanningText;
    bool operator==(const StorageBannerFlags&) const = default;

    static StorageBannerFlags of(bool scanning, const std::optional<DiskScanProgress>& progress,
                                 const std::optional<DiskScanResult>& result,
                                 const std::optional<std::string>& historyWarning);
    bool any() const { return scanning || partial || unreadable || warning.has_value(); }
    double topPadding() const { return any() ? 8 : 0; }

    static constexpr const char* partialText =
        "Partial scan: Havlorn stopped before the end. Scan again for full totals.";
    static constexpr const char* unreadableText =
        "Some folders couldn't be read, so their sizes are lower than they are.";
};

} // namespace havlorn

namespace havlorn {

// The last row of the popover's Disk tab: an invitation to scan, or the
// space the last scan found safe to clear and a way to it.
struct FindSpaceRowModel {
    std::string text;
    std::string button;
    // The button starts a scan before it opens the storage page.
    bool scans = false;
    bool operator==(const FindSpaceRowModel&) const = default;
    static FindSpaceRowModel of(const std::optional<DiskScanResult>& result);
};

} // namespace havlorn
