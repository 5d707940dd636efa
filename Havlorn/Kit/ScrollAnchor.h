// Keeps what the reader looks at in place while blocks above it change
// height: a scrolled page whose upper cards grow or shrink as readings arrive
// would otherwise slide under a reader who scrolled down. Each scroll notes
// the first of `page`'s child widgets still on screen and where it sits in
// the viewport; each new layout scrolls so that block sits there again. At
// the very top nothing is anchored: the page stays at its top.
// Header only, like the other small kit helpers.
// Thread-safety: GUI thread.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <climits>

namespace havlorn {

class ScrollAnchor : public QObject {
  public:
    // `page` lies inside `area`'s widget; its direct child widgets are the blocks.
    ScrollAnchor(QScrollArea* area, QWidget* page);

    // The nearest scroll area holding `w`, or nullptr.
    static QScrollArea* areaOf(const QWidget* w);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void note();
    void restore();

    QPointer<QScrollArea> area_;
    QPointer<QWidget> page_;
    QPointer<QWidget> anchor_;
    // Compared only: it hears events while the area is being torn down.
    const QObject* content_ = nullptr;
    int offset_ = 0;
    bool restoring_ = false;
};

inline ScrollAnchor::ScrollAnchor(QScrollArea* area, QWidget* page)
    : QObject(page), area_(area), page_(page) {
    QScrollBar* bar = area_->verticalScrollBar();
    // A new height means a new range; the clamp of a shrinking range happens
    // inside this, so it never passes for a scroll of the reader's.
    connect(bar, &QScrollBar::rangeChanged, this, [this] { restore(); });
    connect(bar, &QScrollBar::valueChanged, this, [this] {
        if (!restoring_) note();
    });
    // Blocks can move with the total height unchanged (one grows, one shrinks).
    content_ = area_->widget();
    if (area_->widget()) area_->widget()->installEventFilter(this);
    note();
}

inline QScrollArea* ScrollAnchor::areaOf(const QWidget* w) {
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p)) return area;
    return nullptr;
}

inline void ScrollAnchor::note() {
    anchor_ = nullptr;
    if (!area_ || !page_ || !area_->widget()) return;
    const int top = area_->verticalScrollBar()->value();
    if (top <= 0) return;
    int best = INT_MAX;
    for (QObject* child : page_->children()) {
        auto* block = qobject_cast<QWidget*>(child);
        if (!block || block->isHidden() || block->isWindow()) continue;
        const int y = block->mapTo(area_->widget(), QPoint(0, 0)).y();
        // The first block whose lower edge is still below the viewport's top.
        if (y + block->height() > top && y < best) {
            best = y;
            anchor_ = block;
        }
    }
    if (anchor_) offset_ = best - top;
}

inline void ScrollAnchor::restore() {
    if (!area_ || !anchor_ || !area_->widget()) return;
    restoring_ = true;
    area_->verticalScrollBar()->setValue(anchor_->mapTo(area_->widget(), QPoint(0, 0)).y() - offset_);
    restoring_ = false;
}

inline bool ScrollAnchor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && event->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, [this] { restore(); });
    return QObject::eventFilter(watched, event);
}

} // namespace havlorn
