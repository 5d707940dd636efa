// The texts of the lid-closed option in the keep-awake settings.
// Thread-safe: pure functions.
#pragma once

#include "HavlornLogic/keep-awake/HelperInstallState.h"

#include <string>

namespace havlorn::LidSleepCopy {

std::string state(bool on); // "On" / "Off"
// maxDuration in seconds, shown as whole hours rounded half away from zero.
std::string detail(HelperInstallState install, bool option, bool sleepDisabled, double maxDuration);

} // namespace havlorn::LidSleepCopy
