/*
 * Shows one widget's content and turns mouse input into either a drag or a click. setEntry
 * converts an entry to content and schedules a repaint, in which paintEvent hands that content to
 * WidgetPainter. A press stores the pointer and window positions, moves measure travel from them,
 * and the release decides between reporting a new place and opening the link.
 */
#include "HavlornWidgets/WidgetWindow.h"

#include "HavlornWidgets/WidgetPainter.h"

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

namespace havlorn {

namespace {

// Compared with |dx| + |dy|: a travel of (2, 2) is still a click, (3, 2) is a drag.
constexpr int clickSlop = 4;

} // namespace

WidgetWindow::WidgetWindow(DesktopWidget widget, ClockSetting clock, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint), widget_(widget),
      clock_(std::move(clock)), content_(NotRunning{false}) {
    setObjectName(
        QString::fromUtf8(info(widget).name.data(), static_cast<qsizetype>(info(widget).name.size())));
    setWindowTitle(QString::fromUtf8(info(widget).displayName.data(),
                                     static_cast<qsizetype>(info(widget).displayName.size())));
    setFixedSize(info(widget).width, info(widget).height);
    // Qt no longer clears the background first, so the painter has to cover the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
    // Needed here too, since setEntry returns early when the first entry gives this same card.
    setAccessibleName(QString::fromStdString(spokenText(content_)));
}

void WidgetWindow::setEntry(const SnapshotEntry& entry) {
    auto next = widgetContent(widget_, entry, clock_);
    if (next == content_) return;
    content_ = std::move(next);
    // Painted figures: a screen reader reads them from the window's name.
    setAccessibleName(QString::fromStdString(spokenText(content_)));
    update();
}

void WidgetWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    WidgetPainter::paint(painter, rect(), content_, palette());
}

void WidgetWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressedAt_ = event->globalPosition().toPoint();
    startTopLeft_ = pos();
    dragging_ = false;
}

void WidgetWindow::mouseMoveEvent(QMouseEvent* event) {
    if (!pressedAt_ || !(event->buttons() & Qt::LeftButton)) return;
    const QPoint travel = event->globalPosition().toPoint() - *pressedAt_;
    // Once a drag has begun, short travels count too, so the window can be brought back close to
    // its start.
    if (!dragging_ && travel.manhattanLength() <= clickSlop) return;
    dragging_ = true;
    move(startTopLeft_ + travel);
}

void WidgetWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressedAt_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const QPoint travel = event->globalPosition().toPoint() - *pressedAt_;
    pressedAt_.reset();
    // The travel is tested again because a quick drag may end with no move event seen; dragging_
    // keeps a drag that returned to its start from opening the link.
    if (dragging_ || travel.manhattanLength() > clickSlop) {
        dragging_ = false;
        // Where the pointer left it: the window system may report the move later.
        const QPoint topLeft = startTopLeft_ + travel;
        move(topLeft);
        Q_EMIT moved(topLeft);
        return;
    }
    QDesktopServices::openUrl(QUrl(QString::fromStdString(deepLink(info(widget_).tab))));
}

void WidgetWindow::contextMenuEvent(QContextMenuEvent* event) { Q_EMIT menuRequested(event->globalPos()); }

} // namespace havlorn
