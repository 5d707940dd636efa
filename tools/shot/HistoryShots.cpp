/*
 * Pictures the pages that show saved readings and stops, using seeded data so that runs can be
 * compared. The data is written to files in a temporary folder and the fake readers are filled
 * first; the app state is then made over them, waits for its store to load and is ticked before
 * the first grab. The pictures share that state, so one that changes it either puts it back or
 * comes after those that need the old value. The loading picture gets a second state of its own,
 * whose load is held back.
 */
#include "tools/shot/HistoryShots.h"

#include "Havlorn/Fakes/FakeAppServices.h"
#include "Havlorn/Fakes/Recorders.h"
#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/State/SystemMonitor.h"
#include "Havlorn/Views/AppStatePopoverOps.h"
#include "Havlorn/Views/History/KillLogTotalsSection.h"
#include "Havlorn/Views/History/LogSettings.h"
#include "Havlorn/Views/Main/MainWindow.h"
#include "Havlorn/Views/Vitals/OverTimeSection.h"
#include "Havlorn/Views/Vitals/OverviewPage.h"
#include "HavlornCore/vitals/MetricStore.h"
#include "HavlornLogic/foundation/Json.h"
#include "tools/shot/ShotScenario.h"
#include "tools/shot/ShotSupport.h"
#include "tools/shot/VitalsShots.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cmath>
#include <random>

