// Font checks of the views' tests: a figure that changes in place keeps its
// width only when its font draws every digit of one width.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QString>

namespace havlorn::test {

inline bool digitsOfOneWidth(const QFont& font) {
    const QFontMetricsF metrics(font);
    for (const QChar digit : QStringLiteral("123456789"))
        if (metrics.horizontalAdvance(digit) != metrics.horizontalAdvance(QChar('0'))) return false;
    return true;
}

} // namespace havlorn::test
