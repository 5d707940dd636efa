// Runs a paint into a QImage on a thread of Qt's global pool and waits for it.
// Qt's raster engine cuts every fill of 96 spans or more into pieces for that
// pool and waits for them; at device pixel ratio 2 nearly every shape of a
// busy picture crosses that line, and the frame goes to waking threads and
// waiting for them. Painted from a pool thread, the same fills run in place.
// `paint` must touch no QPixmap or QObject it might create: the GUI thread
// only waits meanwhile, so reading the widgets' state is safe.
// Thread-safety: call from the GUI thread.
#pragma once

#include <functional>

namespace havlorn::Kit {

void paintInPool(const std::function<void()>& paint);

} // namespace havlorn::Kit
