// Draws a symbol of the SymbolTable: the SVG is rendered into an alpha mask
// and filled with the role's colour, so one drawing works in both themes and
// on tinted chips (the app icon keeps its own colours). SymbolView is the
// widget form for layouts. Pixmaps are cached per name, size, colour and ratio.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/ColorRole.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <string>
#include <string_view>

class QAbstractButton;
class QLabel;
class QPainter;

namespace havlorn {

namespace SymbolIcon {
// The symbol as an ARGB image `pixels` square, alpha from the drawing,
// colour `tint` (ignored for untinted entries). Unknown names draw the fallback.
QImage image(std::string_view symbol, int pixels, const QColor& tint);
// A logical `size` at `devicePixelRatio`, cached.
QPixmap pixmap(std::string_view symbol, int size, const QColor& tint, qreal devicePixelRatio);
// Centred in `rect`, as large as its shorter side.
void paint(QPainter& painter, const QRectF& rect, std::string_view symbol, const QColor& tint);
// The square side a symbol takes beside text of `points` (a glyph's box is a little larger than its em).
int sideForPoints(qreal points);
// The application's icon: the window icon the shell sets, else (before it
// does, and in the picture tool) the app's own symbol.
QPixmap appIcon(int size, qreal devicePixelRatio);
// A label's pixmap or a button's icon: the symbol `size` pixels square in
// `color`, tinted again when the theme changes. A later call on the same
// widget replaces the symbol.
void setPixmap(QLabel* label, std::string_view symbol, int size, ColorRef color);
void setIcon(QAbstractButton* button, std::string_view symbol, int size, ColorRef color);
} // namespace SymbolIcon

class SymbolView : public QWidget {
  public:
    // A symbol of `points` (as beside text of that size), centred in a frame
    // of `frame` pixels (0: just the symbol).
    SymbolView(std::string symbol, qreal points, ColorRef color, QWidget* parent = nullptr, QSize frame = {});

    void setSymbol(std::string symbol);
    void setColor(ColorRef color);
    void setOpacity(qreal opacity);
    // Drawn at this share of its size about its centre, for a symbol that grows in.
    void setScale(qreal scale);
    const std::string& symbol() const { return symbol_; }
    qreal opacity() const { return opacity_; }
    qreal scale() const { return scale_; }
    const ColorRef& color() const { return color_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string symbol_;
    qreal points_;
    ColorRef color_;
    qreal opacity_ = 1.0;
    qreal scale_ = 1.0;
    QSize frame_;
};

} // namespace havlorn
