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
} // namespace havlorn::Kit
