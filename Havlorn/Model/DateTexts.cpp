/*
 * Turns a timestamp into local text by editing the locale's own long date pattern, so the order of
 * day, month and year stays the locale's.
 */
#include "Havlorn/Model/DateTexts.h"

#include <QDateTime>
#include <QRegularExpression>

namespace havlorn::DateTexts {

namespace {

QDateTime local(Timestamp time) { return QDateTime::fromMSecsSinceEpoch(time.microsSince1970() / 1000); }

} // namespace

QString abbreviatedDate(Timestamp time, const QLocale& locale) {
    // In en_US "dddd, MMMM d, yyyy" becomes "MMM d, yyyy"; trimming clears the space a weekday at
    // the end leaves.
    static const QRegularExpression weekday(QStringLiteral("dddd,?\\s*"));
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(local(time).date(), format.trimmed());
}

QString abbreviatedDateTime(Timestamp time, const QLocale& locale) {
    return abbreviatedDate(time, locale) + u' ' + shortTime(time, locale);
}

QString shortTime(Timestamp time, const QLocale& locale) {
    return locale.toString(local(time).time(), QLocale::ShortFormat);
}

} // namespace havlorn::DateTexts
