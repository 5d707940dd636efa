/*
 * Animates pixmaps over a window with an overlay that manages its own life. `fly` converts the
 * source to window coordinates and creates the overlay, whose constructor builds one curve per
 * icon, enters itself in `overlays()` and starts a timer. Each tick repaints, and `paintEvent`
 * asks `frameAt` where every icon is. Positions come from the clock time since the start, so late
 * ticks skip frames and do not slow the flight. When its time is up the overlay leaves the list
 * and deletes itself, so a pointer from `fly` is good only until then.
 */
#include "Havlorn/Views/Storage/TrashFlight.h"

#include "Havlorn/Kit/Theme.h"

#include <QDateTime>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace havlorn {

namespace {

// An overlay is a child of its window and may be destroyed with it in mid-flight. Its QPointer
// then turns null: `flying` skips such entries, and the next flight to end removes them.
std::vector<QPointer<TrashFlight>>& overlays() {
    static std::vector<QPointer<TrashFlight>> list;
    return list;
}

// Linear between (key time, value) pairs; held before the first and after the last.
double keyframes(const std::vector<std::pair<double, double>>& keys, double t) {
    // Needs at least one pair, with key times in ascending order.
    if (t <= keys.front().first) return keys.front().second;
    for (std::size_t k = 1; k < keys.size(); ++k)
        if (t <= keys[k].first) {
            const auto& [t0, v0] = keys[k - 1];
            const auto& [t1, v1] = keys[k];
            // Two equal key times would divide by zero, so the later value is taken. For the
            // shrinking scale at t = 0.625, between (0.25, 1) and (1, 0.35), this gives 1 - 0.65 *
            // 0.5 = 0.675.
            return t1 > t0 ? v0 + (v1 - v0) * (t - t0) / (t1 - t0) : v1;
        }
    return keys.back().second;
}

} // namespace

TrashFlight::Path TrashFlight::pathOf(std::size_t index, std::size_t count, const QRectF& source,
                                      const QPointF& target) {
    // A single icon starts in the middle, which also avoids 0 / 0. Three icons over a source at x
    // = 0 and 340 wide start at 70, 170 and 270. A source narrower than two insets leaves no
    // spread, and all start at its left edge plus `inset`.
    const double t = count <= 1 ? 0.5 : double(index) / double(count - 1);
    Path p;
    // Qt's y grows downwards: "above" is a smaller y.
    p.start = QPointF(source.left() + inset + std::max(source.width() - 2 * inset, 0.0) * t,
                      source.bottom() - rise);
    p.low = QPointF(p.start.x(), p.start.y() + drop);
    // Halfway across and 60 px above the higher of the two ends, so the curve first rises: with
    // the low point at y = 300 and the target at 576, the control point lies at y = 240.
    p.control = QPointF((target.x() + p.start.x()) / 2, std::min(p.low.y(), target.y()) - arc);
    p.target = target;
    return p;
}

TrashFlight* TrashFlight::fly(const std::vector<QPixmap>& images, QWidget* anchor, const QRectF& source,
                              bool back) {
    if (images.empty() || !anchor || !Theme::instance().animationsEnabled()) return nullptr;
    QWidget* window = anchor->window();
    const QRectF inWindow(anchor->mapTo(window, source.topLeft().toPoint()), source.size());
    return new TrashFlight(images, window, inWindow, back);
}

std::vector<TrashFlight*> TrashFlight::flying() {
    std::vector<TrashFlight*> out;
    for (const auto& overlay : overlays())
        if (overlay) out.push_back(overlay.data());
    return out;
}

