// The behaviour the popover's and the pages' list rows share: pointer
// tracking for the hover-only tiles, a left click released inside the row,
// the selection fill, and, for assistive technology, the row as one element
// with the actions it offers (its shown buttons stay reachable inside it).
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Kit/CombinedAccessible.h"

#include <QWidget>

#include <cstddef>
#include <optional>
#include <vector>

class QMenu;

namespace havlorn {

class ListRow : public QWidget {
  public:
    explicit ListRow(QWidget* parent = nullptr);

    // The row a key moves to from row `at` of `count`: Up, Down, Home or End;
    // none for another key.
    static std::optional<std::size_t> rowAfterKey(int key, std::size_t at, std::size_t count);

    // Makes the row one element (named by its accessible name, else its
    // texts) offering these actions ("Kill"; one named
    // QAccessibleActionInterface::pressAction() is its default). Call in the
    // constructor, before anything asks for the row's accessible interface.
    void setAccessibleActions(std::vector<Kit::AccessibleAction> actions);

  protected:
    // The pointer moved onto the row. A row that comes under a pointer that
    // stands still (the row above it went) waits for the pointer to move, so
    // a second click meant for the row that went does not land on its tiles.
    bool hovering() const { return hovering_; }
    // After the pointer entered or left.
    virtual void hoverChanged() {}
    // Shows the row's menu; afterwards the row is hovered only if the pointer
    // is on it still (the menu kept the leave from it).
    void execMenu(QMenu& menu, const QPoint& globalPos);
    // A left click released inside the row.
    virtual void activated() {}
    // The rounded accent fill of a selected row; call from paintEvent.
    void paintSelection(bool selected);

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void setHovering(bool on);

    bool hovering_ = false;
};

} // namespace havlorn
