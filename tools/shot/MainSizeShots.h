// Every page of the main window at its default size and at its smallest,
// and the pages the app inspector may stand beside once more with it open
// (the monitor's first app selected): main-<page>-<w>x<h>[-inspector]. They
// are many, so they render only when --only asks for them. The state is the
// scenario's with its monitor ticked over the "vitals" block, as the vitals
// pictures have it. With `live`, each also as <name>-live: made in the light
// theme and switched to the one in force while shown.
// Thread-safety: GUI thread.
#pragma once

#include <QImage>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace havlorn {

struct ShotScenario;

std::vector<std::pair<std::string, QImage>>
mainSizeShots(const ShotScenario& scenario, const std::function<bool(const std::string&)>& want,
              bool live = false);

} // namespace havlorn
