/*
 * Words the scan's state for several storage views: reasons for places left out, banner flags, the
 * find-space row, the summary header and the scanning pane. Each model is built in one call from
 * the result and optional extras, and a missing extra leaves its text unset or picks a neutral
 * wording. Most sizes pass through a SizeWriter argument, so the caller can choose how they are
 * written without touching the sentences. The summary header composes its parts from small helpers
 * that take plain values.
 */
#include "Havlorn/Model/Storage/StorageTexts.h"

#include "HavlornCore/disk/DiskSize.h"

#include <algorithm>

namespace havlorn::NotScannedText {

std::string reason(NotScanned::Reason reason) {
    switch (reason) {
    case NotScanned::Reason::needsConsent:
        return "Left out until you include it";
    case NotScanned::Reason::noAccess:
        return "Couldn't be read";
    case NotScanned::Reason::otherVolume:
        return "On another disk";
    case NotScanned::Reason::cloud:
        return "In a cloud folder";
    case NotScanned::Reason::personalMedia:
        return "Personal media: never scanned";
    }
    // A value outside the enum reads like noAccess.
    return "Couldn't be read";
}

// Compares the whole path, so an entry for a folder does not match the paths inside it. The first
// matching entry decides; no match means no line.
std::optional<std::string> cardLine(const std::string& path, const DiskScanResult& result) {
    for (const NotScanned& place : result.notScanned)
        if (place.path == path) return "Not scanned: " + reason(place.reason);
    return std::nullopt;
}

} // namespace havlorn::NotScannedText

namespace havlorn {

// The flags are independent: during a new scan, the previous result can still raise partial or
// unreadable. Unreadable has two sources, a place that denied access or an item measured only in
// part, while partial comes from the scan's own complete mark.
StorageBannerFlags StorageBannerFlags::of(bool scanning, const std::optional<DiskScanProgress>& progress,
                                          const std::optional<DiskScanResult>& result,
                                          const std::optional<std::string>& historyWarning) {
    StorageBannerFlags f;
    f.scanning = scanning;
    if (scanning) f.scanningText = scanningTextOf(progress);
    if (result) {
        f.partial = !result->complete;
        for (const NotScanned& place : result->notScanned)
            if (place.reason == NotScanned::Reason::noAccess) f.unreadable = true;
        for (const DiskItem& item : result->items)
            if (item.partial) f.unreadable = true;
    }
    f.warning = historyWarning;
    return f;
}

std::string StorageBannerFlags::scanningTextOf(const std::optional<DiskScanProgress>& progress,
                                               SizeWriter size) {
    return progress ? "Scanning " + progress->root + "\u2026 " + size(progress->bytesSoFar) + " so far"
                    : "Scanning\u2026";
}

} // namespace havlorn

#include "HavlornCore/disk/DiskGrouping.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

namespace havlorn {

// The last value is true only without a result. A result with nothing safe still gets the
// "reclaimable" wording, with a size of 0.
FindSpaceRowModel FindSpaceRowModel::of(const std::optional<DiskScanResult>& result) {
    if (!result) return {"Find space to free", "Scan", true};
    return {ByteCountFormatter::fileString(safeTotal(*result)) + " reclaimable", "Open", false};
}

} // namespace havlorn

namespace havlorn {

// The figure and the caption switch together on the safe total, so they read as one phrase: a size
// with "reclaimable", or "Nothing" with "safe to clear yet".
SummaryHeaderModel SummaryHeaderModel::of(const DiskScanResult& result,
                                          const std::optional<DiskHistory::Growth>& growth,
                                          const std::optional<HostVitals::Disk>& volume,
                                          const std::function<std::string(Timestamp)>& day, SizeWriter size) {
    SummaryHeaderModel m;
    m.safe = safeTotal(result);
    m.figure = figureText(m.safe, size);
    m.caption = m.safe > 0 ? "reclaimable" : "safe to clear yet";
    m.sentence = sentenceOf(m.safe, result.total(DiskSafety::review), result.notScanned.size(), size);
    // Checked before the call because growth->since is read here and day runs only when there is a
    // change to date. grew has a meaning only when the growth text is set.
    if (growth && growth->delta != 0) {
        m.growth = growthText(growth, day(growth->since), size);
        m.grew = growth->delta > 0;
    }
    if (result.trashBytes && *result.trashBytes > 0) m.trash = "Trash " + size(*result.trashBytes);
    m.capacityLine = capacityText(volume, size);
    return m;
}

// Joins the parts with commas and skips pills that are unset, for example "1.2 GB, reclaimable,
// Trash 500 MB" when there is no growth.
std::string SummaryHeaderModel::headline() const {
    std::string out = figure + ", " + caption;
    for (const auto& pill : {growth, trash})
        if (pill) out += ", " + *pill;
    return out;
}

std::string SummaryHeaderModel::figureText(std::uint64_t safe, SizeWriter size) {
    return safe > 0 ? size(safe) : "Nothing";
}

// The clause about folders is left out at 0, but both sizes are written even when they are 0.
std::string SummaryHeaderModel::sentenceOf(std::uint64_t safe, std::uint64_t review, std::size_t notScanned,
                                           SizeWriter size) {
    std::string s = "Safe to clear " + size(safe) + ", Review first " + size(review);
    if (notScanned > 0) s += ", " + text::counted(std::int64_t(notScanned), "folder") + " not scanned";
    return s;
}

std::optional<std::string> SummaryHeaderModel::growthText(const std::optional<DiskHistory::Growth>& growth,
                                                          const std::string& day, SizeWriter size) {
    if (!growth || growth->delta == 0) return std::nullopt;
    // Negating the lowest signed value would overflow, so 1 is added before negating and again
    // after the cast. For -5 this gives -(-4) = 4, then 5.
    const std::uint64_t bytes = growth->delta > 0 ? static_cast<std::uint64_t>(growth->delta)
                                                  : static_cast<std::uint64_t>(-(growth->delta + 1)) + 1;
    return (growth->delta > 0 ? "Grew " : "Shrank ") + size(bytes) + " since " + day;
}

std::optional<std::string> SummaryHeaderModel::capacityText(const std::optional<HostVitals::Disk>& volume,
                                                            SizeWriter size) {
    // A total of 0 is treated like a missing reading, so no "0 used of 0" line appears.
    if (!volume || volume->total == 0) return std::nullopt;
    return size(volume->used) + " used of " + size(volume->total) + ", " + size(volume->free) + " free";
}

namespace StoragePaneText {

std::string selection(std::size_t count, std::uint64_t bytes, SizeWriter size) {
    return "About " + size(bytes) + " selected, " + text::counted(std::int64_t(count), "item");
}

// This title and scanningLine split between them what StorageBannerFlags::scanningTextOf puts into
// one line.
std::string scanningTitle(const std::optional<DiskScanProgress>& progress) {
    return progress ? "Scanning " + progress->root + "\u2026" : "Scanning\u2026";
}

std::string scanningLine(const std::optional<DiskScanProgress>& progress, SizeWriter size) {
    if (!progress) return "Measuring sizes, never reading contents";
    // itemsFound is signed, so a negative count is raised to 0 before it is worded.
    return size(progress->bytesSoFar) + " found so far, " +
           text::counted(std::max<std::int64_t>(progress->itemsFound, 0), "item");
}

} // namespace StoragePaneText

} // namespace havlorn
