#include "HavlornCore/control/linux/SystemKillClock.h"

#include "HavlornCore/control/Signaller.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <poll.h>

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

void SystemKillClock::waitForExit(const std::vector<const ProcessPin*>& pins, double seconds) const {
    if (!(seconds > 0)) return;
    std::vector<pollfd> fds;
    fds.reserve(pins.size());
    for (const ProcessPin* pin : pins)
        fds.push_back({pin->exitDescriptor(), POLLIN, 0});
    const double end = now() + seconds;
    for (;;) {
        const double left = end - now();
        if (left <= 0) return;
        // Rounded up, so the wait never ends a hair before the grace does.
        const int ms = static_cast<int>(std::ceil(std::min(left, 3600.0) * 1000));
        const int rc = poll(fds.data(), fds.size(), ms);
        if (rc < 0 && errno != EINTR) return;
        // Ended ones leave the set, so a tree dying one by one costs one poll
        // per wake-up rather than a look at every member.
        if (rc > 0) std::erase_if(fds, [](const pollfd& p) { return p.revents != 0; });
        if (fds.empty()) return;
    }
}

} // namespace havlorn
