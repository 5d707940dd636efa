// Draws a widget's content (figure tile, overview cells or the not-running
// card) in the system font on the window background with a 1-px stroke. The
// large values shrink to fit one line (to half size in a tile, 0.6 in an
// overview cell) before they are cut; a tile's detail wraps to two lines, an
// overview cell's stays on one. The widget program's windows and the
// screenshot tool both draw through here.
// Thread-safety: GUI thread (fonts, symbols).
#pragma once

#include "HavlornWidgets/WidgetTiles.h"

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QRect>

class QPainter;

namespace havlorn::WidgetPainter {

// sRGB 139/123/255: the symbols.
QColor accent();
// sRGB 232/116/61: the tint of ghosts and a plan at 90 % or more.
QColor warning();

void paint(QPainter& painter, const QRect& rect, const WidgetContent& content, const QPalette& palette);
// The whole widget at its own size, as the screenshot tool saves it.
QImage render(DesktopWidget widget, const WidgetContent& content, const QPalette& palette,
              qreal devicePixelRatio = 1.0);

} // namespace havlorn::WidgetPainter
