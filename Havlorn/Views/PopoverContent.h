// The popover's content alone (tab bar, scroll area, footer), for the
// no-tray window and the screenshot tool. The widget is a PopoverView.
// Thread-safety: GUI thread.
#pragma once

class QWidget;

namespace havlorn {

class AppState;
class PopoverOps;

QWidget* buildPopoverContent(AppState& state, PopoverOps& ops, QWidget* parent);

} // namespace havlorn
