// The opaque colour a card's middle shows: its fill over the window colour,
// blended as the card's own fill is. Widgets that stand inside a card and
// paint every pixel of their own (charts, the per-core bars) fill with it,
// so their repaints leave the card alone. Defined beside the card's painting.
// Thread-safety: GUI thread.
#pragma once

#include <QColor>
#include <QRect>
#include <QString>

#include <functional>

class QPainter;
class QWidget;

namespace havlorn::Kit {
QColor cardGround(const QWidget* colours);
// The opaque colour `fill` makes laid over the opaque `ground`, the same
// pixel a painter gives: a fill of it replaces a blend.
QColor solidOver(const QColor& fill, const QColor& ground);
// A small drawing over the opaque `ground` in `rect`: `draw` paints it once
// (from 0,0, in the painter's units) into an image kept under `key`, the
// rect's size, the painter's scale and the ground; later calls copy it.
// Returns false, drawing nothing, where the rect would not land on whole
// device pixels.
bool paintKept(QPainter& p, const QRect& rect, const QColor& ground, const QString& key,
               const std::function<void(QPainter&)>& draw);
} // namespace havlorn::Kit
