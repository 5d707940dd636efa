/*
 * Sets a row of texts in a width by looking for the largest scale that fits, then paints them at
 * that scale. Nothing of the fit is stored: painting, drawnPixels and the height for a width each
 * ask fit() anew. Setters that can change the height go through applyHeight, which turns the
 * full-size line height into a size policy and limits. Painting repeats the gaps, spaces and
 * symbol width that the measuring uses; the two must change together, or texts overrun their room.
 */
#include "Havlorn/Kit/FittedLine.h"

#include "Havlorn/Kit/CardGround.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/SymbolIcon.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>
#include <optional>

namespace havlorn {

namespace {
// Scaled fonts do not measure in proportion: the line tries each step.
constexpr qreal scaleStep = 0.05;
} // namespace

// Without parts the line height is 0, so a new line takes no room until set() gives it texts.
FittedLine::FittedLine(QWidget* parent) : QWidget(parent) { applyHeight(); }

void FittedLine::set(std::vector<Part> parts, std::string symbol, ColorRef symbolColor) {
    if (parts == parts_ && symbol == symbol_ && symbolColor == symbolColor_) return;
    // The height and text are taken before the parts change, to be compared with the new ones
    // below.
    const int line = lineHeight();
    const QString was = text();
    parts_ = std::move(parts);
    symbol_ = std::move(symbol);
    symbolColor_ = symbolColor;
    const QString now = text();
    if (now != was) setAccessibleName(now);
    // A layout pass climbs to the window: only for a new height. A wrapping
    // line's height at other widths may change with any new text.
    if (lineHeight() != line || (wraps_ && now != was)) applyHeight();
    update();
}

void FittedLine::setSmallestScale(qreal scale) {
    smallestScale_ = scale;
    applyHeight();
    update();
}

void FittedLine::setGap(qreal gap) {
    gap_ = gap;
    applyHeight();
    update();
}

void FittedLine::setWraps(bool wraps) {
    wraps_ = wraps;
    applyHeight();
    update();
}

void FittedLine::setOnCardGround(bool on) {
    onCardGround_ = on;
    // Qt then no longer clears what lies behind the line, so paintEvent has to fill the whole
    // exposed region first.
    setAttribute(Qt::WA_OpaquePaintEvent, on);
    update();
}

// An empty part adds no space of its own: "12", "" and "%" give "12 %".
QString FittedLine::text() const {
    QString all;
    for (const auto& p : parts_)
        all += (all.isEmpty() || p.text.isEmpty() ? "" : " ") + p.text;
    return all;
}

// Expects fonts sized in points, as pointSizeF() is -1 for one sized in pixels. At scale 0.6 a 12
// px text would come to 7.2 px and is held at 9, while an 8 px text stays at 8.
QFont FittedLine::fontOf(const Part& part, qreal scale) const {
    QFont font = part.font;
    if (part.scales) {
        // Never smaller than the least that reads (a part set smaller keeps its own size).
        const qreal floor = std::min(font.pointSizeF(), Fonts::pointSizeF(smallestPixels));
        font.setPointSizeF(std::max(floor, font.pointSizeF() * scale));
    }
    return font;
}

qreal FittedLine::drawnPixels() const {
    const qreal scale = fitted().scale;
    // 0 stands for no text seen yet, and is the answer when every part is empty.
    qreal smallest = 0;
    for (const auto& part : parts_) {
        const qreal pixels = fontOf(part, scale).pointSizeF() / Fonts::pointSizeF(1);
        if (!part.text.isEmpty() && (smallest == 0 || pixels < smallest)) smallest = pixels;
    }
    return smallest;
}

// The side at full size; callers apply the scale. Without a part there is no font to measure, so
// it is 12.
qreal FittedLine::symbolSide() const {
    return parts_.empty() ? 12 : QFontMetricsF(parts_.front().font).height() * 0.9;
}

// Every piece adds a gap behind it and the last gap comes off at the end: texts of 10 and 20 with
// a gap of 3 give 36 - 3 = 33. The lower bound keeps an empty line at 0 instead of minus one gap.
qreal FittedLine::widthAt(qreal scale) const {
    qreal w = symbol_.empty() ? 0 : (symbolSide() + gap_) * scale;
    for (const auto& part : parts_)
        if (!part.text.isEmpty())
            w += QFontMetricsF(fontOf(part, scale)).horizontalAdvance(part.text) + gap_ * scale;
    return std::max<qreal>(0, w - gap_ * scale);
}

// Several spaces in a row make one break. Each word carries its part's index, by which its font
// and colour are found again.
std::vector<FittedLine::Word> FittedLine::words() const {
    std::vector<Word> out;
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        bool first = true;
        for (const auto& word : parts_[i].text.split(u' ', Qt::SkipEmptyParts)) {
            out.push_back({word, i, first});
            first = false;
        }
    }
    return out;
}

