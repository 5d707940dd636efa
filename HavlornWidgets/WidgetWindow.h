// One desktop widget: a frameless tool window kept below the others, the
// widget's own size, painting the content of the latest entry. A press and a
// release within 4 px is a click and opens the widget's deep link through
// QDesktopServices; a longer travel drags the window, and `moved` reports
// where it was put down. A right click asks for the menu.
// Thread-safety: GUI thread.
#pragma once

#ifndef Q_MOC_RUN // moc cannot parse the standard library's C++20 headers
#include "HavlornWidgets/WidgetTiles.h"
#endif

#include <QPoint>
#include <QWidget>

#include <optional>

namespace havlorn {

class WidgetWindow : public QWidget {
    Q_OBJECT

  public:
    WidgetWindow(DesktopWidget widget, ClockSetting clock, QWidget* parent = nullptr);

    DesktopWidget widget() const { return widget_; }
    const WidgetContent& content() const { return content_; }
    // Repaints only when what it shows changes.
    void setEntry(const SnapshotEntry& entry);

  Q_SIGNALS:
    void moved(QPoint topLeft);
    void menuRequested(QPoint globalPosition);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    DesktopWidget widget_;
    ClockSetting clock_;
    WidgetContent content_;
    std::optional<QPoint> pressedAt_; // global position of the press
    QPoint startTopLeft_;
    bool dragging_ = false;
};

} // namespace havlorn
