// Pixel checks for rendered widgets and symbols: how much of an image is drawn
// and how much differs from its background. No goldens: fonts and Qt patch
// releases move pixels; these catch blank, solid and zero-size renders.
#pragma once

#include <QImage>
#include <QLayout>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

namespace havlorn::test {

// The share of pixels whose alpha is above zero.
inline double drawnShare(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    qint64 drawn = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) > 0) ++drawn;
    const qint64 all = qint64(argb.width()) * argb.height();
    return all ? double(drawn) / double(all) : 0.0;
}

// The share of pixels that differ from the top-left one.
inline double differingShare(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_ARGB32);
    if (rgb.isNull()) return 0;
    const QRgb background = rgb.pixel(0, 0);
    qint64 differ = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if (rgb.pixel(x, y) != background) ++differ;
    return double(differ) / double(qint64(rgb.width()) * rgb.height());
}

// The largest difference of one channel of one pixel between two images of
// one size.
inline int largestStep(const QImage& a, const QImage& b) {
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb pa = a.pixel(x, y), pb = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(pa) - qRed(pb)), std::abs(qGreen(pa) - qGreen(pb)),
                             std::abs(qBlue(pa) - qBlue(pb)), std::abs(qAlpha(pa) - qAlpha(pb))});
        }
    return most;
}

// The widget laid out at `size` and painted into an image at ratio 1.
inline QImage render(QWidget& widget, QSize size) {
    widget.resize(size);
    if (widget.layout()) widget.layout()->activate();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace havlorn::test
