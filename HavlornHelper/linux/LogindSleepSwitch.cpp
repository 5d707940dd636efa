/*
 * Switches sleep by holding or closing an inhibitor descriptor; fd_ is the whole on/off state.
 */
#include "HavlornHelper/linux/LogindSleepSwitch.h"

#include "HavlornCore/keepawake/LogindInhibitors.h"
#include "HavlornLogic/keep-awake/PmsetCommand.h"

namespace havlorn {

bool LogindSleepSwitch::disable(std::string& error) {
    // Drops an inhibitor already held, so a failed attempt leaves the switch off.
    restore();
    auto fd = LogindInhibitors::inhibit(
        std::string(pmsetCommand::inhibitWhat), std::string(pmsetCommand::inhibitWho),
        std::string(pmsetCommand::inhibitWhy), std::string(pmsetCommand::inhibitMode), &error);
    if (!fd) return false;
    fd_.reset(*fd);
    return true;
}

void LogindSleepSwitch::restore() { fd_.reset(); }

} // namespace havlorn
