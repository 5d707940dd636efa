// Pictures of the status items and the vitals kit: every metric in every
// style at 22 and 44 px on a dark and a light panel ("status-items"), and
// tiles in both densities, donut cards of 0, 1 and 8 slices, look rows and
// plan rings ("kit-vitals"). Neither needs the application state.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/ColorRole.h"

#include <QImage>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace havlorn {

QImage statusItemsStrip(Appearance theme);
QImage kitVitalsPage();

// The pictures whose name `want` accepts.
std::vector<std::pair<std::string, QImage>> statusShots(Appearance theme,
                                                        const std::function<bool(const std::string&)>& want);

} // namespace havlorn
