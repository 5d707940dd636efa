// Remembers whether the menu-bar item is shown and calls its storing action
// only when that changes (never at creation). The menu-bar presence model
// creates one, shared by reference with the menu-bar interface, with an action
// that stores the flag and updates the activation policy; the owner gives the
// action a weak reference to itself so no cycle arises.
// Thread-safe: no; used on the application's main thread only.
#pragma once

#include <functional>
#include <utility>

namespace havlorn {

class MenuBarInsertion {
  public:
    MenuBarInsertion(bool shown, std::function<void(bool)> store) : shown_(shown), store_(std::move(store)) {}

    bool shown() const { return shown_; }

    // Sets the flag and calls the action with it, unless it is unchanged.
    void set(bool value) {
        if (value == shown_) return;
        shown_ = value;
        if (store_) store_(value);
    }

  private:
    bool shown_;
    const std::function<void(bool)> store_;
};

} // namespace havlorn
