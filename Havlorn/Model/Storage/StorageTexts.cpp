#include "Havlorn/Model/Storage/StorageTexts.h"

#include "HavlornCore/disk/DiskSize.h"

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
    return "Couldn't be read";
}

std::optional<std::string> cardLine(const std::string& path, const DiskScanResult& result) {
    for (const NotScanned& place : result.notScanned)
        if (place.path == path) return "Not scanned: " + reason(place.reason);
    return std::nullopt;
}

} // namespace havlorn::NotScannedText

namespace havlorn {

StorageBannerFlags StorageBannerFlags::of(bool scanning, const std::optional<DiskScanProgress>& progress,
                                          const std::optional<DiskScanResult>& result,
                                          const std::optional<std::string>& historyWarning) {
    StorageBannerFlags f;
    f.scanning = scanning;
    if (scanning)
        f.scanningText = progress ? "Scanning " + progress->root + "\u2026 " +
                                        DiskSize::text(progress->bytesSoFar) + " so far"
                                  : "Scanning\u2026";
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

} // namespace havlorn

#include "HavlornCore/disk/DiskGrouping.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

namespace havlorn {

FindSpaceRowModel FindSpaceRowModel::of(const std::optional<DiskScanResult>& result) {
    if (!result) return {"Find space to free", "Scan", true};
    return {ByteCountFormatter::fileString(safeTotal(*result)) + " reclaimable", "Open", false};
}

} // namespace havlorn
