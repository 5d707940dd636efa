// Texts painted again and again in one font: each is shaped (and elided to a
// width) once, then drawn from its QStaticText. A repaint whose texts did not
// change shapes nothing; a new text costs what drawText did. The cache is
// emptied when it grows past `limit` texts.
// Thread-safety: GUI thread.
#pragma once

#include <QFont>
#include <QHash>
#include <QRect>
#include <QStaticText>
#include <QString>

class QPainter;

namespace havlorn {

class ShapedTexts {
  public:
    static constexpr qsizetype limit = 2000;

    explicit ShapedTexts(QFont font = {});
    const QFont& font() const { return font_; }
    // A new font empties the cache.
    void setFont(const QFont& font);

    const QStaticText& laidOut(const QString& text);
    // `text` elided to `width` pixels.
    const QString& elided(const QString& text, int width, Qt::TextElideMode mode = Qt::ElideRight);
    qreal width(const QString& text) { return laidOut(text).size().width(); }
    // As drawText(rect, align | Qt::AlignVCenter, text) places it, in this
    // font and the painter's pen; returns the text's width.
    qreal draw(QPainter& p, const QRect& rect, Qt::Alignment align, const QString& text);
    // As draw(), where the text's box lies on `ground`, one opaque colour:
    // the text is drawn once per pen, ground and pixel offset into a kept
    // image, then copied, which costs a fraction of blending its glyphs.
    // Draws as draw() does under a rotating or shearing painter.
    qreal drawOnGround(QPainter& p, const QRect& rect, Qt::Alignment align, const QString& text,
                       const QColor& ground);
    // The same with the text's box at `topLeft`.
    void drawOnGround(QPainter& p, QPointF topLeft, const QString& text, const QColor& ground);

  private:
    QFont font_;
    QHash<QString, QStaticText> laidOut_;
    QHash<QString, QString> elided_;
};

} // namespace havlorn
