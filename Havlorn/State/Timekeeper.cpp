#include "Havlorn/State/Timekeeper.h"

#include <QTimerEvent>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace havlorn {

QtTimekeeper::~QtTimekeeper() {
    for (auto& [id, promise] : sleeps_) {
        killTimer(id);
        promise->finish();
    }
}

int QtTimekeeper::timerMilliseconds(double seconds, std::int64_t monotonicNanos) {
    // Timers take int milliseconds; a day is far beyond any sleep here.
    const double ms = std::isfinite(seconds) ? std::clamp(seconds * 1000.0, 0.0, 86'400'000.0) : 0.0;
    if (ms <= 0) return 0;
    if (ms < 2000) return static_cast<int>(std::ceil(ms));
    constexpr std::int64_t second = 1'000'000'000;
    const std::int64_t end = monotonicNanos + static_cast<std::int64_t>(ms * 1e6);
    const std::int64_t aligned = (end + second / 2) / second * second;
    return static_cast<int>((aligned - monotonicNanos + 999'999) / 1'000'000);
}

QFuture<void> QtTimekeeper::sleep(double seconds) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto future = promise->future();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    const int ms = timerMilliseconds(seconds, nanos.count());
    if (ms <= 0) {
        promise->finish();
        return future;
    }
    // Qt's coarse timers (monotonic too) snap an end this close to a whole
    // second onto it exactly, so sleeps aligned here share one timeout.
    const int id = startTimer(ms, seconds >= 2 ? Qt::CoarseTimer : Qt::PreciseTimer);
    if (id == 0) {
        promise->finish();
        return future;
    }
    sleeps_.emplace(id, std::move(promise));
    return future;
}

void QtTimekeeper::timerEvent(QTimerEvent* event) {
    const int id = event->timerId();
    killTimer(id);
    const auto it = sleeps_.find(id);
    if (it == sleeps_.end()) return;
    const auto promise = std::move(it->second);
    sleeps_.erase(it);
    promise->finish();
}

} // namespace havlorn
