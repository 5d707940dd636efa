// One treemap tile's rounded shape: its fill, stripes and outline.
// Qt's rasterizer spends more on a rounded path than on the tile's pixels,
// so the fill and stripes are painted as one rectangle and the outline's
// straight runs as thin rectangles; the four corners are then rounded here,
// pixel by pixel, over what lay beneath them. Where that cannot be done (a
// device that is not an image, a rotated painter, a tile too small for four
// corners) the shape is painted as a path.
// Thread-safety: any thread, one painter at a time.
#pragma once

#include <QBrush>
#include <QColor>
#include <QRect>
#include <QRectF>

class QPainter;

namespace havlorn {

struct RoundedTile {
    QRectF rect;
    double radius = 0;
    QBrush fill;
    // Laid over the fill, clipped to the shape, its pattern starting at the
    // tile's corner; none when the brush has no style.
    QBrush stripes;
    // Centred on the shape's edge.
    QColor outline;
    double outlineWidth = 0;
};

// At the painter's opacity, over what the painter's device holds.
void paintRoundedTile(QPainter& painter, const RoundedTile& tile);

// The same through Qt's paths: the look the fast painter keeps.
void paintRoundedTileAsPaths(QPainter& painter, const RoundedTile& tile);

// The soft shadow under a lifted tile whose rectangle is `tile`: six rings
// of black, each a point wider and rounder, dropped 2 points; painted
// within `area` (whole points, the painter's coordinates) and nowhere else.
void paintTileShadow(QPainter& painter, const QRectF& tile, const QRect& area);

} // namespace havlorn
