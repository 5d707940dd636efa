// Checkable buttons of one group drawn as a segmented picker: joined, the
// ends rounded, the chosen one filled with the accent and its text in the colour that
// reads on it (white, or near black on the dark theme's lighter violet), so
// the choice reads at a glance in both appearances.
// Thread-safety: GUI thread.
#pragma once

#include <string>

class QButtonGroup;
class QPushButton;

namespace havlorn {

// Styles the group's buttons in their order; call again after adding or removing one.
void styleSegments(QButtonGroup* group);
// A symbol for a segment: the text colour, and the chosen text's while chosen.
void setSegmentSymbol(QPushButton* button, const std::string& symbol, int points);

} // namespace havlorn
