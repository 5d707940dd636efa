// Whether a closed lid keeps the machine awake by the system's own rules,
// without the privileged helper: logind's docked rule, so an external display
// is what counts and power does not. needsPower and needsPowerAndDisplay stay
// for stored values and texts; check() never gives them. DisplayReader in HavlornCore asks check()
// with what it read; the keep-awake settings show the label.
// Thread-safe: pure functions.
#pragma once

#include <string>

namespace havlorn {

enum class LidClosedSupport { works, needsPower, needsDisplay, needsPowerAndDisplay, noLid };

namespace lidClosedSupport {
LidClosedSupport check(bool hasLid, bool onPower, bool externalDisplay);
std::string label(LidClosedSupport support);
} // namespace lidClosedSupport

} // namespace havlorn
