// The units the user picked, read from the application's one preferences
// store, so every view shows a rate or a temperature in the same unit.
// Thread-safety: GUI thread (as Preferences).
#pragma once

#include "Havlorn/Model/VitalsText.h"

namespace havlorn {

class Preferences;

Units shownUnits(const Preferences& preferences);

} // namespace havlorn
