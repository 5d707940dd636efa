// Whether Havlorn's own tray icon shows ("menuBar.shown", default true) and
// the dock switch ("menuBar.dockWhenHidden", default true). A Linux desktop
// has no dock policy to apply, so the dock switch is kept for the settings
// pane and has no effect. Writing either through here lets every reader
// (the tray controller, the settings pane) follow Preferences::changed.
// Thread-safety: GUI thread, as Preferences.
#pragma once

namespace havlorn {

class Preferences;

namespace MenuBarShown {

inline constexpr const char* shownKey = "menuBar.shown";
inline constexpr const char* dockWhenHiddenKey = "menuBar.dockWhenHidden";

bool readShown(const Preferences& preferences);
bool readDockWhenHidden(const Preferences& preferences);
// Writes only a change.
void store(Preferences& preferences, bool shown);
void setDockWhenHidden(Preferences& preferences, bool dock);

} // namespace MenuBarShown

} // namespace havlorn
