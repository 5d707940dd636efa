/*
 * Keeps pending sleeps in a multimap ordered by due time and finishes their promises when the test
 * moves the clock. advance() steps from one due time to the next and runs the event loop in
 * between, while jump() goes straight to the end.
 */
#include "Havlorn/Fakes/ManualTimekeeper.h"

#include <QCoreApplication>

#include <cmath>

namespace havlorn {

ManualTimekeeper::~ManualTimekeeper() {
    // An unfinished QPromise would cancel its future when destroyed; finishing it lets waiters end
    // normally.
    for (auto& [due, promise] : sleeps_)
        promise->finish();
}

QFuture<void> ManualTimekeeper::sleep(double seconds) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto future = promise->future();
    if (!std::isfinite(seconds) || seconds <= 0) {
        promise->finish();
        return future;
    }
    sleeps_.emplace(now_ + seconds, std::move(promise));
    return future;
}

void ManualTimekeeper::settle() {
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void ManualTimekeeper::advance(double seconds) {
    const Timestamp target = now_ + seconds;
    settle();
    while (!sleeps_.empty() && sleeps_.begin()->first <= target) {
        auto it = sleeps_.begin();
        now_ = std::max(now_, it->first);
        const auto promise = std::move(it->second);
        // Erased before finishing, because woken code may add new sleeps to the map.
        sleeps_.erase(it);
        promise->finish();
        settle();
    }
    now_ = target;
    settle();
}

void ManualTimekeeper::jump(double seconds) {
    now_ = now_ + seconds;
    std::vector<std::shared_ptr<QPromise<void>>> due;
    // With jump(60), a sleep due after 5 seconds wakes with now_ already 60 seconds on.
    while (!sleeps_.empty() && sleeps_.begin()->first <= now_) {
        due.push_back(std::move(sleeps_.begin()->second));
        sleeps_.erase(sleeps_.begin());
    }
    for (auto& promise : due)
        promise->finish();
    settle();
}

std::optional<double> ManualTimekeeper::nextDue() const {
    if (sleeps_.empty()) return std::nullopt;
    return sleeps_.begin()->first - now_;
}

} // namespace havlorn
