// Checkable buttons of one group drawn as a segmented picker: joined, the
// ends rounded, the chosen one filled with the accent and its text in the colour that
// reads on it (white, or near black on the dark theme's lighter violet), so
// the choice reads at a glance in both appearances. A disabled picker keeps
// its choice, drawn faint.
// Thread-safety: GUI thread.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QPushButton;

namespace havlorn {

// Styles the group's buttons in their order; call again after adding or removing one.
void styleSegments(QButtonGroup* group);
// A symbol for a segment: the text colour, and the chosen text's while chosen.
void setSegmentSymbol(QPushButton* button, const std::string& symbol, int points);

// A row of segments, one per title, sharing the width; the group's ids are
// the positions.
class SegmentedPicker : public QWidget {
  public:
    explicit SegmentedPicker(const std::vector<QString>& titles, QWidget* parent = nullptr);
    QButtonGroup* group() const { return group_; }
    QAbstractButton* button(int index) const;
    // -1 while none is chosen.
    int current() const;
    void setCurrent(int index);

  private:
    QButtonGroup* group_;
};

} // namespace havlorn
