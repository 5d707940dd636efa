// The keyboard focus ring of every control: a 2-px line in the accent,
// deepened where needed so that it stands 3:1 from every ground the kit
// draws on. The kit's style draws it for the standard controls; widgets
// that paint themselves call paintFocusRing, or take addFocusRing, which
// lays the ring over a widget (its children included) while it has focus.
// As the style does, a ring shows only while the focus came from the
// keyboard (the window's last focus change was by key), not after a click.
// Thread-safety: GUI thread.
#pragma once

#include <QColor>
#include <QPalette>
#include <QRectF>

#include <functional>

class QPainter;
class QWidget;

namespace havlorn::Kit {

// The ring's colour in the palette's appearance.
QColor focusRingColor(const QPalette& palette);
// Whether `widget` has the focus and came by it from the keyboard.
bool showsFocusRing(const QWidget* widget);
// The ring just inside `rect`, with corners of `radius`.
void paintFocusRing(QPainter& p, const QRectF& rect, qreal radius, const QPalette& palette);
// A ring drawn over `widget` whenever showsFocusRing(widget); it takes no
// clicks and is not read. `area`, when given, says where in the widget the
// ring goes (a part of it that stands for the whole control).
void addFocusRing(QWidget* widget, qreal radius = 6, std::function<QRect()> area = {});
// Gives the focus to what `target` finds, as a key moved it there (its ring
// shows, as after Tab), when it shows; else looks once more a turn later, as
// a list makes the row it scrolls into view with its next layout. `context`
// bounds the look: gone, nothing happens.
void focusByKey(QObject* context, std::function<QWidget*()> target);

inline constexpr qreal focusRingWidth = 2;
inline constexpr double focusRingContrast = 3.0;

} // namespace havlorn::Kit
