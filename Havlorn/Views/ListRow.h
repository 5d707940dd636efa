// The behaviour the popover's and the pages' list rows share: pointer
// tracking for the hover-only tiles, a left click released inside the row,
// the selection fill, and an optional named action assistive technology can
// invoke on the row itself (its children stay reachable).
// Thread-safety: GUI thread.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace havlorn {

class ListRow : public QWidget {
  public:
    explicit ListRow(QWidget* parent = nullptr);

    // The action's name (e.g. "Kill") and what it does; set once, in the
    // constructor, before anything asks for the row's accessible interface.
    void setAccessibleAction(QString name, std::function<void()> run);
    const QString& accessibleActionName() const { return actionName_; }
    void runAccessibleAction() const;

  protected:
    bool hovering() const { return hovering_; }
    // After the pointer entered or left.
    virtual void hoverChanged() {}
    // A left click released inside the row.
    virtual void activated() {}
    // The rounded accent fill of a selected row; call from paintEvent.
    void paintSelection(bool selected);

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    bool hovering_ = false;
    QString actionName_;
    std::function<void()> action_;
};

} // namespace havlorn