namespace havlorn {

namespace {

using shot::settle;

// The tab reaches the window through the stored preference, which is therefore written before the
// window is made. The preference is left at that tab afterwards.
QImage grabMain(AppState& state, const std::string& tab) {
    AppStatePopoverOps ops(state);
    GivenFileChooser files(std::nullopt);
    state.preferences().setString("mainWindowTab", tab);
    MainWindow window(state, ops, files);
    window.resize(MainWindow::defaultSize);
    window.show();
    settle(&state);
    // Sized again once the layout has settled, so the picture has the default size even if showing
    // the window changed it.
    window.resize(MainWindow::defaultSize);
    settle(&state);
    QImage image = window.grab().toImage();
    window.hide();
    return image;
}

// A seeded month of readings every 300 s up to `end`: a daily rhythm with
// noise, a few stretches of memory near full, apps sharing the CPU time.
std::vector<MetricPoint> generatedReadings(Timestamp end, int days, unsigned seed) {
    // The noise is drawn in a fixed order from this one generator, so adding or moving a draw
    // changes the values that follow it for the same seed.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(0, 1);
    const std::vector<std::string> apps = {"Code", "node", "python3", "Firefox", "cargo", "docker", "Slack"};
    std::vector<MetricPoint> points;
    // A day holds 288 steps of 300 s, so 30 days make 8,640 points. The index counts down, which
    // puts the oldest point first and the last one exactly at `end`.
    const int count = days * 288;
    points.reserve(std::size_t(count));
    for (int i = count - 1; i >= 0; --i) {
        MetricPoint p;
        p.time = end - double(i) * 300;
        const double hour = std::fmod((p.time.secondsSince1970() / 3600.0), 24.0);
        // Swings between 0 and 1 over the UTC day: 0 at hour 3, 0.5 at hour 9 and 1 at hour 15.
        const double day = 0.5 + 0.5 * std::sin((hour - 9) / 24 * 2 * M_PI);
        // Multiplying two draws makes high peaks rare, as the product averages a quarter. At hour
        // 15 the result lies between 53 and 78, at hour 3 between 8 and 33.
        p.cpu = std::clamp(8 + 45 * day + 25 * noise(random) * noise(random), 0.0, 100.0);
        p.memoryTotal = 32ull << 30;
        const double share = std::clamp(0.45 + 0.3 * day + 0.2 * noise(random) * noise(random), 0.0, 0.97);
        p.memoryUsed = std::uint64_t(share * double(p.memoryTotal));
        p.down = 2e5 * day * noise(random);
        p.up = 3e4 * day * noise(random);
        p.diskRead = 4e6 * noise(random) * day;
        p.diskWrite = 2e6 * noise(random) * day;
        p.power = 6 + 20 * day * noise(random);
        p.temperature = 40 + 35 * day + 5 * noise(random);
        p.gpu = 30 * day * noise(random);
        // An app's share shrinks with its place in the list. At 50% cpu the base is 150, so the
        // first app gets 52.5 and the second 26.25, each then scaled by a factor between 0.5 and
        // 1.5.
        for (std::size_t a = 0; a < apps.size(); ++a)
            p.topCPU[apps[a]] = 300 * p.cpu / 100 * (0.35 / double(a + 1)) * (0.5 + noise(random));
        points.push_back(std::move(p));
    }
    return points;
}

} // namespace

std::vector<KillLogEntry> generatedKills(Timestamp end, int count, unsigned seed) {
    std::mt19937 random(seed);
    const std::vector<std::string> commands = {"node node_modules/.bin/vite --port 5173",
                                               "python3 -m http.server 8000",
                                               "next-server (v14.2.3)",
                                               "cargo watch -x run",
                                               "npm exec tsc --watch --project tsconfig.build.json",
                                               "uvicorn app.main:app --reload --port 8080"};
    const std::vector<KillLogEntry::Trigger> triggers = {
        KillLogEntry::Trigger::manual, KillLogEntry::Trigger::reaper, KillLogEntry::Trigger::killAll,
        KillLogEntry::Trigger::cli, KillLogEntry::Trigger::mcp};
    std::vector<KillLogEntry> entries;
    for (int i = count - 1; i >= 0; --i) {
        KillLogEntry e;
        // Oldest first, with the newest 600 s before `end`. For 60 stops the oldest lies 59 *
        // 11,000 + 600 = 649,600 s back, about seven and a half days.
        e.time = end - double(i) * 11'000 - 600;
        e.pid = 4000 + int(random() % 5000);
        e.command = commands[std::size_t(random() % commands.size())];
        if (random() % 3 != 0) e.origin = random() % 2 ? "Claude Code" : "Codex";
        // Between 40 and 939 MiB, as the shift by 20 turns the number into bytes.
        e.freedBytes = (std::uint64_t(random() % 900) + 40) << 20;
        e.signal = random() % 4 == 0 ? "SIGTERM, SIGKILL" : "SIGTERM";
        e.trigger = triggers[std::size_t(random() % triggers.size())];
        // Picked by index rather than by chance, so the number of dry runs does not depend on the
        // seed: 60 stops hold seven, at i = 58, 49 and so on down to 4. Fewer than five stops hold
        // none.
        e.result =
            i % 9 == 4 ? std::string(KillLogEntry::resultDryRun) : std::string(KillLogEntry::resultStopped);
        if (e.trigger == KillLogEntry::Trigger::reaper) e.rule = "Idle dev servers";
        if (random() % 2) e.cpuPercent = double(random() % 400) / 10;
        entries.push_back(std::move(e));
    }
    return entries;
}

namespace {

// A desk machine: a few apps (two drawing power), sensors and two fans, a
// speaker with one app playing, and earbuds.
void machine(FakeVitalsSources& vitals) {
    const auto app = [](std::string name, std::string id, double cpu, std::uint64_t memory, double power) {
        AppUsage a;
        a.name = std::move(name);
        // An empty id leaves the bundle ID unset instead of storing an empty string.
        if (!id.empty()) a.bundleID = std::move(id);
        a.cpu = cpu;
        a.memory = memory;
        a.power = power;
        return a;
    };
    vitals.usage.apps = {app("Code", "code.desktop", 18.4, 2'400'000'000, 6.2),
                         app("node", "", 31.0, 1'100'000'000, 9.8),
                         app("Firefox", "firefox.desktop", 7.5, 1'800'000'000, 0),
                         app("python3", "", 4.1, 600'000'000, 0),
                         app("Slack", "slack.desktop", 1.2, 700'000'000, 0),
                         app("docker", "", 2.8, 900'000'000, 0),
                         app("cargo", "", 0.6, 300'000'000, 0)};
    // The parts add up and should be changed together: 14 + 3 + 2 GiB make the 19 used, and 19
    // used with 13 free make the total of 32.
    vitals.memory = {.total = 32ull << 30,
                     .used = 19ull << 30,
                     .app = 14ull << 30,
                     .wired = 3ull << 30,
                     .compressed = 2ull << 30,
                     .free = 13ull << 30};
    vitals.usage.processCount = 412;
    vitals.usage.unmeasured = 6;
    vitals.usage.powerMeasured = true;
    vitals.sensors = {{"Package id 0", 58}, {"Core 0", 55}, {"Core 1", 56}, {"nvme Composite", 41}};
    vitals.fans = {{0, 1430.6, 0, 0}, {1, 1210, 0, 0}};
    AudioDevice speakers;
    speakers.name = "Built-in Speakers";
    speakers.isDefault = true;
    speakers.volume = 0.62f;
    // The client carries the same identifier as the Firefox entry in the app list, so both
    // describe one app.
    vitals.audio = {{speakers}, {AudioClient{4100, std::string("firefox.desktop"), true, false}}};
    BluetoothDevice buds;
    buds.name = "Studio Buds";
    buds.connected = true;
    buds.battery = {{"Left", 84}, {"Right", 80}};
    vitals.bluetooth = {buds};
}

} // namespace

// Has to run before the services are taken for a state, because it writes the files that state
// loads. With a missing or empty block it creates the support folder and leaves the readers as
// they are.
void prepareHistory(FakeAppServices& services, const ShotScenario& scenario) {
    // A block that is no object reads as none: an empty store.
    const Json& found = scenario.block("history");
    const Json block = found.is_object() ? found : Json::object();
    const auto now = ShotScenario::clock();
    const unsigned seed = unsigned(block.value("seed", 7));
    const auto support = services.services().paths.appSupport;
    std::filesystem::create_directories(support);
    if (!block.empty()) {
        // The writer's own load is finished before the points are set, so the two cannot overlap.
        // save() and flush() come before the writer goes out of scope, so that the file is ready
        // for the state's own store.
        MetricStore writer(support / MetricStore::fileName);
        writer.waitUntilLoaded();
        writer.setPoints(generatedReadings(now - 120, block.value("days", 30), seed));
        writer.save();
        writer.flush();
        KillLog(support).append(generatedKills(now, block.value("kills", 60), seed));
    }
    // The prepared readers, with the scenario's disk.
    FakeVitalsSources* vitals = services.vitals;
    const Json battery = block.value("battery", Json::object());
    // A battery that is missing, empty or no object leaves the reader's battery untouched. One
    // with any entry counts as present, with defaults for level and charging, while the minutes
    // left stay unset unless given.
    if (battery.is_object() && !battery.empty()) {
        vitals->battery.present = true;
        vitals->battery.level = battery.value("level", 76);
        vitals->battery.onAC = battery.value("onAC", false);
        vitals->battery.charging = battery.value("charging", false);
        if (battery.contains("minutesLeft"))
            vitals->battery.minutesLeft = battery.at("minutesLeft").get<int>();
    }
    if (!block.empty()) machine(*vitals);
}

std::vector<std::pair<std::string, QImage>>
historyShots(const ShotScenario& scenario, const std::function<bool(const std::string&)>& want) {
    std::vector<std::pair<std::string, QImage>> shots;
    // Names that decide whether a state is built at all. A new picture must be added here as well
    // as below, or asking for it alone returns nothing.
    const std::vector<std::string> names = {
        "main-overview", "main-overview-loading", "main-history",   "main-history-killLogUnreadable",
        "main-battery",  "main-battery-desktop",  "killlog-totals", "killlog-clear",
        "overview-lower"};
    bool wanted = false;
    for (const auto& name : names)
        wanted = wanted || want(name);
    if (!wanted) return shots;
    // Declared before the services and the state, so the folder is removed after they are
    // destroyed.
    QTemporaryDir root;
    if (!root.isValid()) throw std::runtime_error("no temporary folder for the state");
    FakeAppServices services(root.path().toStdString(), ShotScenario::clock());
    scenario.prepare(services);
    FakeVitalsSources* vitals = services.vitals;
    prepareHistory(services, scenario);
    // Live readings and no saved history (the busy machine): the overview
    // shows those readings, its apps among them.
    const Json readings = vitalsBlock(scenario);
    if (!scenario.block("history").is_object() && !readings.empty()) {
        useShotVitals(services, scenario, readings);
        vitals = nullptr; // gone with the readers it made
    }
    AppState state(services.take());
    scenario.apply(state);
    // The saved days are in the store before the ticks add live readings, and before the first
    // picture is taken.
    state.monitor().store().waitUntilLoaded();
    shot::tickMonitor(state.monitor(), 60);
    settle(&state);

    if (want("main-overview")) shots.emplace_back("main-overview", grabMain(state, "overview"));
    if (want("main-history")) shots.emplace_back("main-history", grabMain(state, "history"));
    if (want("main-history-killLogUnreadable")) {
        state.setKillLogProblem("it is a symbolic link");
        shots.emplace_back("main-history-killLogUnreadable", grabMain(state, "history"));
        state.setKillLogProblem(std::nullopt);
    }
    if (want("overview-lower")) {
        // The sections under the tiles, which the window shows once scrolled.
        GivenFileChooser files(std::nullopt);
        OverviewPage page(state, files);
        // Chosen before the height is taken from the size hint, so the page is measured with this
        // range. The height is taken again after settling, when the hint may have changed.
        page.overTime()->setRange(OverTime::Range::week);
        page.resize(1100, page.sizeHint().height());
        page.show();
        settle(&state);
        page.resize(1100, page.sizeHint().height());
        settle(&state);
        shots.emplace_back("overview-lower", page.grab().toImage());
    }
    if (want("main-battery")) shots.emplace_back("main-battery", grabMain(state, "battery"));
    // Clears the battery for good, so it must follow the main-battery picture. The one tick brings
    // the change into the state. Without the pointer to the readers the picture is left out.
    if (want("main-battery-desktop") && vitals) {
        vitals->battery = {};
        shot::tickMonitor(state.monitor(), 1);
        shots.emplace_back("main-battery-desktop", grabMain(state, "battery"));
    }
    if (want("killlog-totals")) {
        QWidget frame;
        frame.setObjectName("shotFrame");
        auto* column = new QVBoxLayout(&frame);
        column->setContentsMargins(20, 20, 20, 20);
        auto* section = new KillLogTotalsSection(state, &frame);
        column->addWidget(section);
        column->addStretch(1);
        frame.resize(520, 560);
        frame.show();
        settle(&state);
        shots.emplace_back("killlog-totals", frame.grab().toImage());
    }
    if (want("killlog-clear")) {
        GivenFileChooser files(std::nullopt);
        QWidget frame;
        auto* column = new QVBoxLayout(&frame);
        auto* log = new LogSettings(state, &files, &frame);
        column->addWidget(log);
        frame.resize(760, 520);
        frame.show();
        settle(&state);
        // Button and question box are found by object name, so a rename in the view must be
        // matched here. The click has to return while the question is still open, because the box
        // is looked up afterwards; it is then rejected, not confirmed.
        log->findChild<QPushButton*>("clearKillLog")->click();
        settle(&state);
        if (auto* box = frame.findChild<QMessageBox*>("clearKillLogConfirm")) {
            box->adjustSize();
            settle(&state);
            shots.emplace_back("killlog-clear", box->grab().toImage());
            box->reject();
        }
    }
    state.shutdown();

    if (want("main-overview-loading")) {
        QTemporaryDir second;
        FakeAppServices held(second.path().toStdString(), ShotScenario::clock());
        scenario.prepare(held);
        auto release = std::make_shared<QSemaphore>();
        // The semaphore starts at zero, so the hook blocks until the release below. This state
        // must not wait for its store to load before that, as the wait could not end. The shared
        // pointer keeps the semaphore alive for as long as the hook exists.
        held.services().beforeMetricsLoad = [release] { release->acquire(); };
        AppState loading(held.take());
        scenario.apply(loading);
        shot::tickMonitor(loading.monitor(), 30);
        shots.emplace_back("main-overview-loading", grabMain(loading, "overview"));
        // Let go before shutdown(), so that closing the state does not meet a load that is still
        // blocked.
        release->release();
        loading.shutdown();
    }
    return shots;
}

} // namespace havlorn
