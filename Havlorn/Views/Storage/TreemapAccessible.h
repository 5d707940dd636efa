// What assistive technology sees of the treemap: a container "Treemap of
// NAME" with one button per tile (its label, a hint, and a press action that
// opens a tile with children and selects any other).
// Thread-safety: GUI thread.
#pragma once

namespace havlorn::TreemapAccessibility {

// Installs the factory once per process; TreemapView calls it.
void install();

} // namespace havlorn::TreemapAccessibility
