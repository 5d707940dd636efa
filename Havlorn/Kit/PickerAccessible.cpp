/*
 * Replaces Qt's accessible interface for non-editable combo boxes with one whose children are the
 * list's items. The factory makes a PickerAccessible for the box and, through itemOf, a
 * PickerItems object owned by the box. That object registers one PickerItem per row on demand and
 * hands out the same interface each time, so pointers can be compared. It also listens for index
 * changes and sends the focus event for the new item. The items hold just the box and a row
 * number, and read everything else from the box when asked.
 */
#include "Havlorn/Kit/PickerAccessible.h"

#include "Havlorn/Kit/ReadOnlyAccessibleText.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QPointer>

#include <vector>

namespace havlorn::Kit {

namespace {

// Declared ahead because PickerAccessible calls it, while its body needs PickerItems, defined
// further down.
QAccessibleInterface* itemOf(QComboBox* box, int row);

// One item of a picker's list, whether the list is open or not.
class PickerItem final : public QAccessibleInterface {
  public:
    PickerItem(QComboBox* box, int row) : box_(box), row_(row) {}
    // An item stands for a position, not for a certain entry. If the box shrinks from 5 items to
    // 3, the items for rows 3 and 4 stay registered but turn invalid, and become valid again when
    // the box grows.
    bool isValid() const override { return box_ && row_ < box_->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return box_ ? box_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(box_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        return box_ && t == QAccessible::Name ? box_->itemText(row_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    // Where the item shows: on the closed picker, the picker itself.
    QRect rect() const override {
        if (!box_) return {};
        return {box_->mapToGlobal(QPoint(0, 0)), box_->size()};
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        // The box pointer clears itself when the box is destroyed, and a client may still hold
        // this interface then.
        if (!box_) {
            s.invalid = true;
            return s;
        }
        const bool current = row_ == box_->currentIndex();
        s.selectable = true;
        s.selected = current;
        s.focusable = true;
        // Matches the focus event sent by PickerItems: the current item counts as focused while
        // the box holds the keyboard focus.
        s.focused = current && box_->hasFocus();
        s.disabled = !box_->isEnabled();
        // A closed picker shows its current item only.
        s.invisible = !current && !(box_->view() && box_->view()->isVisible());
        return s;
    }

  private:
    QPointer<QComboBox> box_;
    int row_;
};

class PickerAccessible final : public QAccessibleWidget, public ReadOnlyAccessibleText {
  public:
    explicit PickerAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return box()->currentText();
        // The label names it, through its accessible name or its buddy.
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return box()->count(); }
    QAccessibleInterface* child(int index) const override {
        // Checked against the live count, since itemOf would register an item for a row past the
        // end.
        return index >= 0 && index < box()->count() ? itemOf(box(), index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Comparing pointers works because itemOf returns the registered interface of a row, not a
        // new one. The search registers the rows it passes that have none yet.
        for (int i = 0; i < box()->count(); ++i)
            if (itemOf(box(), i) == child) return i;
        return -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        const bool open = box()->view() && box()->view()->isVisible();
        s.expanded = open;
        s.collapsed = !open;
        return s;
    }
    QStringList actionNames() const override {
        return {QAccessibleActionInterface::showMenuAction(), QAccessibleActionInterface::pressAction()};
    }
    void doAction(const QString& action) override {
        if (action == QAccessibleActionInterface::showMenuAction() ||
            action == QAccessibleActionInterface::pressAction())
            box()->showPopup();
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The text interface comes from the second base class, which the inherited lookup does not
        // know of. The cast must name the exact type, as the caller gets a void pointer.
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // What Orca reads as a combo box's value: the current item.
    QString shownText() const override { return box()->currentText(); }

  private:
    // The constructor takes nothing but a QComboBox, so the static cast holds.
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
};

// The item interfaces of one picker, registered with Qt's cache and
// dropped with the picker. Also tells of each new current item.
class PickerItems final : public QObject {
  public:
    // Being a child of the box ties its lifetime to it; the object name is what itemOf finds it
    // by.
    explicit PickerItems(QComboBox* box) : QObject(box), box_(box) {
        setObjectName(QStringLiteral("havlornPickerItems"));
        connect(box, &QComboBox::currentIndexChanged, this, &PickerItems::announce);
    }
    ~PickerItems() override {
        // Qt's cache owns the registered interfaces, so they are removed by id and not deleted
        // directly.
        for (const QAccessible::Id id : ids_)
            QAccessible::deleteAccessibleInterface(id);
    }
    QAccessibleInterface* item(int row) {
        // Fills all rows up to the one asked for, so that an id's index in ids_ equals its row.
        // With one id stored, item(3) registers rows 1, 2 and 3. The list does not shrink when the
        // box does.
        if (row >= int(ids_.size())) {
            for (int i = int(ids_.size()); i <= row; ++i)
                ids_.push_back(QAccessible::registerAccessibleInterface(new PickerItem(box_, i)));
        }
        return QAccessible::accessibleInterface(ids_[std::size_t(row)]);
    }

  private:
    void announce(int row) {
        // A row of -1 means no current item. Without the focus check, a change made by code in
        // some other picker would pull the accessible focus there.
        if (row < 0 || !QAccessible::isActive() || !box_->hasFocus()) return;
        if (box_->view() && box_->view()->isVisible()) return; // the open list speaks for itself
        QAccessibleEvent focus(item(row), QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }

    QComboBox* box_;
    std::vector<QAccessible::Id> ids_;
};

QAccessibleInterface* itemOf(QComboBox* box, int row) {
    // PickerItems declares no Q_OBJECT and so shares QObject's meta-object: the name, not the
    // type, tells it from the box's other direct children.
    auto* items =
        box->findChild<PickerItems*>(QStringLiteral("havlornPickerItems"), Qt::FindDirectChildrenOnly);
    if (!items) items = new PickerItems(box);
    return items->item(row);
}

QAccessibleInterface* factory(const QString& className, QObject* object) {
    // Qt asks again with each base class name in turn, so subclasses of QComboBox arrive here too.
    // Null leaves the object to other factories or Qt's own interface.
    if (className != QLatin1String("QComboBox")) return nullptr;
    auto* box = qobject_cast<QComboBox*>(object);
    if (!box || box->isEditable()) return nullptr;
    // Known from the start, so a change before anything was read is told too.
    itemOf(box, 0);
    return new PickerAccessible(box);
}

} // namespace

void installPickerAccessibility() {
    // A static local is initialised once, so further calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

} // namespace havlorn::Kit
