// Icons flying between where items are listed and the Trash, as decoration
// when big files go to the Trash or come back. There is no Dock to aim at,
// and Wayland allows no overlay over other windows, so the flight is a
// click-through overlay over the top-level window, aimed at a point 24 px
// in from its bottom-right corner. Each icon leaves from a spread across the
// source rectangle, drops 40 px, then curves to the target while shrinking
// and fading (the other way round for `back`); icons start 0.06 s apart,
// each flies 0.9 s, and the overlay goes 0.2 s after the last lands.
// Nothing shows while the desktop's animations are off.
// Thread-safety: GUI thread.
#pragma once

#include <QPainterPath>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <optional>
#include <vector>

class QTimer;

namespace havlorn {

class TrashFlight : public QWidget {
  public:
    static constexpr double iconSize = 40;
    static constexpr double inset = 70;
    static constexpr double rise = 10;
    static constexpr double drop = 40;
    static constexpr double arc = 60;
    static constexpr double targetInset = 24;
    static constexpr double duration = 0.9;
    static constexpr double stagger = 0.06;
    static constexpr double linger = 0.2;

    // `source` in `anchor`'s coordinates; the overlay covers anchor's window.
    // Null when nothing flies (no images, no anchor, animations off).
    static TrashFlight* fly(const std::vector<QPixmap>& images, QWidget* anchor, const QRectF& source,
                            bool back = false);
    // The overlays flying now.
    static std::vector<TrashFlight*> flying();

    // One icon's path in the overlay's coordinates, for `back` false.
    struct Path {
        QPointF start, low, control, target;
    };
    static Path pathOf(std::size_t index, std::size_t count, const QRectF& source, const QPointF& target);
    // Seconds from the start until the overlay goes.
    static double lifetime(std::size_t count) { return double(count) * stagger + duration + linger; }

    std::size_t iconCount() const { return icons_.size(); }
    // Where icon `index` is drawn at `seconds` after the start, its scale and opacity.
    struct Frame {
        QPointF centre;
        double scale = 1;
        double opacity = 0;
    };
    Frame frameAt(std::size_t index, double seconds) const;
    // Stays on the frame `seconds` after the start, for a picture.
    void holdAt(double seconds);

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    TrashFlight(const std::vector<QPixmap>& images, QWidget* window, const QRectF& source, bool back);
    double elapsed() const;

    struct Icon {
        QPixmap image;
        Path path;
        QPainterPath curve;
    };
    std::vector<Icon> icons_;
    bool back_;
    qint64 startedMs_;
    std::optional<double> held_;
    QTimer* tick_;
};

} // namespace havlorn
