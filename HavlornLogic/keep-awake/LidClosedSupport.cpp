#include "HavlornLogic/keep-awake/LidClosedSupport.h"

namespace havlorn {

LidClosedSupport lidClosedSupport::check(bool hasLid, bool onPower, bool externalDisplay) {
    if (!hasLid) return LidClosedSupport::noLid;
    if (onPower) return externalDisplay ? LidClosedSupport::works : LidClosedSupport::needsDisplay;
    return externalDisplay ? LidClosedSupport::needsPower : LidClosedSupport::needsPowerAndDisplay;
}

std::string lidClosedSupport::label(LidClosedSupport support) {
    switch (support) {
    case LidClosedSupport::works:
        return "Works now: on power with an external display.";
    case LidClosedSupport::needsPower:
        return "Needs power. On battery a closed lid sleeps the Mac.";
    case LidClosedSupport::needsDisplay:
        return "Needs an external display. Without one a closed lid sleeps the Mac.";
    case LidClosedSupport::needsPowerAndDisplay:
        return "Needs power and an external display. Otherwise a closed lid sleeps the Mac.";
    case LidClosedSupport::noLid:
        return "This Mac has no lid.";
    }
    return {};
}

} // namespace havlorn