// Measures the words from `first` up to but not including `end`. A space is as wide as in the font
// of the word after it; paintEvent steps by the same rule.
qreal FittedLine::wordsWidth(const std::vector<Word>& words, std::size_t first, std::size_t end, qreal scale,
                             bool withSymbol) const {
    qreal w = withSymbol && !symbol_.empty() ? (symbolSide() + gap_) * scale : 0;
    for (std::size_t i = first; i < end; ++i) {
        const QFontMetricsF fm(fontOf(parts_[words[i].part], scale));
        if (i > first) w += words[i].opensPart ? gap_ * scale : fm.horizontalAdvance(u' ');
        w += fm.horizontalAdvance(words[i].text);
    }
    return w;
}

// Returns `first` itself when not even one word fits, which fit() takes as a failure.
std::size_t FittedLine::lineEnd(const std::vector<Word>& words, std::size_t first, qreal scale, qreal width,
                                bool withSymbol) const {
    std::size_t end = first;
    while (end < words.size() && wordsWidth(words, first, end + 1, scale, withSymbol) <= width)
        ++end;
    return end;
}

FittedLine::Fit FittedLine::fit(qreal width) const {
    // Tries 1.0, 0.95, 0.9 and so on, and returns the first scale that fits. Each is worked out
    // from the step count, so rounding errors do not add up, and the 1e-9 keeps the last step when
    // 1 - 8 * 0.05 lands a hair below 0.6.
    const auto scales = [&](const auto& fits) -> std::optional<qreal> {
        for (int step = 0;; ++step) {
            const qreal scale = 1.0 - step * scaleStep;
            if (scale < smallestScale_ - 1e-9) return std::nullopt;
            if (fits(scale)) return scale;
        }
    };
    if (const auto one = scales([&](qreal scale) { return widthAt(scale) <= width; }))
        return {*one, 1, false};
    if (wraps_) {
        const auto all = words();
        const auto two = scales([&](qreal scale) {
            // The first line must hold at least one word and the second all the rest. The symbol
            // takes room on the first alone.
            const std::size_t first = lineEnd(all, 0, scale, width, true);
            return first > 0 && lineEnd(all, first, scale, width, false) == all.size();
        });
        if (two) return {*two, 2, false};
    }
    return {smallestScale_, 1, true};
}

// Parts with an empty text count too, so the height stays the same when a text comes or goes
// within the same fonts.
qreal FittedLine::lineHeightAt(qreal scale) const {
    qreal h = 0;
    for (const auto& part : parts_)
        h = std::max(h, QFontMetricsF(fontOf(part, scale)).height());
    return h;
}

qreal FittedLine::ascentAt(qreal scale) const {
    qreal a = 0;
    for (const auto& part : parts_)
        a = std::max(a, QFontMetricsF(fontOf(part, scale)).ascent());
    return a;
}

int FittedLine::lineHeight() const { return int(std::ceil(lineHeightAt(1.0))); }

