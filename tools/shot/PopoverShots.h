// The popover's pictures over one state: the Overview and Left behind tabs
// (a row expanded, the rules banner, nothing to show), the first-run
// greeting, the toasts, the keyboard stop prompt and kill all (its plan, and
// a run with done and failed rows). Each is the state set up for the moment,
// the popover content laid out offscreen and grabbed; the state is put back
// after each.
// Thread-safety: GUI thread.
#pragma once

#include <QImage>

#include <string>
#include <utility>
#include <vector>

namespace havlorn {

class AppState;
struct ShotScenario;

std::vector<std::pair<std::string, QImage>> popoverShots(AppState& state, const ShotScenario& scenario);

} // namespace havlorn
