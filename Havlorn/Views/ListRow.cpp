#include "Havlorn/Views/ListRow.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"

#include <QCursor>
#include <QHoverEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace havlorn {

namespace {
// Where the pointer last moved over any row, in global coordinates.
QPointF lastMove(-1e9, -1e9);
} // namespace

// Hover events reach the row over its children too.
ListRow::ListRow(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_Hover); }

std::optional<std::size_t> ListRow::rowAfterKey(int key, std::size_t at, std::size_t count) {
    if (count == 0) return std::nullopt;
    switch (key) {
    case Qt::Key_Up:
        return at == 0 ? 0 : std::min(at, count) - 1;
    case Qt::Key_Down:
        return std::min(at + 1, count - 1);
    case Qt::Key_Home:
        return 0;
    case Qt::Key_End:
        return count - 1;
    default:
        return std::nullopt;
    }
}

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

void ListRow::setHovering(bool on) {
    if (hovering_ == on) return;
    hovering_ = on;
    hoverChanged();
}

void ListRow::enterEvent(QEnterEvent* event) {
    // Qt also sends an enter when the row moves under a still pointer.
    const bool moved = event->globalPosition() != lastMove;
    lastMove = event->globalPosition();
    if (moved) setHovering(true);
}

void ListRow::leaveEvent(QEvent*) { setHovering(false); }

bool ListRow::event(QEvent* event) {
    if (event->type() == QEvent::HoverMove) {
        const auto* hover = static_cast<QHoverEvent*>(event);
        if (hover->globalPosition() != lastMove) {
            lastMove = hover->globalPosition();
            if (underMouse()) setHovering(true);
        }
    }
    return QWidget::event(event);
}

void ListRow::execMenu(QMenu& menu, const QPoint& globalPos) {
    QPointer<ListRow> self(this);
    menu.exec(globalPos);
    if (!self) return;
    const QPoint pointer = QCursor::pos();
    if (!rect().contains(mapFromGlobal(pointer))) setHovering(false);
}

void ListRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) activated();
    event->accept();
}

} // namespace havlorn
