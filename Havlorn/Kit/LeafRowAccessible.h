// What assistive technology reads of a row that has no widget of its own (a
// list's stand-in row, a painted row or tile): a leaf read from its owner
// widget each time it is asked. It has no object and no children, sits in
// the owner's window and answers to the owner's interface as its parent; a
// subclass gives its validity, role, name, rectangle, state and actions.
// Thread-safety: GUI thread.
#pragma once

#include <QAccessible>
#include <QPointer>
#include <QWidget>

namespace havlorn {

class LeafRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QVector<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation) const override {
        return {};
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    void setText(QAccessible::Text, const QString&) override {}
    void* interface_cast(QAccessible::InterfaceType type) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  protected:
    explicit LeafRowAccessible(QWidget* owner) : owner_(owner) {}
    // Null once the owner is gone.
    QWidget* owner() const { return owner_.data(); }

  private:
    QPointer<QWidget> owner_;
};

} // namespace havlorn
