// A widget's accessible text that is only read, never edited: the whole of
// what shownText() says, no caret, no selection, no attributes. Orca reads a
// spin button's or a combo box's value from it; the kit's stepper and pickers
// derive from it beside their QAccessibleWidget.
// Thread-safety: GUI thread.
#pragma once

#include <QAccessibleTextInterface>

namespace havlorn::Kit {

class ReadOnlyAccessibleText : public QAccessibleTextInterface {
  public:
    virtual QString shownText() const = 0;

    QString text(int start, int end) const override { return shownText().mid(start, end - start); }
    int characterCount() const override { return int(shownText().size()); }
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }
};

} // namespace havlorn::Kit
