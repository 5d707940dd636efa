// The opaque colour a card's middle shows: its fill over the window colour,
// blended as the card's own fill is. Widgets that stand inside a card and
// paint every pixel of their own (charts, the per-core bars) fill with it,
// so their repaints leave the card alone. Defined beside the card's painting.
// Thread-safety: GUI thread.
#pragma once

#include <QColor>

class QWidget;

namespace havlorn::Kit {
QColor cardGround(const QWidget* colours);
// The opaque colour `fill` makes laid over the opaque `ground`, the same
// pixel a painter gives: a fill of it replaces a blend.
QColor solidOver(const QColor& fill, const QColor& ground);
} // namespace havlorn::Kit
