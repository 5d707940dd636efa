// The application's fonts by text style or by size and weight: Geist and
// Geist Mono when the shipped files registered, else the system's faces at
// the same sizes and weights. A design point is one logical pixel, so a font of
// N points gets pointSizeF = N × 72 / logical DPI (13 pt text is 13 px).
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Typography.h"

#include <QFont>

namespace havlorn::Fonts {

// Registers the shipped fonts once per process (the first call) and says
// whether both "Geist-Regular" and "GeistMono-Regular" are available.
bool customFontsAvailable();

// The point size that draws `specPoints` logical pixels high.
qreal pointSizeF(qreal specPoints);

QFont sans(TextStyle style);
QFont sans(qreal points, QFont::Weight weight = QFont::Normal);
QFont mono(TextStyle style);
QFont mono(qreal points, QFont::Weight weight = QFont::Normal);
// Large figures, after the user's figure design (read at each call).
QFont figure(qreal points);
QFont figure(qreal points, FigureDesign design);
// The same font with digits of one width, so a figure that changes in place
// does not shift: Geist becomes its tabular derivative; Geist Mono and the
// system's faces (whose digits are already of one width) stay as they are.
QFont monospacedDigits(QFont font);
// The family a figure design draws in on this system: the shipped faces'
// names, the system's face for the rounded design (none is shipped).
QString figureFace(FigureDesign design);

} // namespace havlorn::Fonts
