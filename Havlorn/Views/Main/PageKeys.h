// The keys a main-window page answers itself: Escape and Return act on what
// the page shows (its inline confirmation, its open row), never on a prompt
// shown only elsewhere. The window asks the page on show after the prompt
// strip it has without a tray.
// Header only.
// Thread-safety: GUI thread.
#pragma once

namespace havlorn {

class PageKeys {
  public:
    virtual ~PageKeys() = default;
    // Escape: true when the page took the key.
    virtual bool answerEscape() { return false; }
    // Return: true when the page took the key.
    virtual bool acceptDefault() { return false; }
};

} // namespace havlorn
