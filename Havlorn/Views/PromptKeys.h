// Escape over the application's inline prompts, for every window that shows
// them (the popover, the main window): the first open prompt in the
// controller's order is answered, else the expanded row closes.
// Thread-safety: GUI thread.
#pragma once

namespace havlorn {

class AppState;
class PopoverOps;

// False when nothing was open: the key passes on.
bool answerEscape(const AppState& state, PopoverOps& ops);

} // namespace havlorn
