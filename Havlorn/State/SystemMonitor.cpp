/*
 * Runs the monitor's blocking reads on worker threads and applies their results on the thread that
 * owns the object. The timer's fire calls tick(), which plans on the owner thread, reads on
 * readPool_ and posts the readings back to finishRead(). Bluetooth takes the same route through
 * its own pool, so a slow read there does not hold up a tick. reading_, tickWanted_ and shutDown_
 * are touched on the owner thread alone, so they need no lock.
 */
#include "Havlorn/State/SystemMonitor.h"

#include "HavlornLogic/foundation/Folders.h"

#include <QMetaObject>
#include <QTimer>

#include <cmath>
#include <functional>

#include <pthread.h>

namespace havlorn {

namespace {

class QtTickTimer final : public TickTimer {
  public:
    QtTickTimer() {
        timer_.setTimerType(Qt::CoarseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (fire) fire();
        });
    }
    void start(double seconds) override {
        // Whole seconds tick on whole seconds of the monotonic clock, where
        // the state's sleeps end too: one wake-up serves both.
        const bool whole = seconds >= 2 && seconds == std::floor(seconds);
        // VeryCoarseTimer keeps to full seconds, so it suits 5 but not 2.5, which runs as a
        // CoarseTimer of 2500 ms. An interval of 1 stays coarse too, since rounding to a second
        // would be large beside it.
        timer_.setTimerType(whole ? Qt::VeryCoarseTimer : Qt::CoarseTimer);
        timer_.start(static_cast<int>(seconds * 1000));
    }
    void stop() override { timer_.stop(); }

    // Set once the monitor exists.
    std::function<void()> fire;

  private:
    QTimer timer_;
};

} // namespace

SystemMonitor::Options SystemMonitor::standardOptions(SystemAlerts::Poster poster) {
    Options o;
    const auto folder = folders::ensureAppSupportDirectory();
    o.metricsURL = folder / MetricStore::fileName;
    o.alertsURL = folder / SystemAlerts::fileName;
    o.poster = std::move(poster);
    return o;
}

SystemMonitor::SystemMonitor(UserDefaults& defaults, Options options, QObject* parent)
    : SystemMonitor(makeSystemVitalsSources(), defaults, std::move(options), parent) {}

SystemMonitor::SystemMonitor(std::unique_ptr<VitalsSources> sources, UserDefaults& defaults, Options options,
                             QObject* parent)
    : QObject(parent),
      SystemMonitorCore(std::move(sources), std::make_unique<QtTickTimer>(), defaults, std::move(options)) {
    // The timer is handed to the base before this object is complete, so its callback is set here.
    // The cast holds because this constructor created the timer as a QtTickTimer.
    static_cast<QtTickTimer&>(timerPort()).fire = [this] { tick(); };
    readPool_.setMaxThreadCount(1);
    bluetoothPool_.setMaxThreadCount(1);
}

SystemMonitor::~SystemMonitor() {
    // Must come first: running pool jobs use this object and its sources.
    shutdown();
    static_cast<QtTickTimer&>(timerPort()).fire = nullptr;
}

void SystemMonitor::announce(MonitorField field) { Q_EMIT changed(field); }

void SystemMonitor::tick() {
    if (shutDown_) return;
    if (reading_) {
        // A flag, not a count: three ticks during one read lead to a single further read.
        tickWanted_ = true;
        return;
    }
    reading_ = true;
    // Planned here and copied into the job, so the worker has its own plan to read from.
    const ReadPlan p = plan();
    readPool_.start([this, p] {
        // The thread_local initialiser runs once per thread, so a replacement thread, started
        // after an idle one expired, gets the name as well.
        thread_local const bool named = ::pthread_setname_np(::pthread_self(), "havlorn-monitor") == 0;
        (void)named;
        auto readings = std::make_shared<Readings>(read(p));
        // Back on the GUI thread; Qt drops the call when the monitor has gone.
        QMetaObject::invokeMethod(
            this, [this, readings] { finishRead(readings); }, Qt::QueuedConnection);
    });
}

void SystemMonitor::finishRead(std::shared_ptr<Readings> readings) {
    // Cleared before the tick() below, which would otherwise see a read in progress and just set
    // tickWanted_ again.
    reading_ = false;
    if (shutDown_) return;
    apply(std::move(*readings));
    if (tickWanted_) {
        tickWanted_ = false;
        tick();
    }
}

void SystemMonitor::startBluetoothRead() {
    if (shutDown_) return;
    bluetoothPool_.start([this] {
        auto reading = std::make_shared<BluetoothDevice::Reading>(sources().readBluetooth());
        QMetaObject::invokeMethod(
            this,
            [this, reading] {
                // Checked on delivery as well, because shutdown() can run after the read was
                // queued and before its result arrives.
                if (!shutDown_) applyBluetooth(std::move(reading->devices), reading->noService);
            },
            Qt::QueuedConnection);
    });
}

void SystemMonitor::shutdown() {
    if (shutDown_) return;
    // Set before the waits: a read that ends during them still posts its result, and that call
    // then finds the flag and drops it.
    shutDown_ = true;
    timerPort().stop();
    readPool_.waitForDone();
    bluetoothPool_.waitForDone();
    // Comes after the timer has stopped and both pools are idle, so no further readings are
    // applied behind the flush.
    store().flush();
}

} // namespace havlorn
