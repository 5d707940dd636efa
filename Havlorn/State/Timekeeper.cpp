#include "Havlorn/State/Timekeeper.h"

#include <QTimerEvent>

#include <cmath>

namespace havlorn {

QtTimekeeper::~QtTimekeeper() {
    for (auto& [id, promise] : sleeps_) {
        killTimer(id);
        promise->finish();
    }
}

QFuture<void> QtTimekeeper::sleep(double seconds) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto future = promise->future();
    // Timers take int milliseconds; a day is far beyond any sleep here.
    const double ms = std::isfinite(seconds) ? std::clamp(seconds * 1000.0, 0.0, 86'400'000.0) : 0.0;
    if (ms <= 0) {
        promise->finish();
        return future;
    }
    const int id =
        startTimer(static_cast<int>(std::ceil(ms)), ms >= 2000 ? Qt::CoarseTimer : Qt::PreciseTimer);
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
