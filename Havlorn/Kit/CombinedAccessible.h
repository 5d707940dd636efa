// A widget that assistive technology reads as one element: its name is the
// texts of its shown labels and selectable texts, in the order they were
// made, joined with ", "; symbols and painted parts say nothing. Its shown
// buttons stay reachable as its only children. Call before anything asks
// for the widget's accessible interface (in the constructor).
// An `action` button is folded in instead: it is no child, its text joins
// the name, and pressing the element clicks it (a row that reads once and
// still does its one thing).
// `hideFromAccessibility` takes a widget out of what assistive technology
// reads (a symbol, a bar, a sparkline that only repeats a text nearby): it
// and its children report invisible and have nothing to say, and combined
// elements leave it out of their names. Call it before anything asks for the
// widget's interface, as for `combineAccessibleTexts`.
// Thread-safety: GUI thread.
#pragma once

#include <QString>

class QAbstractButton;
class QWidget;

namespace havlorn::Kit {

void combineAccessibleTexts(QWidget* widget);
void combineAccessibleTexts(QWidget* widget, QAbstractButton* action);
QString combinedText(const QWidget* widget);

void hideFromAccessibility(QWidget* widget);
// True for a widget that was hidden, or that lies inside one.
bool hiddenFromAccessibility(const QWidget* widget);

} // namespace havlorn::Kit
