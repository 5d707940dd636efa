/*
 * Runs the monitor's tick and holds the state it leaves behind. Each tick goes through plan(),
 * read() and apply(): the plan picks the costlier sources that are due, read() collects the
 * figures from the sources, and apply() moves them into the fields, histories and day totals
 * before feeding insights, alerts and saved readings. The order inside apply() matters, as later
 * steps read fields that earlier ones have just set. Watchers only change the timer's interval and
 * what the plan asks for.
 */
#include "HavlornCore/vitals/SystemMonitorCore.h"

#include "HavlornCore/vitals/VitalsNumbers.h"
#include "HavlornLogic/vitals/HistoryPolicy.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

namespace havlorn {

std::string_view toString(MonitorField field) {
    switch (field) {
// Expands to one case per entry of the field list, so a field added there gets its name here by
// itself.
#define HAVLORN_MONITOR_NAME(name, type)                                                                     \
    case MonitorField::name:                                                                                 \
        return #name;
        HAVLORN_MONITOR_FIELDS(HAVLORN_MONITOR_NAME)
#undef HAVLORN_MONITOR_NAME
    }
    return "";
}

MonitorClock MonitorClock::system() {
    MonitorClock c;
    c.now = &Timestamp::now;
    c.startOfDay = [](Timestamp t) { return t.startOfLocalDay(); };
    return c;
}

namespace {

double sumOf(const std::vector<AppUsage>& apps, double AppUsage::*figure) {
    double sum = 0;
    for (const auto& app : apps)
        sum += app.*figure;
    return sum;
}

// Stops at the largest value instead of wrapping: with 10 left below the maximum, adding 25 gives
// the maximum, not 14.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

// A rate over the seconds it covers; nothing for a non-finite or negative product.
double bytesOver(double rate, double seconds) {
    const double bytes = rate * seconds;
    return std::isfinite(bytes) && bytes > 0 ? bytes : 0.0;
}

} // namespace

SystemMonitorCore::SystemMonitorCore(std::unique_ptr<VitalsSources> sources, std::unique_ptr<TickTimer> timer,
                                     UserDefaults& defaults, Options options)
    : options_(std::move(options)), defaults_(defaults), sources_(std::move(sources)),
      timerPort_(std::move(timer)) {
    // One reading of the clock serves the whole setup, so the day and the start time cannot fall
    // on two sides of midnight.
    const Timestamp now = options_.clock.now();
    const Timestamp today = options_.clock.startOfDay(now);
    writtenDay_ = today;
    const auto stored = defaults_.dataValue(DayTotals::defaultsKey);
    dayTotals_ = DayTotals::load(stored, today);
    // The disk totals count only while Havlorn runs: a start after midnight,
    // or again later in the day, is remembered so the tiles can say so.
    const auto saved = stored ? DayTotals::decode(*stored) : std::nullopt;
    if (saved && saved->day == today)
        dayTotals_.diskWhileOpen = true;
    else if (now > today)
        dayTotals_.diskSince = now;
    store_ = std::make_unique<MetricStore>(options_.metricsURL, options_.beforeMetricsLoad);
    // A starting value only; each tick sets the retention again from the user's setting.
    store_->keep = metricsKeep;
    alerts_ =
        std::make_unique<SystemAlerts>(defaults_, options_.alertsURL, options_.poster, options_.clock.now);
}

SystemMonitorCore::~SystemMonitorCore() = default;

// Does nothing here. The callers change the value first and announce it afterwards, so whatever is
// told finds the new value in place.
void SystemMonitorCore::announce(MonitorField) {}

void SystemMonitorCore::push(double value, monitor::History& history) {
    history.push_back(value);
    // Cuts the oldest values from the front, so the newest is always last and the length never
    // exceeds historyLimit.
    if (history.size() > historyLimit)
        history.erase(history.begin(),
                      history.begin() + static_cast<std::ptrdiff_t>(history.size() - historyLimit));
}

void SystemMonitorCore::pushTo(MonitorField field, monitor::History& history, double value) {
    push(value, history);
    announce(field);
}

// Cadence ---------------------------------------------------------------

void SystemMonitorCore::start(double interval) {
    // The same interval again is no change, so a second watcher causes neither an extra tick nor a
    // restart of the timer.
    if (timer_ && *timer_ == interval) return;
    if (timer_) timerPort_->stop();
    // Ticks at once, so a new watcher does not wait a whole interval for fresh figures.
    tick();
    timerPort_->start(interval);
    assign(MonitorField::timer, timer_, monitor::Interval(interval));
}

void SystemMonitorCore::addWatcher() {
    ++watchers_;
    announce(MonitorField::watchers);
    start(options_.watchedInterval);
}

void SystemMonitorCore::stopWatching() {
    if (watchers_ > 0) {
        --watchers_;
        announce(MonitorField::watchers);
    }
    // Others are still watching, so the fast cadence stays.
    if (watchers_ > 0) return;
    timerPort_->stop();
    // Cleared so that start() sees no running timer: it neither returns early for an equal
    // interval nor stops the timer a second time.
    assign(MonitorField::timer, timer_, monitor::Interval());
    start(options_.idleInterval);
}

// Takes effect at the next tick, when plan() looks at the count.
void SystemMonitorCore::startNet() { ++netWatchers_; }

void SystemMonitorCore::stopNet() {
    if (netWatchers_ > 0) --netWatchers_;
}

void SystemMonitorCore::startGPU() { ++gpuWatchers_; }

void SystemMonitorCore::stopGPU() {
    if (gpuWatchers_ > 0) --gpuWatchers_;
}

void SystemMonitorCore::tick() { apply(read(plan())); }

// The tick ----------------------------------------------------------------

SystemMonitorCore::ReadPlan SystemMonitorCore::plan() const {
    ReadPlan p;
    // tickCount_ rises only in apply(), so the tick being planned is one more: the tools are read
    // on ticks 1, 4, 7 and so on, including the very first.
    p.tools = (tickCount_ + 1) % 3 == 1;
    // A machine without sensors keeps looking for them, but its sound server
    // and GPU tools are asked no more often than on any other machine.
    p.sensors = p.tools || sensors_.empty();
    p.net = netWatchers_ > 0;
    p.gpu = gpuWatchers_ > 0;
    return p;
}

// Fills a Readings and leaves the displayed fields alone; of the monitor's own state it hands out
// only lastTicks_ and lastBytes_, the previous counters that the rates need.
SystemMonitorCore::Readings SystemMonitorCore::read(const ReadPlan& plan) {
    VitalsSources& s = *sources_;
    Readings r;
    r.cpu = s.readCPU(lastTicks_);
    r.memory = s.readMemory();
    // Taken before readNetwork, which can move lastBytes_ on to the new reading; afterwards the
    // start of the interval would be lost.
    const std::optional<double> before = lastBytes_ ? std::optional<double>(lastBytes_->at) : std::nullopt;
    r.network = s.readNetwork(lastBytes_);
    // Without an earlier reading there is no interval to measure. A clock that went backwards
    // gives 0 seconds, not a negative span.
    if (before && lastBytes_) r.networkSeconds = std::max(0.0, lastBytes_->at - *before);
    r.boot = s.readBoot();
    r.disk = s.readDisk();
    r.battery = s.readBattery();
    r.usage = s.sampleApps();
    // Must come before the network and GPU samples, which use it to credit a process to its
    // application.
    r.appOfPID = s.appOfPID();
    r.cpuByPID = s.cpuByPID();
    r.netByApp = s.sampleNet(plan.net, r.appOfPID);
    // GPU shares are written into the sample here, on the read side: they change no other field.
    if (const auto shares = s.sampleGPU(plan.gpu, r.appOfPID)) {
        r.usage.gpuMeasured = true;
        for (auto& app : r.usage.apps) {
            const auto it = shares->find(app.name);
            // An application missing from the shares used no measured GPU time, so it gets 0;
            // gpuMeasured tells that apart from no measurement at all.
            app.gpu = it == shares->end() ? 0.0 : it->second;
        }
    }
    r.pressure = s.readPressure();
    r.gpu = s.readGPU(plan.tools);
    r.power = s.readPower();
    r.neural = s.readNeural();
    if (plan.sensors) {
        // The flag lets apply() tell a read that found no sensors, which empties the list, from a
        // tick that did not look, which keeps it.
        r.sensorsRead = true;
        r.sensors = s.readSensors();
        r.fans = s.readFans();
    }
    if (plan.tools) {
        r.audioRead = true;
        r.audio = s.readAudio();
    }
    return r;
}

// Everything here works with the one time taken at the top, so day change, insights and saved
// point agree on when the tick was.
void SystemMonitorCore::apply(Readings r) {
    using F = MonitorField;
    const Timestamp now = options_.clock.now();

    // Without a CPU reading the last one stays, and the history below repeats it, so the histories
    // keep one value per tick.
    if (r.cpu) assign(F::cpu, cpu_, std::move(*r.cpu));
    assign(F::memory, memory_, r.memory);
    assign(F::network, network_, r.network);
    assign(F::disk, disk_, r.disk);
    assign(F::battery, battery_, r.battery);
    pushTo(F::cpuHistory, cpuHistory_, cpu_.total);
    pushTo(F::memoryHistory, memoryHistory_, static_cast<double>(memory_.used));
    pushTo(F::downHistory, downHistory_, network_.down);
    pushTo(F::upHistory, upHistory_, network_.up);
    pushTo(F::batteryHistory, batteryHistory_, battery_.level);

    assign(F::usage, usage_, std::move(r.usage));
    assign(F::appOfPID, appOfPID_, std::move(r.appOfPID));
    assign(F::cpuByPID, cpuByPID_, std::move(r.cpuByPID));
    if (r.netByApp) {
        // Runs after the sample has moved into usage_, since it fills in that copy. Applications
        // without a network figure keep what the sample gave them.
        for (auto& app : usage_.apps) {
            const auto it = r.netByApp->find(app.name);
            if (it == r.netByApp->end()) continue;
            app.down = it->second.down;
            app.up = it->second.up;
            announce(F::usage);
        }
    }

    assign(F::pressure, pressure_, r.pressure);
    pushTo(F::pressureHistory, pressureHistory_, pressure_);
    pushTo(F::swapHistory, swapHistory_, static_cast<double>(memory_.swapUsed));

    assign(F::gpu, gpu_, std::move(r.gpu));
    pushTo(F::gpuHistory, gpuHistory_, gpu_.utilization);

    // A tick without a power reading leaves the last known figure standing.
    if (r.power) assign(F::power, power_, monitor::OptionalPower(*r.power));
    // The neural processor's load, in percent: no kernel bills its power apart.
    const bool neuralLoad = r.neural && r.neural->busy;
    if (neuralLoad) {
        // The busy figure is used here, before r.neural is moved away below. Ticks without a load
        // add nothing to this history, so it can be shorter than the others.
        assign(F::neuralPeak, neuralPeak_, std::max(neuralPeak_, *r.neural->busy));
        pushTo(F::neuralHistory, neuralHistory_, *r.neural->busy);
    }
    assign(F::neural, neural_, std::move(r.neural));

    // Counted before the day totals are handled, so the save check below uses the number of this
    // tick.
    ++tickCount_;
    announce(F::tickCount);

    if (r.sensorsRead) {
        assign(F::sensors, sensors_, std::move(r.sensors));
        assign(F::fans, fans_, std::move(r.fans));
    }
    if (r.audioRead) {
        assign(F::audioOutputs, audioOutputs_, std::move(r.audio.outputs));
        assign(F::audioClients, audioClients_, std::move(r.audio.clients));
    }
    // Uses the sensors just stored or, on a tick that read none, those of an earlier one, so the
    // history advances at the same pace either way.
    if (const auto celsius = cpuTemperature()) pushTo(F::temperatureHistory, temperatureHistory_, *celsius);

    const double power = sumOf(usage_.apps, &AppUsage::power);
    const double diskRead = sumOf(usage_.apps, &AppUsage::diskRead);
    const double diskWrite = sumOf(usage_.apps, &AppUsage::diskWrite);
    pushTo(F::powerHistory, powerHistory_, power);
    pushTo(F::diskReadHistory, diskReadHistory_, diskRead);
    pushTo(F::diskWriteHistory, diskWriteHistory_, diskWrite);

    const Timestamp today = options_.clock.startOfDay(now);
    // The reset comes before this tick's bytes are added, so an interval that spans midnight
    // counts wholly for the new day.
    if (writtenDay_ != today) {
        assign(F::writtenDay, writtenDay_, today);
        assign(F::writtenToday, writtenToday_, std::uint64_t{0});
    }
    // Each rate times the seconds it was measured over.
    const double appSeconds = vitals::finiteOrZero(usage_.seconds);
    const double netSeconds = vitals::finiteOrZero(r.networkSeconds);
    // Two million bytes a second over 3 s add 6,000,000 bytes.
    writtenToday_ = saturatingAdd(writtenToday_, vitals::wholeUInt64(bytesOver(diskWrite, appSeconds)));
    announce(F::writtenToday);

    // The old day's totals are dropped whole, together with their remembered boot and counters;
    // those are set again below when the boot is known.
    if (dayTotals_.day != today) dayTotals_ = DayTotals::fresh(today);
    dayTotals_.down += bytesOver(network_.down, netSeconds);
    dayTotals_.up += bytesOver(network_.up, netSeconds);
    if (r.boot) {
        // Done once per run, at the first tick that knows the boot. It must come before the lines
        // that overwrite boot, rx and tx, as it compares the stored ones with the current
        // counters.
        if (!countersJoined_) {
            countersJoined_ = true;
            joinCounters(*r.boot, now, today);
        }
        dayTotals_.boot = r.boot->id;
        dayTotals_.rx = network_.received;
        dayTotals_.tx = network_.sent;
    }
    dayTotals_.read += bytesOver(diskRead, appSeconds);
    dayTotals_.written += bytesOver(diskWrite, appSeconds);
    announce(F::dayTotals);
    // Saved every dayTotalsSaveTicks ticks, not at each, so a crash loses at most the ticks since
    // the last save.
    if (tickCount_ % dayTotalsSaveTicks == 0) saveDayTotals();

    for (const auto& app : usage_.apps) {
        // Written as a negation so that a NaN is skipped as well; one added to a total would stay
        // in it for good.
        if (!(app.cpuSeconds > 0)) continue;
        cpuTimeByApp_[app.name] += app.cpuSeconds;
        announce(F::cpuTimeByApp);
    }

    InsightTracker::Inputs in;
    in.apps = usage_.apps;
    in.memoryUsed = memory_.used;
    in.memoryTotal = memory_.total;
    in.leftBehindCount = leftBehind_.count;
    in.leftBehindBytes = leftBehind_.bytes;
    // Lent, not copied (thousands of entries at every tick); no view runs
    // before they are back.
    in.servers = std::move(servers_);
    in.cpuByPID = std::move(cpuByPID_);
    const bool insightsChanged = insightState_.update(in, now);
    // Both must be back before anything else reads them; a return placed between the move and here
    // would leave the fields emptied.
    servers_ = std::move(in.servers);
    cpuByPID_ = std::move(in.cpuByPID);
    if (insightsChanged) assign(F::insights, insights_, insightState_.insights);

    SystemAlerts::Readings alertReadings;
    alertReadings.cpuTotal = cpu_.total;
    alertReadings.memoryUsed = memory_.used;
    alertReadings.memoryTotal = memory_.total;
    alertReadings.leftBehindCount = leftBehind_.count;
    alertReadings.leftBehindBytes = leftBehind_.bytes;
    alertReadings.diskFree = disk_.free;
    alertReadings.diskTotal = disk_.total;
    alertReadings.apps = usage_.apps;
    alerts_->evaluate(alertReadings);

    std::optional<int> chosen;
    // The setting's integer type is wider than int, so a value outside the int range counts as no
    // choice instead of being cut to some other number.
    if (const auto days = defaults_.intValue(keepDaysKey);
        days && *days >= std::numeric_limits<int>::min() && *days <= std::numeric_limits<int>::max())
        chosen = static_cast<int>(*days);
    // Days become seconds: 30 days are 2,592,000. Set before record() below, so a point is
    // appended under the current setting.
    store_->keep = HistoryPolicy::keepDays(chosen) * 86'400.0;

    SavedReadings::Live live;
    live.cpu = cpu_.total;
    live.memoryUsed = memory_.used;
    live.memoryTotal = memory_.total;
    live.down = network_.down;
    live.up = network_.up;
    live.apps = usage_.apps;
    live.temperature = cpuTemperature();
    live.gpu = gpu_.utilization;
    saved_.record(SavedReadings::sample(live), memory_.total, *store_, now);
}

// Credits today with traffic the kernel counted while the monitor was not running. With 5,000
// bytes stored and 8,000 now in the same boot, 3,000 are added. At 10:00 an uptime of 3 hours
// means a start today, so the full counters count; 12 hours means yesterday, and nothing is added.
void SystemMonitorCore::joinCounters(const VitalsSources::Boot& boot, Timestamp now, Timestamp today) {
    const std::uint64_t rx = network_.received, tx = network_.sent;
    DayTotals& t = dayTotals_;
    // Only totals of today carry a boot here, because a day change has already replaced them with
    // fresh ones.
    if (!t.boot.empty() && t.boot == boot.id) {
        // The same boot as the last reading of today: what moved since. An
        // interface gone since then lowers the sums; nothing is added then.
        if (rx >= t.rx && tx >= t.tx) {
            t.down += double(rx - t.rx);
            t.up += double(tx - t.tx);
        }
    } else if (now - boot.uptime >= today) {
        // Booted today: everything the counters hold is today's.
        t.down += double(rx);
        t.up += double(tx);
    } else if (t.boot.empty() && t.down == 0 && t.up == 0) {
        // Up since an earlier day with no reading of today: the counters
        // cannot tell today's bytes from earlier ones.
        t.netSince = now;
    }
}

void SystemMonitorCore::saveDayTotals() { defaults_.setData(DayTotals::defaultsKey, dayTotals_.encode()); }

// Bluetooth, temperature, insights, inputs ----------------------------------

void SystemMonitorCore::refreshBluetooth(bool force) {
    const Timestamp now = options_.clock.now();
    // Within the window a repeated call does nothing, unless forced.
    if (!force && bluetoothAt_ && now - *bluetoothAt_ < bluetoothWindow) return;
    // Noted before the read starts, so further calls are held back from that moment, whatever the
    // read brings.
    assign(MonitorField::bluetoothAt, bluetoothAt_, monitor::OptionalTime(now));
    startBluetoothRead();
}

void SystemMonitorCore::startBluetoothRead() {
    auto reading = sources_->readBluetooth();
    applyBluetooth(std::move(reading.devices), reading.noService);
}

void SystemMonitorCore::applyBluetooth(std::vector<BluetoothDevice> devices, bool noService) {
    assign(MonitorField::bluetoothMissing, bluetoothMissing_, noService);
    assign(MonitorField::bluetooth, bluetooth_, std::move(devices));
}

// Prefers the hottest sensor of the CPU group, even if another part is hotter: CPU sensors at 55
// and 61 beside a disk at 70 give 61. Without a CPU sensor the hottest of all is used; without
// sensors there is no value.
std::optional<double> SystemMonitorCore::cpuTemperature() const {
    std::optional<double> cpuGroup, hottest;
    for (const auto& s : sensors_) {
        if (!hottest || s.celsius > *hottest) hottest = s.celsius;
        if (TemperatureReader::group(s.name) == "CPU" && (!cpuGroup || s.celsius > *cpuGroup))
            cpuGroup = s.celsius;
    }
    return cpuGroup ? cpuGroup : hottest;
}

void SystemMonitorCore::clearInsights() {
    // Clears the tracker's own state too, not just the displayed list, which the next update could
    // otherwise bring back.
    insightState_.clear();
    assign(MonitorField::insights, insights_, insightState_.insights);
}

// The owner supplies this from outside the tick; insights and alerts see it at the next one.
void SystemMonitorCore::setLeftBehind(LeftBehind value) {
    leftBehind_ = value;
    announce(MonitorField::leftBehind);
}

void SystemMonitorCore::setServers(std::vector<ServerEntry> value) {
    // The next tick lends this list to the insight tracker and takes it back.
    servers_ = std::move(value);
    announce(MonitorField::servers);
}

} // namespace havlorn
