// Kept texts draw what drawing the text does: a text copied from its kept
// image over a solid ground has the very pixels of the text drawn there,
// at any alignment, pixel offset and device pixel ratio.
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/ShapedTexts.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

using namespace havlorn;

namespace {

QImage painted(qreal ratio, const QColor& ground, const std::function<void(QPainter&)>& paint) {
    QImage image(QSize(160, 60) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(ground);
    QPainter p(&image);
    paint(p);
    return image;
}

} // namespace

TEST(ShapedTexts, aTextOnItsGroundDrawsAsTheTextItself) {
    struct Case {
        QString text;
        qreal size;
        Qt::Alignment align;
        QRect rect;
        qreal ratio;
        QColor pen, ground;
    };
    const QColor light(0xf4, 0xf4, 0xf6), dark(0x2a, 0x2b, 0x30);
    const Case cases[] = {
        {"cargo", 12.5, Qt::AlignLeft, QRect(10, 5, 120, 26), 1, Qt::black, light},
        {"44.0%", 12.5, Qt::AlignRight, QRect(3, 7, 81, 25), 1, QColor(0x1d, 0x1d, 0x1f), light},
        {"2.83 GB", 11.5, Qt::AlignRight, QRect(0, 4, 93, 26), 2, Qt::white, dark},
        {"Jäger · fjord", 12.5, Qt::AlignHCenter, QRect(1, 2, 151, 27), 1, QColor(0x86, 0x86, 0x8b), dark},
        {"Jäger · fjord", 12.5, Qt::AlignHCenter, QRect(1, 2, 151, 27), 1.5, QColor(0x86, 0x86, 0x8b), dark},
        {"ÅÉÎ fjøgy", 24, Qt::AlignLeft, QRect(2, 3, 150, 40), 1, Qt::black, light},
        {"12345", 11.5, Qt::AlignLeft, QRect(7, 9, 60, 21), 2, QColor(0x20, 0x60, 0xd0), light},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " at " + std::to_string(c.ratio));
        ShapedTexts texts(Fonts::sans(c.size));
        const auto drawn = painted(c.ratio, c.ground, [&](QPainter& p) {
            p.setPen(c.pen);
            texts.draw(p, c.rect, c.align, c.text);
        });
        // Twice: the first draws the kept image, the second copies it; then
        // a whole pixel further, which copies the same image there.
        for (int round = 0; round < 2; ++round) {
            const auto kept = painted(c.ratio, c.ground, [&](QPainter& p) {
                p.setPen(c.pen);
                EXPECT_EQ(texts.drawOnGround(p, c.rect, c.align, c.text, c.ground), texts.width(c.text));
            });
            EXPECT_EQ(kept, drawn);
        }
        const auto moved = painted(c.ratio, c.ground, [&](QPainter& p) {
            p.translate(1, 2);
            p.setPen(c.pen);
            texts.drawOnGround(p, c.rect, c.align, c.text, c.ground);
        });
        const auto movedDrawn = painted(c.ratio, c.ground, [&](QPainter& p) {
            p.translate(1, 2);
            p.setPen(c.pen);
            texts.draw(p, c.rect, c.align, c.text);
        });
        EXPECT_EQ(moved, movedDrawn);
    }
}
