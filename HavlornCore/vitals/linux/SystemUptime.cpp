#include "HavlornCore/vitals/SystemUptime.h"

#include <ctime>

namespace havlorn {

double systemUptime() {
    timespec now{};
    // CLOCK_BOOTTIME keeps counting through suspend, as "since the computer started" means.
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) return 0;
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace havlorn