TrashFlight::TrashFlight(const std::vector<QPixmap>& images, QWidget* window, const QRectF& source, bool back)
    : QWidget(window), back_(back), startedMs_(QDateTime::currentMSecsSinceEpoch()) {
    setObjectName("trashFlight");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(window->rect());
    // Lets the overlay follow the window's size during the flight. The target and the curves are
    // worked out once, from the size at the start.
    window->installEventFilter(this);
    const QPointF target(window->width() - targetInset, window->height() - targetInset);
    for (std::size_t i = 0; i < images.size(); ++i) {
        Icon icon{images[i], pathOf(i, images.size(), source, target), {}};
        const Path& p = icon.path;
        if (back_) {
            // The same points in reverse order, so for both directions the start of the curve is
            // where the icon sets off and `frameAt` can measure from there.
            icon.curve.moveTo(p.target);
            icon.curve.quadTo(p.control, p.low);
            icon.curve.lineTo(p.start);
        } else {
            icon.curve.moveTo(p.start);
            icon.curve.lineTo(p.low);
            icon.curve.quadTo(p.control, p.target);
        }
        icons_.push_back(std::move(icon));
    }
    raise();
    show();
    overlays().push_back(this);
    tick_ = new QTimer(this);
    tick_->setInterval(16);
    connect(tick_, &QTimer::timeout, this, [this] {
        if (elapsed() >= lifetime(icons_.size())) {
            // Done before `deleteLater`, because the object lives on until the event loop deletes
            // it and `flying` would still report it.
            std::erase_if(overlays(), [this](const QPointer<TrashFlight>& o) { return !o || o == this; });
            hide();
            deleteLater();
            return;
        }
        update();
    });
    tick_->start();
}

void TrashFlight::holdAt(double seconds) {
    // With a held time and no ticks the overlay no longer expires: it stays until it or its window
    // is destroyed.
    held_ = seconds;
    tick_->stop();
    update();
}

double TrashFlight::elapsed() const {
    if (held_) return *held_;
    return double(QDateTime::currentMSecsSinceEpoch() - startedMs_) / 1000.0;
}

TrashFlight::Frame TrashFlight::frameAt(std::size_t index, double seconds) const {
    const Icon& icon = icons_.at(index);
    // Each icon's own time from 0 to 1, held at both ends. Icon 2 at 0.57 s is at (0.57 - 0.12) /
    // 0.9 = 0.5, which eases to 0.25 of the way towards the Trash, or 0.75 on the way back.
    const double local = std::clamp((seconds - double(index) * stagger) / duration, 0.0, 1.0);
    // Paced along the path: ease in towards the Trash, ease out of it.
    const double eased = back_ ? 1 - (1 - local) * (1 - local) : local * local;
    Frame f;
    // A painter path's percentage is not linear in length along a curve, so the distance is
    // converted first; otherwise the speed would not follow the easing.
    f.centre = icon.curve.pointAtPercent(icon.curve.percentAtLength(eased * icon.curve.length()));
    f.scale = back_ ? keyframes({{0, 0.35}, {0.25, 1}, {1, 1}}, local)
                    : keyframes({{0, 1}, {0.25, 1}, {1, 0.35}}, local);
    // Scale and opacity follow the icon's time, not its eased distance. Opacity is 0 at both ends,
    // so an icon that is still waiting or has landed is not drawn.
    f.opacity = back_ ? keyframes({{0, 0}, {0.1, 1}, {0.85, 1}, {1, 0}}, local)
                      : keyframes({{0, 0}, {0.08, 1}, {0.9, 1}, {1, 0}}, local);
    return f;
}

void TrashFlight::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    const double now = elapsed();
    for (std::size_t i = 0; i < icons_.size(); ++i) {
        const Frame f = frameAt(i, now);
        if (f.opacity <= 0) continue;
        const double side = iconSize * f.scale;
        const QRectF box(f.centre.x() - side / 2, f.centre.y() - side / 2, side, side);
        // A soft shadow 2 px below, at a quarter's strength.
        p.setOpacity(f.opacity * 0.25);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(box.translated(0, 2).adjusted(1, 1, -1, -1), 4 * f.scale, 4 * f.scale);
        p.setOpacity(f.opacity);
        p.drawPixmap(box, icons_[i].image, QRectF(icons_[i].image.rect()));
    }
}

bool TrashFlight::eventFilter(QObject* watched, QEvent* event) {
    // Only watches: the base class's answer is passed on, so the window still handles its own
    // resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

} // namespace havlorn
