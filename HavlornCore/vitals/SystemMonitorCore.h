// The system monitor without Qt: the live vitals every view reads, the
// cadence (a tick every 30 s, every 2 s while something watches) and the
// tick itself. A tick is split in two so the slow part can leave the GUI
// thread: read(plan) calls every reader and touches only the read-side
// state (previous counters and the readers behind VitalsSources); apply()
// stores the readings, extends the histories, keeps today's totals, the
// insights, the alerts and the saved readings. Views read published copies
// (appOfPID, cpuByPID), never the samplers themselves.
// Every published field is listed once in HAVLORN_MONITOR_FIELDS; a change
// is announced through announce(MonitorField): an assignment only when the
// value differs (leftBehind and servers on every assignment), an in-place
// change (a history append, a tally) always.
// Rates become totals over the seconds each rate covers (network since its
// previous counters, apps since the previous pass), not over the timer's
// interval, so a tick that comes early or late adds what really passed.
// The Qt SystemMonitor runs read() on a worker and apply() on the GUI thread;
// tick() here runs both at once.
// Thread-safety: plan(), apply() and every field are for the owner thread;
// read() for one read thread at a time.
#pragma once

#include "HavlornCore/settings/PinStore.h"
#include "HavlornCore/vitals/AppUsage.h"
#include "HavlornCore/vitals/DayTotals.h"
#include "HavlornCore/vitals/Insight.h"
#include "HavlornCore/vitals/MetricStore.h"
#include "HavlornCore/vitals/PidTable.h"
#include "HavlornCore/vitals/SavedReadings.h"
#include "HavlornCore/vitals/SystemAlerts.h"
#include "HavlornCore/vitals/TickTimer.h"
#include "HavlornCore/vitals/VitalsSources.h"
#include "HavlornLogic/foundation/Time.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

// Left-behind processes as the application state lists them.
struct LeftBehind {
    int count = 0;
    std::uint64_t bytes = 0;
    bool operator==(const LeftBehind&) const = default;
};

namespace monitor {
using History = std::vector<double>;
using TimeByApp = std::map<std::string, double>;
using AppOfPID = PidTable<std::string>;
using CPUByPID = PidTable<double>;
using Interval = std::optional<double>;
using OptionalPower = std::optional<PowerReader::Reading>;
using OptionalNeural = std::optional<NeuralReader::Reading>;
using OptionalTime = std::optional<Timestamp>;
} // namespace monitor

// name, type: the published fields, in the order views expect them.
#define HAVLORN_MONITOR_FIELDS(X)                                                                            \
    X(cpu, HostVitals::CPU)                                                                                  \
    X(memory, HostVitals::Memory)                                                                            \
    X(network, HostVitals::Network)                                                                          \
    X(disk, HostVitals::Disk)                                                                                \
    X(battery, HostVitals::Battery)                                                                          \
    X(cpuHistory, monitor::History)                                                                          \
    X(memoryHistory, monitor::History)                                                                       \
    X(downHistory, monitor::History)                                                                         \
    X(upHistory, monitor::History)                                                                           \
    X(batteryHistory, monitor::History)                                                                      \
    X(powerHistory, monitor::History)                                                                        \
    X(diskReadHistory, monitor::History)                                                                     \
    X(diskWriteHistory, monitor::History)                                                                    \
    X(usage, AppUsageSample)                                                                                 \
    X(appOfPID, monitor::AppOfPID)                                                                           \
    X(cpuByPID, monitor::CPUByPID)                                                                           \
    X(cpuTimeByApp, monitor::TimeByApp)                                                                      \
    X(writtenToday, std::uint64_t)                                                                           \
    X(insights, std::vector<Insight>)                                                                        \
    X(writtenDay, Timestamp)                                                                                 \
    X(gpu, GPUReader::GPU)                                                                                   \
    X(pressureHistory, monitor::History)                                                                     \
    X(swapHistory, monitor::History)                                                                         \
    X(pressure, double)                                                                                      \
    X(dayTotals, DayTotals)                                                                                  \
    X(gpuHistory, monitor::History)                                                                          \
    X(sensors, std::vector<Sensor>)                                                                          \
    X(fans, std::vector<Fan>)                                                                                \
    X(temperatureHistory, monitor::History)                                                                  \
    X(audioOutputs, std::vector<AudioDevice>)                                                                \
    X(audioClients, std::vector<AudioClient>)                                                                \
    X(bluetooth, std::vector<BluetoothDevice>)                                                               \
    X(bluetoothAt, monitor::OptionalTime)                                                                    \
    X(bluetoothMissing, bool)                                                                                \
    X(tickCount, int)                                                                                        \
    X(power, monitor::OptionalPower)                                                                         \
    X(neural, monitor::OptionalNeural)                                                                       \
    X(neuralHistory, monitor::History)                                                                       \
    X(neuralPeak, double)                                                                                    \
    X(leftBehind, LeftBehind)                                                                                \
    X(servers, std::vector<ServerEntry>)                                                                     \
    X(timer, monitor::Interval)                                                                              \
    X(watchers, int)

enum class MonitorField {
#define HAVLORN_MONITOR_ENUM(name, type) name,
    HAVLORN_MONITOR_FIELDS(HAVLORN_MONITOR_ENUM)
#undef HAVLORN_MONITOR_ENUM
};

std::string_view toString(MonitorField field);

// Wall time and the local calendar's day boundary, replaceable in tests.
struct MonitorClock {
    std::function<Timestamp()> now;
    std::function<Timestamp(Timestamp)> startOfDay;
    // The system clock and the local time zone.
    static MonitorClock system();
};

