// The launch-agent list, painted: one delegate draws each row (the label
// with its badges, the program, the state, and the row's Disable or
// Re-enable button with the magnifying glass that shows the file, or
// Havlorn's own note) so a rescan of a hundred agents costs a model update,
// not a hundred widget trees. The buttons are hit-tested here; Return on the
// current row toggles it and the context menu offers both actions from the
// keyboard.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Settings/LaunchAgentList.h"

#include <QListView>
#include <QStyledItemDelegate>

#include <functional>

namespace havlorn {

class LaunchAgentRows : public QListView {
  public:
    enum class Button { toggle, reveal };
    static constexpr int rowHeight = 60;

    explicit LaunchAgentRows(LaunchAgentListModel& model, QWidget* parent = nullptr);

    // A button's rectangle in viewport coordinates; empty when the row has none.
    QRect buttonRect(int row, Button which) const;
    // The tooltip at a viewport point: "Show in File Manager" over the
    // magnifying glass, else the row's file.
    QString toolTipAt(const QPoint& at) const;

    std::function<void(int row)> toggled;
    std::function<void(int row)> revealed;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    class Delegate;
    friend class Delegate;
    struct Hit {
        int row = -1;
        Button button = Button::toggle;
        bool operator==(const Hit&) const = default;
    };
    // The two buttons of a row rectangle, right to left.
    QRect buttonIn(const QRect& row, Button which, LaunchAgentListModel::Action action) const;
    QSize buttonSize(const QString& title) const;
    Hit hitAt(const QPoint& at) const;
    void trigger(int row, Button which);
    void setHover(const Hit& hit);

    LaunchAgentListModel& model_;
    Hit hover_;
    Hit pressed_;
};

} // namespace havlorn
