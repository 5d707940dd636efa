// Escape over the application's inline prompts, for every window that shows
// them (the popover, the no-tray window's prompt strip): the first open
// prompt in the controller's order is answered, else, in the popover, the
// expanded row closes.
// Thread-safety: GUI thread.
#pragma once

namespace havlorn {

class AppState;
class PopoverOps;

// The popover's Escape: a prompt, else the expanded row. False when nothing
// was open: the key passes on.
bool answerEscape(const AppState& state, PopoverOps& ops);
// The prompts only, for a strip that shows them above pages of their own.
bool answerPromptEscape(const AppState& state, PopoverOps& ops);

} // namespace havlorn
