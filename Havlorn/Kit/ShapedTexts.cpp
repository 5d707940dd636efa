#include "Havlorn/Kit/ShapedTexts.h"

#include <QFontMetrics>
#include <QPainter>

namespace havlorn {

ShapedTexts::ShapedTexts(QFont font) : font_(std::move(font)) {}

void ShapedTexts::setFont(const QFont& font) {
    if (font == font_) return;
    font_ = font;
    laidOut_.clear();
    elided_.clear();
}

const QStaticText& ShapedTexts::laidOut(const QString& text) {
    auto it = laidOut_.find(text);
    if (it == laidOut_.end()) {
        if (laidOut_.size() >= limit) laidOut_.clear();
        QStaticText laid(text);
        laid.setTextFormat(Qt::PlainText);
        laid.setPerformanceHint(QStaticText::AggressiveCaching);
        laid.prepare(QTransform(), font_);
        it = laidOut_.insert(text, laid);
    }
    return *it;
}

const QString& ShapedTexts::elided(const QString& text, int width, Qt::TextElideMode mode) {
    const QString key =
        QString::number(width) + QChar(u'\n') + QString::number(int(mode)) + QChar(u'\n') + text;
    auto it = elided_.find(key);
    if (it == elided_.end()) {
        if (elided_.size() >= limit) elided_.clear();
        it = elided_.insert(key, QFontMetrics(font_).elidedText(text, mode, width));
    }
    return *it;
}

qreal ShapedTexts::draw(QPainter& p, const QRect& rect, Qt::Alignment align, const QString& text) {
    if (text.isEmpty()) return 0;
    const QStaticText& laid = laidOut(text);
    const QSizeF size = laid.size();
    qreal x = rect.left();
    if (align & Qt::AlignRight)
        x = rect.left() + rect.width() - size.width();
    else if (align & Qt::AlignHCenter)
        x = rect.left() + (rect.width() - size.width()) / 2;
    p.setFont(font_);
    p.drawStaticText(QPointF(x, rect.top() + (rect.height() - size.height()) / 2), laid);
    return size.width();
}

} // namespace havlorn
