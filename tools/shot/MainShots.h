// The main window's pictures over one state: the Left behind page (as the
// scenario has it, with the kill-all confirmation, with a toast, with the
// rules banner), the no-tray window with its first-run card and a prompt,
// and a page that comes later. Each is the state set up for the moment, the
// window laid out offscreen at its default size and grabbed; the state is
// put back after each.
// Thread-safety: GUI thread.
#pragma once

#include <QImage>

#include <string>
#include <utility>
#include <vector>

namespace havlorn {

class AppState;
struct ShotScenario;

std::vector<std::pair<std::string, QImage>> mainShots(AppState& state, const ShotScenario& scenario);

} // namespace havlorn
