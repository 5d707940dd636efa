#include "Havlorn/Views/ListRow.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"

#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>

namespace havlorn {

namespace {

// The row's own interface: a container whose action list gains the row's
// named action next to the widget's standard ones.
class ListRowAccessible : public QAccessibleWidget {
  public:
    explicit ListRowAccessible(ListRow* row) : QAccessibleWidget(row, QAccessible::Grouping) {}

    QStringList actionNames() const override {
        auto names = QAccessibleWidget::actionNames();
        names << row()->accessibleActionName();
        return names;
    }
    QString localizedActionName(const QString& name) const override {
        return name == row()->accessibleActionName() ? name : QAccessibleWidget::localizedActionName(name);
    }
    QString localizedActionDescription(const QString& name) const override {
        return name == row()->accessibleActionName() ? name
                                                     : QAccessibleWidget::localizedActionDescription(name);
    }
    void doAction(const QString& name) override {
        if (name == row()->accessibleActionName())
            row()->runAccessibleAction();
        else
            QAccessibleWidget::doAction(name);
    }

  private:
    ListRow* row() const { return static_cast<ListRow*>(widget()); }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    // The rows carry no meta-object of their own, so the class name says nothing.
    auto* row = dynamic_cast<ListRow*>(object);
    if (row && !row->accessibleActionName().isEmpty()) return new ListRowAccessible(row);
    return nullptr;
}

void installFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

} // namespace

ListRow::ListRow(QWidget* parent) : QWidget(parent) {}

void ListRow::setAccessibleAction(QString name, std::function<void()> run) {
    installFactory();
    actionName_ = std::move(name);
    action_ = std::move(run);
}

void ListRow::runAccessibleAction() const {
    if (action_) action_();
}

void ListRow::paintSelection(bool selected) {
    if (!selected) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Kit::paintRounded(p, QRectF(rect()), 8, Kit::resolve(ColorRef(ColorRole::accent, 0.15), this));
}

void ListRow::enterEvent(QEnterEvent*) {
    hovering_ = true;
    hoverChanged();
}

void ListRow::leaveEvent(QEvent*) {
    hovering_ = false;
    hoverChanged();
}

void ListRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) activated();
    event->accept();
}

} // namespace havlorn
