/*
 * Works out the focus ring's colour, decides when the ring shows and draws it. For addFocusRing an
 * overlay child watches its widget's focus and size, and at each change asks showsFocusRing,
 * places itself and shows or hides. focusByKey gives the focus with a keyboard reason, so that the
 * same test lets the ring show.
 */
#include "Havlorn/Kit/FocusRing.h"

#include "Havlorn/Kit/CardGround.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

#include <vector>

namespace havlorn::Kit {

namespace {

Rgba toRgba(const QColor& c) {
    return Rgba{std::uint8_t(c.red()), std::uint8_t(c.green()), std::uint8_t(c.blue()), c.alphaF()};
}

QColor ringOf(Appearance a) {
    std::vector<Rgba> grounds;
    for (const QColor& ground : textGrounds(a))
        grounds.push_back(toRgba(ground));
    // Relies on the accent having a fixed colour in both appearances, as the result is
    // dereferenced unchecked.
    const QColor accent = toQColor(*fixedColor(ColorRole::accent, a));
    return toQColor(readableOn(toRgba(accent), grounds, focusRingContrast));
}

// Lies over its widget, children included, while the widget shows its ring.
class RingOverlay final : public QWidget {
  public:
    RingOverlay(QWidget* widget, qreal radius, std::function<QRect()> area)
        : QWidget(widget), widget_(widget), radius_(radius), area_(std::move(area)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hideFromAccessibility(this);
        hide();
        widget->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_) {
            switch (event->type()) {
            case QEvent::FocusIn:
            case QEvent::FocusOut:
            case QEvent::Resize:
                follow();
                break;
            default:
                break;
            }
        }
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintFocusRing(p, QRectF(rect()), radius_, widget_->palette());
    }

  private:
    void follow() {
        const bool shown = showsFocusRing(widget_);
        if (shown) {
            // The area is asked for anew each time, as it may depend on the widget's size, and is
            // cut to what the widget covers.
            setGeometry(area_ ? area_().intersected(widget_->rect()) : widget_->rect());
            // Children added after the overlay would otherwise lie above the ring.
            raise();
        }
        setVisible(shown);
    }

    // Also the overlay's parent, which deletes it, so a plain pointer is enough.
    QWidget* widget_;
    qreal radius_;
    std::function<QRect()> area_;
};

} // namespace

QColor focusRingColor(const QPalette& palette) {
    // Both colours are worked out once, at the first call; after that the palette only picks
    // between them.
    static const QColor light = ringOf(Appearance::light), dark = ringOf(Appearance::dark);
    return appearanceOf(palette) == Appearance::dark ? dark : light;
}

bool showsFocusRing(const QWidget* widget) {
    return widget && widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void paintFocusRing(QPainter& p, const QRectF& rect, qreal radius, const QPalette& palette) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(focusRingColor(palette), focusRingWidth));
    p.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the path moves in by half the width. With 2 px, a rect from
    // 0 to 100 is traced from 1 to 99 and the line stays inside it.
    const qreal half = focusRingWidth / 2;
    p.drawRoundedRect(rect.adjusted(half, half, -half, -half), radius, radius);
    p.restore();
}

void addFocusRing(QWidget* widget, qreal radius, std::function<QRect()> area) {
    new RingOverlay(widget, radius, std::move(area));
}

void focusByKey(QObject* context, std::function<QWidget*()> target) {
    const auto tryNow = [](const std::function<QWidget*()>& find) {
        QWidget* at = find();
        if (!at || !at->isVisible()) return false;
        at->setFocus(Qt::ShortcutFocusReason);
        return true;
    };
    // `target` may run twice: now and, if that finds nothing visible, once from the event queue.
    // The second result is dropped, so there is no third look.
    if (tryNow(target)) return;
    QMetaObject::invokeMethod(
        context, [tryNow, target = std::move(target)] { tryNow(target); }, Qt::QueuedConnection);
}

} // namespace havlorn::Kit
