#include "Havlorn/Views/ListRow.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"

#include <QMouseEvent>
#include <QPainter>

namespace havlorn {

ListRow::ListRow(QWidget* parent) : QWidget(parent) {}

void ListRow::setAccessibleActions(std::vector<Kit::AccessibleAction> actions) {
    Kit::combineAccessibleTexts(this);
    // A group, as the list's stand-in for a row without a widget: its tiles come and go with the pointer.
    Kit::setAccessibleRole(this, QAccessible::Grouping);
    Kit::setAccessibleActions(this, std::move(actions));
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
