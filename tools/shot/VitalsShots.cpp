/*
 * Draws the vitals pictures from scripted readings instead of the machine's own. A scenario's
 * "vitals" block becomes the monitor's source of figures, which has to be installed before the
 * state is made from the services; the monitor is then ticked until its charts hold a history.
 * Most pictures share that one state, so their order matters: a step that changes the state comes
 * after the pictures that must not show it. The picture without per-app GPU use gets a second
 * state in a folder of its own.
 */
#include "tools/shot/VitalsShots.h"

#include "Havlorn/Fakes/FakeAppServices.h"
#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/Views/AppStatePopoverOps.h"
#include "Havlorn/Views/Main/MainWindow.h"
#include "Havlorn/Views/PopoverView.h"
#include "Havlorn/Views/Vitals/AppActions.h"
#include "Havlorn/Views/Vitals/AppRowMenu.h"
#include "Havlorn/Views/Vitals/OverviewPage.h"
#include "HavlornCore/settings/PinStore.h"
#include "HavlornLogic/foundation/Json.h"
#include "tools/shot/ShotScenario.h"
#include "tools/shot/ShotSupport.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cmath>
#include <random>

namespace havlorn {

namespace {

// Monitor readers that play a seeded, jagged day: every read advances one tick.
class ShotVitalsSources final : public VitalsSources {
  public:
    // `block` is an object, empty when the scenario measured nothing.
    // `steady`: every reading the same, not a walk round it.
    ShotVitalsSources(const Json& block, const HostVitals::Disk& disk, bool steady)
        : block_(block), homeDisk_(disk), random_(block.value("seed", 7)), steady_(steady) {
        // False only for an empty block. The readers then give empty values or nullopt, as a
        // machine does before its first measurement.
        measured_ = !block.empty();
        const Json apps = block.value("apps", Json::array());
        std::int32_t pid = 1200;
        std::vector<std::pair<std::int32_t, std::string>> appOfPID;
        std::vector<std::pair<std::int32_t, double>> cpuByPID;
        for (const auto& a : apps) {
            AppUsage app;
            app.name = a.value("name", std::string());
            if (a.contains("desktopID")) app.bundleID = a.at("desktopID").get<std::string>();
            app.cpu = a.value("cpu", 0.0);
            // Memory is scaled by the binary megabyte but disk rates by the decimal kilobyte: 512
            // in "memoryMB" is 536,870,912 bytes, 250 in "readKB" is 250,000.
            app.memory = std::uint64_t(a.value("memoryMB", 0.0) * 1048576);
            app.diskRead = a.value("readKB", 0.0) * 1000;
            app.diskWrite = a.value("writeKB", 0.0) * 1000;
            if (a.contains("gpu")) app.gpu = a.at("gpu").get<double>();
            app.icon = a.value("icon", std::string("utilities-terminal"));
            const Json procs = a.value("procs", Json::array());
            // An app without "procs" still gets one process, which takes the app's name below;
            // procs.front() relies on there being at least one.
            const int count = std::max<int>(1, int(procs.size()));
            // The app's own process is the largest; the shares add up to the
            // app's figures, as the sampler sums its processes.
            const auto cpuWeight = [](int i) { return i == 0 ? 1.4 : 0.8; };
            // With three processes the CPU weights are 1.4, 0.8 and 0.8, 3.0 in all, so an app at
            // 30 % splits into 14, 8 and 8. The memory weights are 1.3, 1.0 and 1.1, so 340 MB
            // splits into 130, 100 and 110.
            const auto memoryWeight = [](int i) { return i == 0 ? 1.3 : 0.9 + 0.1 * (i % 3); };
            double cpuWeights = 0, memoryWeights = 0;
            for (int i = 0; i < count; ++i) {
                cpuWeights += cpuWeight(i);
                memoryWeights += memoryWeight(i);
            }
            std::uint64_t memoryLeft = app.memory;
            for (int i = 0; i < count; ++i) {
                ProcUsage p;
                p.pid = pid++;
                p.name = procs.empty() ? app.name : procs.at(std::size_t(i)).get<std::string>();
                p.cpu = app.cpu * cpuWeight(i) / cpuWeights;
                // The last process takes what is left instead of its weighted share, so bytes cut
                // off by the rounding down of the others are not lost and the sum is exactly the
                // app's memory.
                p.memory = i + 1 == count
                               ? memoryLeft
                               : std::uint64_t(double(app.memory) * memoryWeight(i) / memoryWeights);
                memoryLeft -= p.memory;
                // A running app's first process is its own.
                p.isMain = i == 0 && app.bundleID.has_value();
                // The pid is added so that no two processes share a start time, while a rerun
                // still gives the same ones.
                p.startTime = 1'767'225'600'000'000ull + std::uint64_t(p.pid);
                app.procs.push_back(p);
                appOfPID.emplace_back(p.pid, app.name);
                cpuByPID.emplace_back(p.pid, p.cpu);
            }
            app.processes = int(app.procs.size());
            app.mainPID = app.procs.front().pid;
            // CPU time over one sample of 2 s, the length sampleApps() reports: 30 % gives 0.6 s.
            // Change the two together.
            app.cpuSeconds = app.cpu / 100 * 2;
            apps_.push_back(std::move(app));
        }
        // The apps' memory is part of the machine's app memory.
        for (const auto& app : apps_)
            appsGB_ += double(app.memory) / double(1ull << 30);
        // The walk starts at least 1 GB above the apps' sum: apps of 14 GB start it at 15, apps of
        // 5 GB leave it at 12.
        memory_ = std::max(memory_, appsGB_ + 1);
        appOfPID_ = PidTable<std::string>(std::move(appOfPID));
        cpuByPID_ = PidTable<double>(std::move(cpuByPID));
    }

