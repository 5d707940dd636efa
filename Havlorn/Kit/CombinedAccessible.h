// A widget that assistive technology reads as one element: its name is the
// texts of its shown labels and selectable texts, in the order they were
// made, joined with ", "; symbols and painted parts say nothing. Its shown
// buttons stay reachable as its only children. Call before anything asks
// for the widget's accessible interface (in the constructor).
// An `action` button is folded in instead: it is no child, its text joins
// the name, and pressing the element clicks it (a row that reads once and
// still does its one thing).
// Thread-safety: GUI thread.
#pragma once

#include <QString>

class QAbstractButton;
class QWidget;

namespace havlorn::Kit {

void combineAccessibleTexts(QWidget* widget);
void combineAccessibleTexts(QWidget* widget, QAbstractButton* action);
QString combinedText(const QWidget* widget);

} // namespace havlorn::Kit
