// F6 and Shift+F6 move the keyboard's focus between a window's regions (a
// sidebar, the page, an inspector), as desktop windows do: to the first
// control of the next region that shows one, or of the one before.
// Thread-safety: GUI thread.
#pragma once

#include <functional>
#include <vector>

class QWidget;

namespace havlorn::Kit {

// `regions` says, each time the key comes, which regions `window` has now in
// their order; a hidden one, or one with nothing to focus, is passed over.
void cycleFocusRegions(QWidget* window, std::function<std::vector<QWidget*>()> regions);

// The first control in `region`, the region itself included, that Tab would
// reach; none when it has none.
QWidget* firstFocusable(QWidget* region);

} // namespace havlorn::Kit