// One line keeps its full-size height however far it shrinks, so shrinking moves nothing around
// it. Two lines of 12 px each, shrunk from 20 px, ask for 24.
int FittedLine::heightFor(const Fit& fit) const {
    if (fit.lines < 2) return lineHeight();
    return std::max(lineHeight(), int(std::ceil(2 * lineHeightAt(fit.scale))));
}

void FittedLine::applyHeight() {
    if (wraps_) {
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setMinimumHeight(lineHeight());
        // setFixedHeight pins the minimum and the maximum alike, so the maximum has to be opened
        // again after a time without wrapping.
        setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(lineHeight());
    }
    updateGeometry();
}

QSize FittedLine::sizeHint() const { return {int(std::ceil(widthAt(1.0))), lineHeight()}; }
QSize FittedLine::minimumSizeHint() const { return {0, lineHeight()}; }

int FittedLine::heightForWidth(int width) const { return wraps_ ? heightFor(fit(width)) : lineHeight(); }

void FittedLine::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    if (onCardGround_) {
        const QColor ground = Kit::cardGround(this);
        for (const QRect& part : event->region())
            p.fillRect(part, ground);
    }
    p.setRenderHint(QPainter::Antialiasing);
    const Fit f = fitted();
    const qreal scale = f.scale;
    const qreal ascent = ascentAt(1.0);
    qreal x = 0;
    const auto drawSymbol = [&](qreal baseline) {
        if (symbol_.empty()) return;
        const qreal side = symbolSide() * scale;
        // 85 % of the symbol stands above the baseline: with a side of 20 and the baseline at 30
        // it runs from 13 to 33.
        SymbolIcon::paint(p, QRectF(0, baseline - side * 0.85, side, side), symbol_,
                          Kit::resolve(symbolColor_, this));
        x += side + gap_ * scale;
    };

    if (f.lines < 2) {
        // A shrunk text gives back half of the ascent it lost, which keeps it near the middle of
        // the line. With an ascent of 16 at scale 0.75 the baseline lies 12 + 2 = 14 below the
        // line's top, against 16 at full size.
        const qreal baseline = (height() - lineHeight()) / 2.0 + ascent * scale + (1 - scale) * ascent / 2;
        drawSymbol(baseline);
        for (const auto& part : parts_) {
            if (part.text.isEmpty()) continue;
            const QFont font = fontOf(part, scale);
            const QFontMetricsF fm(font);
            // Each part gets the room that the symbol and the parts before it left, so the first
            // one to overrun is cut.
            const QString shown = fm.elidedText(part.text, Qt::ElideRight, std::max<qreal>(0, width() - x));
            p.setFont(font);
            p.setPen(Kit::textColor(part.color, this));
            p.drawText(QPointF(x, baseline), shown);
            x += fm.horizontalAdvance(shown) + gap_ * scale;
        }
        return;
    }

    const auto all = words();
    // The same call as in fit(), so the line breaks where the fit was found.
    const std::size_t breakAt = lineEnd(all, 0, scale, width(), true);
    const qreal line = lineHeightAt(scale);
    const qreal top = (height() - 2 * line) / 2.0;
    for (int row = 0; row < 2; ++row) {
        const qreal baseline = top + row * line + ascentAt(scale);
        x = 0;
        if (row == 0) drawSymbol(baseline);
        const std::size_t first = row == 0 ? 0 : breakAt, end = row == 0 ? breakAt : all.size();
        for (std::size_t i = first; i < end; ++i) {
            const auto& part = parts_[all[i].part];
            const QFont font = fontOf(part, scale);
            const QFontMetricsF fm(font);
            if (i > first) x += all[i].opensPart ? gap_ * scale : fm.horizontalAdvance(u' ');
            p.setFont(font);
            p.setPen(Kit::textColor(part.color, this));
            p.drawText(QPointF(x, baseline), all[i].text);
            x += fm.horizontalAdvance(all[i].text);
        }
    }
}

} // namespace havlorn
