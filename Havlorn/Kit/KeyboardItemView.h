// An item view (a table, a list) as one stop on the keyboard's way through a
// window: the arrow keys walk its items, and Tab, Shift+Tab and Ctrl+Tab
// (with or without Shift, as other toolkits let a key-hungry control be left)
// go on to the next control instead of from cell to cell. Coming in, it says
// its current item (the first while none is current yet), so a screen reader
// speaks where the arrows start, not only "table". A view that paints whole
// rows itself rings its current row while it has the keyboard's focus.
// Thread-safety: GUI thread.
#pragma once

#include <QModelIndex>
#include <QPoint>

#include <optional>

class QAbstractItemView;
class QKeyEvent;
class QPainter;
class QStyleOptionViewItem;

namespace havlorn::Kit {

// `view` takes the focus (StrongFocus) and walks as above; its current row
// is repainted whole as it moves, for `paintRowFocusRing`.
void makeKeyboardItemView(QAbstractItemView* view);

// The accessible focus on the view's current item, when the view has the focus.
void announceCurrentItem(QAbstractItemView* view);

// Where the current item's menu opens (global) when `key` asks for a menu
// (the menu key, Shift+F10); none for any other key or no current item.
std::optional<QPoint> menuKeyPoint(const QAbstractItemView* view, const QKeyEvent* key);

// Whether the view shows its ring round `index`'s row: it has the keyboard's
// focus and the row is the current one.
bool showsRowFocus(const QAbstractItemView* view, const QModelIndex& index);

// For a delegate painting cell `option.rect` of `index`: the ring round the
// whole row (the viewport's width), clipped to this cell, when it shows.
void paintRowFocusRing(QPainter& p, const QAbstractItemView* view, const QStyleOptionViewItem& option,
                       const QModelIndex& index, qreal radius = 6);

} // namespace havlorn::Kit