    // Moves `value` by a random step within the bounds and returns it. About one call in 41
    // returns a spike of 2.2 times the value, capped at `high`, and leaves the stored value alone,
    // so the next reading falls back: CPU at 30 shows 66 once, at 60 it shows 96. A steady source
    // draws no random numbers and leaves `value` as it was.
    double walk(double& value, double low, double high, double step) {
        if (steady_) return std::clamp(value, low, high);
        std::uniform_real_distribution<double> d(-step, step);
        value = std::clamp(value + d(random_), low, high);
        std::uniform_int_distribution<int> spike(0, 40);
        return spike(random_) == 0 ? std::min(high, value * 2.2) : value;
    }

    std::optional<HostVitals::CPU> readCPU(std::vector<HostVitals::CPUTicks>& ticks) override {
        if (!measured_) return std::nullopt;
        // The tick is counted here and nowhere else, so the time in readNetwork() and the bursts
        // in readNeural() advance only when the CPU is read.
        ++tick_;
        HostVitals::CPU c;
        c.total = walk(cpu_, 4, 96, 6);
        c.user = c.total * 0.7;
        c.system = c.total * 0.3;
        c.cores = 16;
        c.load1 = c.total / 100 * 9.3;
        // Each core runs at its own multiple of the total, wrapped at 100 to look uneven: at a
        // total of 40, core 0 shows 40, core 1 shows 54.8 and core 5 shows 14, from 114.
        for (int i = 0; i < 16; ++i)
            c.perCore.push_back(std::fmod(c.total * (1 + i * 0.37), 100));
        ticks.resize(16);
        return c;
    }
    HostVitals::Memory readMemory() override {
        if (!measured_) return {};
        const std::uint64_t gb = 1ull << 30;
        HostVitals::Memory m;
        m.total = 32 * gb;
        // The bounds follow the apps' sum, so the machine's app memory never reads less than its
        // apps hold: apps of 10 GB give a range of 10.2 to 18, apps of 16 GB one of 16.2 to 20.
        m.app = std::uint64_t(walk(memory_, std::max(9.0, appsGB_ + 0.2), std::max(18.0, appsGB_ + 4), 0.2) *
                              double(gb));
        m.wired = 3 * gb;
        m.compressed = gb / 2;
        m.used = m.app + m.wired + m.compressed;
        m.free = 5 * gb;
        m.swapUsed = std::uint64_t(walk(swap_, 0.2, 2.4, 0.05) * double(gb));
        return m;
    }
    double readPressure() override { return measured_ ? walk(pressure_, 20, 70, 3) : 0; }
    HostVitals::Network readNetwork(std::optional<HostVitals::NetworkTotals>& last) override {
        // Readings 2 s apart, so the day's totals grow with the rates.
        last = HostVitals::NetworkTotals{0, 0, 2.0 * tick_};
        // `last` is set before this return on purpose of order: it is filled in either case, with
        // time 0 here because an unmeasured source never counts a tick.
        if (!measured_) return {};
        return {walk(down_, 2e3, 9e6, 4e5), walk(up_, 1e3, 2e6, 9e4), 0, 0};
    }
    HostVitals::Disk readDisk() override { return measured_ ? homeDisk_ : HostVitals::Disk{}; }
    HostVitals::Battery readBattery() override { return {}; }
    AppUsageSample sampleApps() override {
        AppUsageSample s;
        if (!measured_) return s;
        // A copy, so the scaling below starts from the scenario's figures at each sample and does
        // not build up from tick to tick.
        s.apps = apps_;
        // Reads and writes swing against each other: the factors add up to 2.7, and the bounds
        // keep both between 0.2 and 2.5. A steady source stays at 1, which leaves reads as given
        // and multiplies writes by 1.7.
        const double busy = walk(disk_, 0.2, 2.5, 0.25);
        for (auto& a : s.apps) {
            a.diskRead *= busy;
            a.diskWrite *= 2.7 - busy;
        }
        // The scenario's own processes plus a fixed number that belong to no listed app.
        s.processCount = int(appOfPID_.size()) + 212;
        s.seconds = 2;
        s.gpuMeasured = block_.value("gpuMeasured", true);
        // The device's reading of this tick (read next); the apps' shares of
        // it add up to no more than it.
        gpuNow_ = walk(gpu_, 2, 88, 5);
        double shares = 0;
        for (const auto& a : s.apps)
            shares += a.gpu.value_or(0);
        // The block's GPU figures count only as proportions. Shares of 30 and 10 with the device
        // at 20 are multiplied by 0.45 and become 13.5 and 4.5, nine tenths of the device's use.
        // When they sum to zero they stay as they are, which avoids a division by zero.
        for (auto& a : s.apps) {
            if (!s.gpuMeasured)
                a.gpu.reset();
            else if (a.gpu && shares > 0)
                *a.gpu *= 0.9 * gpuNow_ / shares;
        }
        return s;
    }
    const PidTable<std::string>& appOfPID() const override { return appOfPID_; }
    const PidTable<double>& cpuByPID() const override { return cpuByPID_; }
    std::optional<std::map<std::string, NetUsageSampler::Rates>>
    sampleNet(bool, const PidTable<std::string>&) override {
        if (!measured_) return std::nullopt;
        // Shares of the machine's rates that add up to nine tenths of them.
        const auto downWeight = [](int k) { return 1.0 / double(2 << (k % 9)); };
        const auto upWeight = [](int k) { return 1.0 / double(3 << (k % 7)); };
        double downWeights = 0, upWeights = 0;
        for (int k = 0; k < int(apps_.size()); ++k) {
            downWeights += downWeight(k);
            upWeights += upWeight(k);
        }
        std::map<std::string, NetUsageSampler::Rates> rates;
        int k = 0;
        for (const auto& a : apps_) {
            // Takes the stored rates, not a spike readNetwork() may have returned, so the apps'
            // sum stays below the machine's rate. With two apps and down_ at 800,000, the weights
            // 1/2 and 1/4 share out 720,000 as 480,000 and 240,000. The map is keyed by name: of
            // two apps with the same name, the later one's rates stay.
            rates[a.name] = {0.9 * down_ * downWeight(k) / downWeights, 0.9 * up_ * upWeight(k) / upWeights};
            ++k;
        }
        return rates;
    }
    // Returns the figure sampleApps() walked to and takes no step of its own; a second walk here
    // would part the device's use from the apps' shares.
    GPUReader::GPU readGPU(bool) override {
        if (!measured_) return {};
        return {block_.value("gpuName", std::string("AMD Radeon 780M")), gpuNow_,
                std::uint64_t(1.6 * double(1ull << 30)), true};
    }
    std::optional<PowerReader::Reading> readPower() override { return std::nullopt; }
    std::optional<NeuralReader::Reading> readNeural() override {
        // Without a "neural" object there is no reading at all, rather than one of zero. Otherwise
        // 12 ticks in 40 are busy: tick 290 has remainder 10 and is busy, tick 300 has 20 and is
        // idle. The two walks keep separate values, so each burst goes on from the level of the
        // last.
        const Json neural = block_.value("neural", Json::object());
        if (!neural.is_object() || neural.empty()) return std::nullopt;
        // Bursts of inference between idle stretches.
        return NeuralReader::Reading{neural.value("name", std::string()), true,
                                     tick_ % 40 < 12 ? walk(neural_, 8, 70, 9) : walk(idle_, 0, 2, 0.5)};
    }
    std::vector<Sensor> readSensors() override {
        std::vector<Sensor> out;
        for (const auto& v : block_.value("sensors", Json::array()))
            out.push_back({v.value("name", std::string()), v.value("celsius", 0.0)});
        return out;
    }
    std::vector<Fan> readFans() override {
        std::vector<Fan> out;
        // A fan's number is its place in the block's list, counted afresh at each read, so it
        // stays the same between reads.
        int i = 0;
        for (const auto& v : block_.value("fans", Json::array()))
            out.push_back({i++, v.value("rpm", 0.0), 0, v.value("max", 0.0)});
        return out;
    }
    AudioReader::Snapshot readAudio() override {
        AudioReader::Snapshot s;
        // An output without "volume" gets nullopt, which keeps it apart from one turned down to
        // zero.
        for (const auto& o : block_.value("audioOutputs", Json::array()))
            s.outputs.push_back(
                {std::uint32_t(o.value("id", 0)), o.value("name", std::string()), o.value("default", false),
                 o.contains("volume") ? std::optional<float>(float(o.at("volume").get<double>()))
                                      : std::nullopt,
                 o.value("muted", false)});
        for (const auto& o : block_.value("audioClients", Json::array())) {
            AudioClient c;
            c.pid = o.value("pid", 0);
            if (o.contains("desktopID")) c.bundleID = o.at("desktopID").get<std::string>();
            c.playing = o.value("playing", false);
            c.recording = o.value("recording", false);
            s.clients.push_back(c);
        }
        return s;
    }
    BluetoothDevice::Reading readBluetooth() override {
        BluetoothDevice::Reading reading;
        reading.noService = block_.value("noBluetoothService", false);
        // A reference into `reading`, so what is pushed here is returned with it.
        auto& out = reading.devices;
        for (const auto& o : block_.value("bluetooth", Json::array())) {
            BluetoothDevice d;
            d.name = o.value("name", std::string());
            d.connected = o.value("connected", false);
            d.kind = o.value("kind", std::string());
            // One level, or labelled levels: [{"label": "Left", "percent": 15}, …].
            if (o.contains("battery") && o.at("battery").is_array())
                for (const auto& b : o.at("battery"))
                    d.battery.push_back({b.value("label", std::string()), b.value("percent", 0)});
            else if (o.contains("battery"))
                d.battery.push_back({"Battery", o.at("battery").get<int>()});
            out.push_back(d);
        }
        return reading;
    }

