// The application's widget style: Fusion, with the tick box drawn so that
// an unticked box keeps a visible edge on the dark theme (Fusion derives the
// edge from the window colour, which on our dark palette matches the box's
// fill), drawn once per look and copied, tall scroll bars drawn in bands
// of rows, a menu button's chevron just after its text, the kit's focus
// ring on every control that has the keyboard focus, and every disabled
// control dimmed (its box, frame or panel; its text in the disabled colour).
// Thread-safety: GUI thread.
#pragma once

class QStyle;

namespace havlorn::Kit {

// A new style for QApplication::setStyle, which takes it. The first call
// also installs how the kit's pickers read (PickerAccessible.h).
QStyle* makeStyle();

} // namespace havlorn::Kit
