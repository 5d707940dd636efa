// Dates in the user's locale: the abbreviated date (the long date without
// its weekday, the month shortened) and that date with the short time.
#include "Havlorn/Model/DateTexts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace havlorn;

TEST(DateTexts, TheLocalesAbbreviatedDateAndShortTime) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // 14 December 2026, 09:30 UTC.
    const Timestamp when = Timestamp::fromSecondsSince1970(1'797'240'600);
    const struct {
        const char* locale;
        const char* date;
        const char* dateTime;
    } cases[] = {
        {"en_US", "Dec 14, 2026", "Dec 14, 2026 9:30 AM"},
        {"en_GB", "14 Dec 2026", "14 Dec 2026 09:30"},
        {"de_DE", "14. Dez. 2026", "14. Dez. 2026 09:30"},
    };
    for (const auto& c : cases) {
        const QLocale locale(QString::fromLatin1(c.locale));
        EXPECT_EQ(DateTexts::abbreviatedDate(when, locale), QString::fromUtf8(c.date)) << c.locale;
        EXPECT_EQ(DateTexts::abbreviatedDateTime(when, locale), QString::fromUtf8(c.dateTime)) << c.locale;
    }
}
