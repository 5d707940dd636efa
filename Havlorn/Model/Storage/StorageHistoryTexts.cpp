/*
 * Formats saved scans and trashed items as single lines, taking sizes from DiskSize and dates from
 * one shared helper.
 */
#include "Havlorn/Model/Storage/StorageHistoryTexts.h"

#include "Havlorn/Model/DateTexts.h"
#include "HavlornCore/disk/DiskSize.h"
#include "HavlornLogic/foundation/Text.h"

namespace havlorn::StorageHistoryTexts {

std::string paneSummary(const DiskHistory::Row& scan) {
    // The row carries two sizes: uniqueBytes is printed as the approximate size of the items,
    // bytes as the free space. Swapping them would still compile.
    return text::counted(std::int64_t(scan.items), "item") + ", about " + DiskSize::text(scan.uniqueBytes) + ", " +
           DiskSize::text(scan.bytes) + " free";
}

std::string sectionSummary(const DiskHistory::Row& scan) {
    return text::counted(std::int64_t(scan.items), "item") + " \u00B7 about " + DiskSize::text(scan.uniqueBytes) +
           " \u00B7 " + DiskSize::text(scan.bytes) + " free";
}

std::string dateTime(Timestamp time, const QLocale& locale) {
    return DateTexts::abbreviatedDateTime(time, locale).toStdString();
}

std::string trashDetail(const CleanupLogEntry& entry, const QLocale& locale) {
    return dateTime(entry.time, locale) + ", " + DiskSize::text(entry.bytes);
}

} // namespace havlorn::StorageHistoryTexts
