/*
 * Checks the tray first, then the icon, and lets the kind of start decide only between what
 * remains.
 */
#include "Havlorn/Model/LaunchRule.h"

namespace havlorn::LaunchRule {

Action decide(Presence presence, Start start) {
    if (!presence.trayFound) return Action::openMain;
    if (presence.iconShown) return start == Start::reopen ? Action::openMain : Action::nothing;
    // A reopen counts as a start by hand here.
    return start == Start::loginLaunch ? Action::nothing : Action::openMenuBarSettings;
}

} // namespace havlorn::LaunchRule
