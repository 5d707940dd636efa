// Colour roles to QColor, resolved at paint time from the widget's own
// palette: a window lighter than 128 is the light appearance, else dark. So a
// theme switch (a new application palette) recolours every kit widget on its
// next paint, with no bookkeeping of its own.
// Thread-safety: GUI thread (reads widget palettes).
#pragma once

#include "Havlorn/Model/ColorRole.h"

#include <QColor>
#include <QPalette>

#include <cstddef>
#include <functional>
#include <vector>

class QAbstractButton;
class QWidget;

namespace havlorn::Kit {

Appearance appearanceOf(const QPalette& palette);
Appearance appearanceOf(const QWidget* widget);

QColor toQColor(const Rgba& rgba);
// The application's light and dark palettes (Fusion is drawn with them).
QPalette kitPalette(Appearance appearance);
QColor color(ColorRole role, const QPalette& palette);
QColor color(ColorRole role, const QWidget* widget);
QColor resolve(const ColorRef& ref, const QPalette& palette);
QColor resolve(const ColorRef& ref, const QWidget* widget);
// Text and symbols on an opaque fill (the fill's alpha is ignored).
QColor inkOn(const QColor& fill);

// The opaque grounds the kit sets text on in an appearance: the window, the
// content base and a card over either (the plain grounds, first); and over
// each of those a filled box, a stripe or hovered row, and a selected row.
std::vector<QColor> textGrounds(Appearance appearance);
// How many of textGrounds are plain: a pill or a field stands on those.
inline constexpr std::size_t plainTextGrounds = 4;
// A colour as the kit draws text in it: a palette text level as it is (its
// opacity reads on every ground), any other colour as readableOn makes it
// on textGrounds and on its own tint laid over the plain ones (a pill's or a
// chip's fill), so amber text is a darker amber in the light appearance.
QColor textColor(const ColorRef& ref, const QPalette& palette);
QColor textColor(const ColorRef& ref, const QWidget* widget);
// A filled (prominent) button's fill and text colour for its resolved tint.
struct FilledLook {
    QColor fill;
    QColor ink;
};
FilledLook filledLook(const QColor& tint);

// For colours a widget keeps instead of resolving them at paint time (a
// style sheet, an icon's pixmaps, a palette role it sets): runs `apply`
// each time the widget's palette turns to the other appearance, as on a
// live theme switch (for a widget with a style sheet of its own, its
// parent's palette tells). Lives as long as the widget.
void followAppearance(QWidget* widget, std::function<void()> apply);
// What a widget shows that is drawn for an appearance (a label's pixmap, a
// button's icon): runs `draw` now and again after each change of appearance.
// A later call on the same widget replaces the drawing kept.
void drawForAppearance(QWidget* widget, std::function<void()> draw);
// A flat button's text (a link) in `role`, now and after each change of appearance.
void tintButtonText(QAbstractButton* button, ColorRole role);

} // namespace havlorn::Kit
