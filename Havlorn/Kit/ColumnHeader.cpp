/*
 * Paints a horizontal table header by hand: each title as inset text with no section background,
 * then one line along the bottom, both in colours looked up at paint time.
 */
#include "Havlorn/Kit/ColumnHeader.h"

#include "Havlorn/Kit/Colors.h"

#include <QPainter>

namespace havlorn::Kit {

ColumnHeader::ColumnHeader(QWidget* parent, int cellInset, int edgeInset)
    : QHeaderView(Qt::Horizontal, parent), cellInset_(cellInset), edgeInset_(edgeInset) {
    viewport()->setAutoFillBackground(false);
}

void ColumnHeader::paintSection(QPainter* p, const QRect& rect, int section) const {
    QRect r = rect.adjusted(cellInset_, 0, -cellInset_, 0);
    // With insets 8 and 12 the first title starts 20 in.
    if (section == 0) r.setLeft(r.left() + edgeInset_);
    if (section == count() - 1) r.setRight(r.right() - edgeInset_);
    p->save();
    p->setFont(font());
    p->setPen(color(ColorRole::secondary, this));
    p->drawText(r, model()->headerData(section, orientation(), Qt::TextAlignmentRole).toInt(),
                model()->headerData(section, orientation(), Qt::DisplayRole).toString());
    p->restore();
}

void ColumnHeader::paintEvent(QPaintEvent* event) {
    // The base paints first, or its sections could cover the divider.
    QHeaderView::paintEvent(event);
    QPainter p(viewport());
    p.fillRect(QRect(0, height() - 1, width(), 1), color(ColorRole::cardStroke, this));
}

} // namespace havlorn::Kit
