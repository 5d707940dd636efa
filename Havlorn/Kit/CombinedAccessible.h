// How the kit's widgets read to assistive technology (Orca over Qt's AT-SPI
// bridge). Every call marks a widget before anything asks for its accessible
// interface: call them in the widget's constructor, before it is shown.
//
// One element: `combineAccessibleTexts` makes a widget read as one element.
// Its name is its accessible name when one is set, else the texts of its
// shown labels, selectable texts and named leaf widgets (a chip, a mark), in
// the order they were made, joined with ", "; symbols and painted parts say
// nothing. Its shown buttons stay reachable as its only children. An
// `action` button is folded in instead: it is no child, its text joins the
// name, and pressing the element clicks it (a row that reads once and still
// does its one thing). `actionName`, where given, names that press ("Tick",
// "Untick") in place of the plain press.
//
// Hidden: `hideFromAccessibility` takes a widget out of what is read (a
// symbol, a bar, a sparkline that only repeats a text nearby): it and its
// children report invisible and have nothing to say, the kit's elements and
// plain containers leave it out of their children, and combined elements
// leave it out of their names.
//
// Traits, on any widget (each makes it a kit element; one that is not
// combined keeps its children, less the hidden ones):
// - `setAccessibleActions`: the named actions it offers ("Kill", "Show
//   details"); an action named QAccessibleActionInterface::pressAction() is
//   its default, what activating it does. A combined element whose only
//   action is that press reads as a button.
// - `makeAccessibleButton`: a combined element read as a button whose press
//   runs `press`; it takes Tab focus and Return or Space presses it too (a
//   tile that opens a page).
// - `setAccessibleRole`: the role it reads as (a tab, a notification). A
//   radio button is labelled by its nearest named container, its group.
// - `setAccessibleSelected`: selectable, and whether selected (a tab).
//
// Live: `makeAccessibleLive` makes a combined element a live message (a
// toast). It reads as a notification, which Orca speaks each time it shows;
// `announceAccessibleChange` after its text changed speaks it again.
//
// Renamed: `setAccessibleNameIfNew` sets a name only when it differs. Qt
// tells the bus of every name set, the same one too, and a figure set again
// at every reading would keep a screen reader busy with what it knows.
//
// Labels: `addAccessibleLabel` names a control through a label that shows
// nothing (a combo box reads its current item as its name and takes its
// label only from a buddy).
// Thread-safety: GUI thread.
#pragma once

#include <QAccessible>
#include <QString>

#include <functional>
#include <vector>

class QAbstractButton;
class QLabel;
class QWidget;

namespace havlorn::Kit {

void combineAccessibleTexts(QWidget* widget);
void combineAccessibleTexts(QWidget* widget, QAbstractButton* action);
void combineAccessibleTexts(QWidget* widget, QAbstractButton* action, const QString& actionName);
QString combinedText(const QWidget* widget);

void hideFromAccessibility(QWidget* widget);
// True for a widget that was hidden, or that lies inside one.
bool hiddenFromAccessibility(const QWidget* widget);

struct AccessibleAction {
    QString name;
    std::function<void()> run;
};
// Replaces the widget's earlier actions.
void setAccessibleActions(QWidget* widget, std::vector<AccessibleAction> actions);
void makeAccessibleButton(QWidget* widget, std::function<void()> press);
void setAccessibleRole(QWidget* widget, QAccessible::Role role);
void setAccessibleSelected(QWidget* widget, bool selected);

void setAccessibleNameIfNew(QWidget* widget, const QString& name);

void makeAccessibleLive(QWidget* widget);
void announceAccessibleChange(QWidget* widget);

// `control` already has its parent; the label becomes its sibling.
QLabel* addAccessibleLabel(QWidget* control, const QString& text);

} // namespace havlorn::Kit
