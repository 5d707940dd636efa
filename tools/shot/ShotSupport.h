// What every scenario's pictures need before a grab.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Settings/SettingsPane.h"

#include <QImage>

#include <functional>

namespace havlorn {

class AppState;
class SettingsWindow;

namespace shot {

// Runs queued events a few rounds, so posted layouts and deferred refreshes
// land; with a state, its I/O pool's jobs finish first each round.
void settle(AppState* state = nullptr);

// A settings window at its default size on `pane`, `setUp` applied once it
// shows, grabbed, then closed.
QImage settingsPane(AppState& state, SettingsPane pane, const std::function<void(SettingsWindow&)>& setUp);

} // namespace shot

} // namespace havlorn