class SystemMonitorCore {
  public:
    static constexpr std::size_t historyLimit = 900;
    static constexpr double bluetoothWindow = 60;
    static constexpr int dayTotalsSaveTicks = 30;
    static constexpr double metricsKeep = 2'592'000;
    static constexpr std::string_view keepDaysKey = "history.keepDays";

    struct Options {
        std::filesystem::path metricsURL;
        std::filesystem::path alertsURL;
        // Posts a plain system-alert notification.
        SystemAlerts::Poster poster;
        MonitorClock clock = MonitorClock::system();
        double idleInterval = 30;
        double watchedInterval = 2;
        // Tests only: runs on the metrics writer before it loads the file.
        std::function<void()> beforeMetricsLoad;
    };

    // What one read covers.
    struct ReadPlan {
        bool sensors = false; // sensors and fans: every third tick, every tick while none is known
        bool tools = false;   // audio and the GPU's tools, which start child processes: every third tick
        bool net = false;     // a view wants per-process network rates
        bool gpu = false;     // a view wants per-app GPU shares
    };

    struct Readings {
        std::optional<HostVitals::CPU> cpu;
        HostVitals::Memory memory;
        HostVitals::Network network;
        double networkSeconds = 0; // what the network rates cover; 0 on the first read
        std::optional<VitalsSources::Boot> boot;
        HostVitals::Disk disk;
        HostVitals::Battery battery;
        AppUsageSample usage;
        monitor::AppOfPID appOfPID;
        monitor::CPUByPID cpuByPID;
        std::optional<std::map<std::string, NetUsageSampler::Rates>> netByApp;
        double pressure = 0;
        GPUReader::GPU gpu;
        std::optional<PowerReader::Reading> power;
        std::optional<NeuralReader::Reading> neural;
        bool sensorsRead = false;
        std::vector<Sensor> sensors;
        std::vector<Fan> fans;
        bool audioRead = false;
        AudioReader::Snapshot audio;
    };

    SystemMonitorCore(std::unique_ptr<VitalsSources> sources, std::unique_ptr<TickTimer> timer,
                      UserDefaults& defaults, Options options);
    virtual ~SystemMonitorCore();
    SystemMonitorCore(const SystemMonitorCore&) = delete;
    SystemMonitorCore& operator=(const SystemMonitorCore&) = delete;

#define HAVLORN_MONITOR_GETTER(name, type)                                                                   \
    const type& name() const { return name##_; }
    HAVLORN_MONITOR_FIELDS(HAVLORN_MONITOR_GETTER)
#undef HAVLORN_MONITOR_GETTER

    // Cadence. start() with the interval already running does nothing;
    // otherwise it ticks at once and schedules the new interval.
    void start(double interval);
    // A watcher arrives: one more, then the watched cadence.
    void addWatcher();
    // A watcher leaves; the last one brings back the idle cadence (and a tick).
    void stopWatching();
    // A view that shows per-process network arrives or leaves.
    void startNet();
    void stopNet();
    int netWatchers() const { return netWatchers_; }
    // A view that shows per-app GPU use arrives or leaves.
    void startGPU();
    void stopGPU();
    int gpuWatchers() const { return gpuWatchers_; }

    // One whole pass. The Qt monitor overrides it to read off the GUI thread.
    virtual void tick();

    ReadPlan plan() const;
    Readings read(const ReadPlan& plan);
    void apply(Readings readings);

    // At most once a minute unless forced.
    void refreshBluetooth(bool force);
    // `noService`: the last read found no Bluetooth service to ask.
    void applyBluetooth(std::vector<BluetoothDevice> devices, bool noService = false);

    // Highest CPU-group sensor, else the hottest sensor; none without sensors.
    std::optional<double> cpuTemperature() const;
    void clearInsights();

    // The application state's inputs; both announce on every assignment.
    void setLeftBehind(LeftBehind value);
    void setServers(std::vector<ServerEntry> value);

    MetricStore& store() { return *store_; }
    SystemAlerts& alerts() { return *alerts_; }
    const InsightTracker& insightState() const { return insightState_; }
    const Options& options() const { return options_; }

    // Appends to a history, keeping the newest historyLimit values.
    static void push(double value, monitor::History& history);

  protected:
    // Each published change; the Qt monitor turns it into a signal.
    virtual void announce(MonitorField field);
    // Starts a Bluetooth read; the Qt monitor runs it on a thread of its own.
    virtual void startBluetoothRead();
    VitalsSources& sources() { return *sources_; }
    TickTimer& timerPort() { return *timerPort_; }

  private:
    template <typename T> void assign(MonitorField field, T& slot, T value) {
        const bool changed = !(slot == value);
        slot = std::move(value);
        if (changed) announce(field);
    }
    void pushTo(MonitorField field, monitor::History& history, double value);
    void saveDayTotals();
    // At the first reading: what the kernel's counters moved today while
    // Havlorn was not counting, or since when today's figures count.
    void joinCounters(const VitalsSources::Boot& boot, Timestamp now, Timestamp today);

    Options options_;
    UserDefaults& defaults_;
    std::unique_ptr<VitalsSources> sources_;
    std::unique_ptr<TickTimer> timerPort_;

    // Read side.
    std::vector<HostVitals::CPUTicks> lastTicks_;
    std::optional<HostVitals::NetworkTotals> lastBytes_;
    bool countersJoined_ = false;

    int netWatchers_ = 0;
    int gpuWatchers_ = 0;
    InsightTracker insightState_;
    SavedReadings saved_;
    std::unique_ptr<MetricStore> store_;
    std::unique_ptr<SystemAlerts> alerts_;

#define HAVLORN_MONITOR_MEMBER(name, type) type name##_{};
    HAVLORN_MONITOR_FIELDS(HAVLORN_MONITOR_MEMBER)
#undef HAVLORN_MONITOR_MEMBER
};

} // namespace havlorn
