/*
 * Maps the helper's installation state to a short English label.
 */
#include "HavlornLogic/keep-awake/HelperInstallState.h"

namespace havlorn {

std::string helperInstallState::label(HelperInstallState state) {
    switch (state) {
    case HelperInstallState::notInstalled:
        return "Helper not installed";
    case HelperInstallState::needsApproval:
        return "Helper installed but not running";
    case HelperInstallState::ready:
        return "Helper installed and approved";
    case HelperInstallState::unavailable:
        return "Helper not available in this build";
    }
    // Reached only by a value outside the enumerators; without a default label, compilers can warn
    // about an unhandled one.
    return {};
}

} // namespace havlorn
