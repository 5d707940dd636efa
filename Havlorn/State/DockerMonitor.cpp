#include "Havlorn/State/DockerMonitor.h"

#include "Havlorn/State/AppState.h"

#include "HavlornCore/docker/DockerClient.h"

#include <algorithm>
#include <cmath>

namespace havlorn {

namespace {

constexpr int periodMilliseconds = static_cast<int>(DockerMonitor::period * 1000);

using Readings = std::optional<std::map<std::string, DockerStats>>;

// Discovery, the version and one round of stats, off the GUI thread. Nothing
// when no engine answers: the poll then leaves every figure as it was.
QFuture<Readings> fetch(Lane& lane, DockerClient::Environment environment, std::string home, double timeout,
                        std::vector<std::string> ids) {
    return lane.run([environment = std::move(environment), home = std::move(home), timeout,
                     ids = std::move(ids)]() -> Readings {
        const auto client = DockerClient::discover(environment, home, timeout);
        if (!client) return std::nullopt;
        std::string version;
        try {
            version = client->apiVersion();
        } catch (const std::exception&) {
            return std::nullopt;
        }
        return client->stats(ids, version);
    });
}

} // namespace

DockerMonitor::DockerMonitor(AppState& state, QObject* parent) : QObject(parent), state_(state) {
    timer_.setTimerType(Qt::CoarseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // The first firing after a start may have run out the rest of a period.
        if (timer_.interval() != periodMilliseconds) timer_.setInterval(periodMilliseconds);
        tick();
    });
}

DockerMonitor::~DockerMonitor() { shutdown(); }

void DockerMonitor::shutdown() {
    timer_.stop();
    scope_.stop();
}

void DockerMonitor::start() {
    if (scope_.stopped()) return;
    if (++watchers_ > 1) return;
    // Reopening a view within a period does not poll again: the timer runs
    // out the rest of the period instead.
    const Timestamp now = state_.time().now();
    const double age = lastPolled_ ? now - *lastPolled_ : period;
    if (age >= period || age < 0) {
        tick();
        timer_.start(periodMilliseconds);
    } else {
        timer_.start(std::max(0, static_cast<int>(std::ceil((period - age) * 1000))));
    }
    Q_EMIT runningChanged();
}

void DockerMonitor::stop() {
    if (watchers_ == 0) return;
    if (--watchers_ > 0) return;
    timer_.stop();
    Q_EMIT runningChanged();
}

void DockerMonitor::tick() {
    if (polling_ || scope_.stopped()) return;
    runPoll();
}

Task DockerMonitor::runPoll() {
    const Timestamp now = state_.time().now();
    lastPolled_ = now;
    state_.setDockerChecked(now);
    state_.refreshDocker();
    std::vector<std::string> ids;
    for (const auto& group : state_.dockerGroups())
        for (const auto& container : group.containers)
            ids.push_back(container.id);
    if (ids.empty()) co_return;
    polling_ = true;
    const Readings readings =
        co_await await(scope_, fetch(lane_, state_.services().dockerEnvironment, state_.paths().home,
                                     state_.services().dockerTimeout, std::move(ids)));
    polling_ = false;
    if (readings) apply(*readings);
}

void DockerMonitor::apply(const std::map<std::string, DockerStats>& readings) {
    const Timestamp now = state_.time().now();
    for (const auto& [id, reading] : readings) {
        Live figures;
        figures.cpu = reading.cpuPercent;
        figures.memory = reading.memory;
        if (const auto previous = last_.find(id); previous != last_.end()) {
            const DockerStats& before = previous->second.stats;
            // Below a second the deltas would be blown up by timer jitter.
            const double divisor = std::max(1.0, now - previous->second.at);
            const std::uint64_t disk = reading.diskRead + reading.diskWrite;
            const std::uint64_t diskBefore = before.diskRead + before.diskWrite;
            // A counter that went back (the container restarted): no rate this once.
            if (reading.netIn >= before.netIn && reading.netOut >= before.netOut && disk >= diskBefore) {
                figures.down = static_cast<double>(reading.netIn - before.netIn) / divisor;
                figures.up = static_cast<double>(reading.netOut - before.netOut) / divisor;
                figures.netRate = figures.down + figures.up;
                figures.diskRate = static_cast<double>(disk - diskBefore) / divisor;
            }
        }
        last_[id] = Previous{reading, now};
        live_[id] = figures;
        auto& history = history_[id];
        history.push_back(static_cast<double>(reading.memory));
        while (history.size() > historyLimit)
            history.pop_front();
    }
    lastApplied_ = now;
    Q_EMIT updated();
}

} // namespace havlorn
