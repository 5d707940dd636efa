/*
 * Turns the two stored unit preferences into one Units value, read on each call.
 */
#include "Havlorn/Views/ShownUnits.h"

#include "Havlorn/State/Preferences.h"

namespace havlorn {

Units shownUnits(const Preferences& preferences) {
    return {networkInBits(preferences.string(networkUnitKey)),
            temperatureUnit(preferences.string(temperatureUnitKey))};
}

} // namespace havlorn
