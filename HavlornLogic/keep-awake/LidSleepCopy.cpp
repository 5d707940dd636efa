/*
 * Words the lid-closed option by the helper's install state first; the option and the current
 * sleep state matter only once the helper is ready.
 */
#include "HavlornLogic/keep-awake/LidSleepCopy.h"

#include <cmath>

namespace havlorn::LidSleepCopy {

std::string state(bool on) { return on ? "On" : "Off"; }

std::string detail(HelperInstallState install, bool option, bool sleepDisabled, double maxDuration) {
    // 5400 s is 1.5 and shows as 2, while 60 s is about 0.017 and shows as 0.
    const double rounded = std::round(maxDuration / 3600.0); // std::round rounds halves away from zero
    // The finiteness test must come before the cast, because converting NaN or infinity to an
    // integer is undefined behaviour. Such a duration reads "0".
    const std::string hours = std::isfinite(rounded) ? std::to_string(static_cast<long long>(rounded)) : "0";
    switch (install) {
    case HelperInstallState::notInstalled:
        return "Install the helper to keep the computer awake with the lid closed, on battery too. Your "
               "system "
               "asks an "
               "admin to allow it once.";
    case HelperInstallState::needsApproval:
        return "The helper is installed but not running. Check that its systemd unit is enabled, then come back.";
    case HelperInstallState::ready:
        // Comes before the option test, so sleep that is still disabled is described as such even
        // when the option is already off.
        if (sleepDisabled)
            return "Sleep is disabled, so a closed lid doesn't sleep the computer. Turns back on when agents "
                   "finish, at "
                   "the battery floor or heat limit, when Havlorn quits, or after " +
                   hours + " h.";
        if (option)
            return "Disables sleep only while any AI agent you run is working, for " + hours +
                   " h at most.";
        return "Turn it on to keep the computer awake with the lid closed while agents work.";
    case HelperInstallState::unavailable:
        return "This build has no helper. Install Havlorn's package to use it.";
    }
    return {};
}

} // namespace havlorn::LidSleepCopy
