#include "HavlornHelper/linux/LogindSleepSwitch.h"

#include "HavlornCore/keepawake/LogindInhibitors.h"
#include "HavlornLogic/keep-awake/PmsetCommand.h"

#include <unistd.h>

namespace havlorn {

bool LogindSleepSwitch::disable(std::string& error) {
    restore();
    auto fd = LogindInhibitors::inhibit(
        std::string(pmsetCommand::inhibitWhat), std::string(pmsetCommand::inhibitWho),
        std::string(pmsetCommand::inhibitWhy), std::string(pmsetCommand::inhibitMode), &error);
    if (!fd) return false;
    fd_ = *fd;
    return true;
}

void LogindSleepSwitch::restore() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

} // namespace havlorn
