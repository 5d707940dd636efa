// Dates as the views write them, in a locale: the abbreviated date (the
// locale's long date without its weekday, the month's name shortened) and
// that date with the locale's short time. Local time of the process's zone.
// Thread-safe: pure functions.
#pragma once

#include "HavlornLogic/foundation/Time.h"

#include <QLocale>
#include <QString>

namespace havlorn::DateTexts {

// "Dec 14, 2026" in en_US, "14 Dec 2026" in en_GB.
QString abbreviatedDate(Timestamp time, const QLocale& locale = QLocale());
// "Dec 14, 2026 9:30 AM" in en_US, "14 Dec 2026 09:30" in en_GB.
QString abbreviatedDateTime(Timestamp time, const QLocale& locale = QLocale());
// The locale's short time alone: "9:30 AM" in en_US, "09:30" in en_GB.
QString shortTime(Timestamp time, const QLocale& locale = QLocale());

} // namespace havlorn::DateTexts
