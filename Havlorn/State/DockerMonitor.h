// The live figures of the Docker views: per container the CPU and memory of
// the latest stats reading, network and disk rates from two readings, and
// the memory of the last 180 readings. Polls every 10 s while at least one
// Docker view is on screen: views call start() when shown and stop() when
// hidden or destroyed (through a ShownWatch), and only the last stop halts
// the timer, so one view going away never freezes another. A start polls at
// once only when the last poll began at least a period ago. The stats
// are fetched on the monitor's own lane; a poll is skipped while the
// previous one still runs.
// Owned by the application state; views read live() and memoryHistory().
// Thread-safety: a QObject of the GUI thread.
#pragma once

#ifndef Q_MOC_RUN
#include "Havlorn/State/Lane.h"
#include "Havlorn/State/Task.h"

#include "HavlornCore/docker/DockerStats.h"
#include "HavlornLogic/foundation/Time.h"
#endif

#include <QObject>
#include <QTimer>

#include <deque>
#include <map>
#include <optional>
#include <string>

namespace havlorn {

class AppState;

class DockerMonitor final : public QObject {
    Q_OBJECT

  public:
    static constexpr double period = 10; // seconds between polls
    static constexpr std::size_t historyLimit = 180;
    static constexpr double laneLimit = 30; // discovery plus one round of stats requests

    struct Live {
        double cpu = 0;           // percent, 100 = one core
        std::uint64_t memory = 0; // bytes
        double netRate = 0;       // bytes per second, down + up
        double diskRate = 0;      // bytes per second, read + written
        double down = 0;
        double up = 0;
        bool operator==(const Live&) const = default;
    };
    struct Previous {
        DockerStats stats;
        Timestamp at;
    };

    explicit DockerMonitor(AppState& state, QObject* parent = nullptr);
    ~DockerMonitor() override;

    TaskScope& taskScope() { return scope_; }

    const std::map<std::string, Live>& live() const { return live_; }
    const std::map<std::string, std::deque<double>>& memoryHistory() const { return history_; }
    const std::map<std::string, Previous>& last() const { return last_; }
    bool running() const { return timer_.isActive(); }
    int watchers() const { return watchers_; }
    bool polling() const { return polling_; }
    // When the last poll's readings were applied, and when the last poll began.
    std::optional<Timestamp> lastApplied() const { return lastApplied_; }
    std::optional<Timestamp> lastPolled() const { return lastPolled_; }

    // One more view shows Docker figures; the first starts the polling.
    void start();
    // That view is gone; the last one stops the timer. Unbalanced stops are ignored.
    void stop();
    // One poll now (skipped while one runs).
    void tick();
    // Applies one poll's readings at the state's current time.
    void apply(const std::map<std::string, DockerStats>& readings);
    // Ends every await; the lane finishes its job on its own.
    void shutdown();

  Q_SIGNALS:
    // After each applied poll.
    void updated();
    void runningChanged();

  private:
    Task runPoll();

    AppState& state_;
    std::map<std::string, Live> live_;
    std::map<std::string, std::deque<double>> history_;
    std::map<std::string, Previous> last_;
    std::optional<Timestamp> lastApplied_;
    std::optional<Timestamp> lastPolled_;
    int watchers_ = 0;
    bool polling_ = false;
    QTimer timer_;
    TaskScope scope_;
    Lane lane_{"docker-poll", laneLimit};
};

} // namespace havlorn
