/*
 * Keeps two switches as boolean preferences, reading a key with no stored value as true.
 */
#include "Havlorn/Shell/MenuBarShown.h"

#include "Havlorn/State/Preferences.h"

namespace havlorn::MenuBarShown {

bool readShown(const Preferences& preferences) { return preferences.boolValue(shownKey).value_or(true); }

bool readDockWhenHidden(const Preferences& preferences) {
    return preferences.boolValue(dockWhenHiddenKey).value_or(true);
}

void store(Preferences& preferences, bool shown) {
    // The comparison uses the value as read, so storing true while the key is absent writes
    // nothing.
    if (readShown(preferences) == shown) return;
    preferences.setBool(shownKey, shown);
}

void setDockWhenHidden(Preferences& preferences, bool dock) { preferences.setBool(dockWhenHiddenKey, dock); }

} // namespace havlorn::MenuBarShown
