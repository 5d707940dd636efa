// For the tray's tests: havlorn-shot --tray --commands reads one command a
// line on standard input and says on standard output what the status items
// do.
//   items <JSON>      stores the JSON as "menubar.items"
//   shown on|off      stores "menuBar.shown", as the settings pane does
//   tab <name>        shows that popover tab, as a pick in its tab bar would
//   main <tab>        opens the main window on that tab, as a link would
//   settings <pane>   opens Settings on that pane
// It prints "status items cpu,memory" when the items change, "watchers N"
// when the monitor's watcher count changes, "tick N" after the monitor's
// Nth reading, "mainWindowTab X" when the tab
// is stored, "status activated X" after a click on an item, "presence
// tray|noTray shown|hidden" when the tray's presence changes, "popover tab X"
// after a tab command, "popover selection KEY|none" when the popover's
// keyboard selection moves and "keyboard ghost PID|none" when the keyboard
// kill's confirmation comes or goes.
// Thread-safety: GUI thread.
#pragma once

namespace havlorn {

class AppState;
class Shell;

void followTrayCommands(AppState& state, Shell& shell);

} // namespace havlorn
