/*
 * Judges a closed lid from the hardware facts passed in and words the result, with a text for each
 * enumerator, including those that check() doesn't return.
 */
#include "HavlornLogic/keep-awake/LidClosedSupport.h"

namespace havlorn {

LidClosedSupport lidClosedSupport::check(bool hasLid, [[maybe_unused]] bool onPower, bool externalDisplay) {
    // Tested first, so a desktop with an external display reports noLid rather than works.
    if (!hasLid) return LidClosedSupport::noLid;
    // logind ignores the lid switch while an external display is connected
    // (HandleLidSwitchDocked=ignore), on battery as on mains power.
    return externalDisplay ? LidClosedSupport::works : LidClosedSupport::needsDisplay;
}

std::string lidClosedSupport::label(LidClosedSupport support) {
    switch (support) {
    case LidClosedSupport::works:
        return "Works now: an external display is connected.";
    case LidClosedSupport::needsPower:
        return "Needs power. On battery a closed lid sleeps the computer.";
    case LidClosedSupport::needsDisplay:
        return "Needs an external display. Without one a closed lid sleeps the computer.";
    case LidClosedSupport::needsPowerAndDisplay:
        return "Needs power and an external display. Otherwise a closed lid sleeps the computer.";
    case LidClosedSupport::noLid:
        return "This computer has no lid.";
    }
    // Reached only by a value outside the enumerators, for instance one cast from a bad number.
    return {};
}

} // namespace havlorn
