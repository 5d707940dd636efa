#include "Havlorn/Model/Storage/StorageHistoryTexts.h"

#include "HavlornCore/disk/DiskSize.h"

#include <QDateTime>
#include <QRegularExpression>

namespace havlorn::StorageHistoryTexts {

std::string paneSummary(const DiskHistory::Row& scan) {
    return std::to_string(scan.items) + " items, about " + DiskSize::text(scan.uniqueBytes) + ", " +
           DiskSize::text(scan.bytes) + " free";
}

std::string sectionSummary(const DiskHistory::Row& scan) {
    return std::to_string(scan.items) + " items \u00B7 about " + DiskSize::text(scan.uniqueBytes) +
           " \u00B7 " + DiskSize::text(scan.bytes) + " free";
}

std::string dateTime(Timestamp time, const QLocale& locale) {
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(time.microsSince1970() / 1000);
    // The locale's long date without the weekday, the month's name shortened.
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("dddd,?\\s*")));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return (locale.toString(when.date(), format.trimmed()) + u' ' +
            locale.toString(when.time(), QLocale::ShortFormat))
        .toStdString();
}

std::string trashDetail(const CleanupLogEntry& entry, const QLocale& locale) {
    return dateTime(entry.time, locale) + ", " + DiskSize::text(entry.bytes);
}

} // namespace havlorn::StorageHistoryTexts