  private:
    const Json block_; // read from the monitor's threads: only through const lookups
    const HostVitals::Disk homeDisk_;
    // The walks share this one generator, so the figures depend on the order of the reads as well
    // as on the seed: another walk() call shifts the numbers drawn after it.
    std::mt19937 random_;
    const bool steady_;
    bool measured_ = false;
    int tick_ = 0;
    // Where the walks start, and in a steady source the very figures read. Keep each within the
    // bounds its walk() call passes, or clamping will change it.
    double disk_ = 1, cpu_ = 30, memory_ = 12, swap_ = 0.8, pressure_ = 35, down_ = 8e5, up_ = 2e5, gpu_ = 20;
    // gpuNow_ starts equal to gpu_, so a GPU read before the first app sample still has a
    // plausible figure.
    double neural_ = 30, idle_ = 0.5, gpuNow_ = 20, appsGB_ = 0;
    std::vector<AppUsage> apps_;
    PidTable<std::string> appOfPID_;
    PidTable<double> cpuByPID_;
};

using shot::settle;

QImage grabMain(AppState& state, const std::string& tab, const std::function<void(MainWindow&)>& setUp = {}) {
    AppStatePopoverOps ops(state);
    return shot::mainWindow(state, ops, tab, setUp);
}

QImage grabPopover(AppState& state, PopoverTab tab) {
    AppStatePopoverOps ops(state);
    return shot::popover(state, ops, tab);
}

// The menu's look only: nothing is chosen in a picture.
struct PictureActions final : AppActions {
    // The answers are the same for every app and do not look at the machine, so the menu does not
    // vary with where the picture is drawn.
    bool canQuit(const AppUsage&) override { return true; }
    void quit(const AppUsage&) override {}
    void forceQuit(const AppUsage&, QWidget*) override {}
    std::optional<std::string> revealPath(const AppUsage& app) override { return "/usr/bin/" + app.name; }
    void reveal(const AppUsage&) override {}
};

// popup() returns at once, where exec() would wait for a choice. The attribute keeps the menu off
// the screen while Qt still lays it out, and events are settled before and after the resize so the
// grab sees the final size. `actions` is declared first because the menu refers to it.
QImage grabMenu(AppState& state, const AppUsage& app) {
    PictureActions actions;
    AppRowMenu menu(state, actions, app);
    menu.setAttribute(Qt::WA_DontShowOnScreen);
    menu.popup(QPoint(0, 0));
    settle();
    menu.adjustSize();
    settle();
    QImage image = menu.grab().toImage();
    menu.hide();
    return image;
}

} // namespace

Json vitalsBlock(const ShotScenario& scenario) {
    // A block that is no object reads as none: nothing measured.
    const Json& found = scenario.block("vitals");
    return found.is_object() ? found : Json::object();
}

void useShotVitals(FakeAppServices& services, const ShotScenario& scenario, const Json& readings,
                   bool steady) {
    // The sources copy the block and the disk figures, so neither argument has to outlive this
    // call.
    services.services().vitalsSources = std::make_unique<ShotVitalsSources>(readings, scenario.disk, steady);
}

std::unique_ptr<AppState> vitalsState(FakeAppServices& services, const ShotScenario& scenario,
                                      const Json& readings) {
    scenario.prepare(services);
    // Has to come before take(), which hands the services to the new state.
    useShotVitals(services, scenario, readings);
    auto state = std::make_unique<AppState>(services.take());
    scenario.apply(*state);
    // An empty block gets a single tick. Otherwise "ticks" decides, 300 by default: at 2 s a
    // reading that is ten minutes of history.
    auto& monitor = state->monitor();
    // Fill the charts: the reads run here, synchronously, as a tick's would.
    shot::tickMonitor(monitor, readings.empty() ? 1 : readings.value("ticks", 300));
    monitor.refreshBluetooth(true);
    settle();
    return state;
}

std::vector<std::pair<std::string, QImage>> vitalsShots(const ShotScenario& scenario,
                                                        const std::function<bool(const std::string&)>& want) {
    std::vector<std::pair<std::string, QImage>> shots;
    const std::vector<std::string> tabs = {"cpu",     "memory",  "gpu",   "neural",   "disk",
                                           "network", "sensors", "sound", "bluetooth"};
    const std::vector<std::pair<std::string, PopoverTab>> popoverTabs = {
        {"cpu", PopoverTab::cpu},
        {"memory", PopoverTab::memory},
        {"disk", PopoverTab::disk},
        {"network", PopoverTab::network},
        {"gpu", PopoverTab::gpu},
        {"sound", PopoverTab::sound},
        {"bluetooth", PopoverTab::bluetooth},
        {"overview-vitals", PopoverTab::overview}};
    // Decides whether the costly state is needed at all. A picture added below must be named here
    // too, or asking for it alone returns nothing.
    bool wanted = want("main-cpu-inspector") || want("main-cpu-inspector-gone") ||
                  want("main-gpu-unmeasured") || want("appmenu") || want("popover-overview-vitals") ||
                  want("worth-a-look") || want("worth-a-look-empty");
    for (const auto& tab : tabs)
        wanted = wanted || want("main-" + tab) || want("popover-" + tab);
    if (!wanted) return shots;

    // Declared before the services and the state, so it is destroyed after them and the folder
    // outlasts its users.
    QTemporaryDir root;
    if (!root.isValid()) throw std::runtime_error("no temporary folder for the state");
    const Json block = vitalsBlock(scenario);
    FakeAppServices services(root.path().toStdString(), ShotScenario::clock());
    auto owned = vitalsState(services, scenario, block);
    AppState& state = *owned;
    auto& monitor = state.monitor();

    for (const auto& tab : tabs) {
        const std::string name = "main-" + tab;
        if (want(name)) shots.emplace_back(name, grabMain(state, tab));
    }
    if (want("main-cpu-inspector") && !monitor.usage().apps.empty()) {
        state.setSelectedAppName(monitor.usage().apps.front().name);
        shots.emplace_back("main-cpu-inspector", grabMain(state, "cpu"));
        // Cleared again so the inspector does not appear in the pictures that follow.
        state.setSelectedAppName(std::nullopt);
    }
    if (want("main-cpu-inspector-gone")) {
        // Selected, then quit before the next sample.
        state.setSelectedAppName("Spotify");
        // Needs a scenario whose apps do not include the selected name.
        shots.emplace_back("main-cpu-inspector-gone", grabMain(state, "cpu"));
        state.setSelectedAppName(std::nullopt);
    }
    for (const auto& [name, tab] : popoverTabs)
        if (want("popover-" + name)) shots.emplace_back("popover-" + name, grabPopover(state, tab));
    // Comes after the pages and popovers, since the left-behind processes set here would otherwise
    // show in their overview.
    if (!block.empty() && (want("worth-a-look") || want("worth-a-look-empty"))) {
        // Left-behind processes raise their finding beside the busy app's (an idle dev server
        // needs half an hour of the monitor's own clock).
        monitor.setLeftBehind({3, 412'000'000});
        for (int i = 0; i < 3; ++i)
            monitor.apply(monitor.read(monitor.plan()));
        // Builds a new page per call, so the second picture starts from the monitor's state alone.
        // The height is set twice because the size hint can change once the page has been shown
        // and laid out.
        const auto looks = [&] {
            GivenFileChooser files(std::nullopt);
            OverviewPage page(state, files);
            page.resize(1100, page.sizeHint().height());
            page.show();
            settle(&state);
            page.resize(1100, page.sizeHint().height());
            settle(&state);
            return page.worthALook()->grab().toImage();
        };
        if (want("worth-a-look")) shots.emplace_back("worth-a-look", looks());
        // Between the two pictures, so the same page is drawn first with its findings and then
        // without.
        monitor.clearInsights();
        if (want("worth-a-look-empty")) shots.emplace_back("worth-a-look-empty", looks());
    }
    if (want("appmenu") && !monitor.usage().apps.empty()) {
        const auto& apps = monitor.usage().apps;
        // The pin is stored in the shared state's preferences, so this waits until the other
        // pictures of that state are taken.
        PinStore(state.preferences()).toggle(apps.front().name);
        shots.emplace_back("appmenu", grabMenu(state, apps.front()));
    }
    state.shutdown();
    if (want("main-gpu-unmeasured") && !block.empty()) {
        // The same readings from a driver that reports no GPU use per app.
        QTemporaryDir otherRoot;
        if (!otherRoot.isValid()) throw std::runtime_error("no temporary folder for the state");
        auto unmeasuredBlock = block;
        // sampleApps() then drops each app's GPU figure, while readGPU() still reports the
        // device's.
        unmeasuredBlock["gpuMeasured"] = false;
        FakeAppServices other(otherRoot.path().toStdString(), ShotScenario::clock());
        // The new folder also keeps the pin stored above out of this picture.
        auto unmeasured = vitalsState(other, scenario, unmeasuredBlock);
        shots.emplace_back("main-gpu-unmeasured", grabMain(*unmeasured, "gpu"));
        unmeasured->shutdown();
    }
    return shots;
}

} // namespace havlorn
