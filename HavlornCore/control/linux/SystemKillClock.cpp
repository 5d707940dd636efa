#include "HavlornCore/control/linux/SystemKillClock.h"

#include <cerrno>
#include <cmath>
#include <ctime>

namespace havlorn {

double SystemKillClock::now() const {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void SystemKillClock::sleep(double seconds) const {
    if (!(seconds > 0)) return;
    timespec left{};
    left.tv_sec = static_cast<time_t>(std::floor(seconds));
    left.tv_nsec = static_cast<long>((seconds - std::floor(seconds)) * 1e9);
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

} // namespace havlorn
