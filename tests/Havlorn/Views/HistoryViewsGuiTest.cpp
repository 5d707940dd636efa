// The history views as a user meets them: the kill log lists new stops
// newest first, clearing forgets the kill log and the recorded ancestry and
// nothing of the storage history, a failed export says why, the totals
// follow the log while shown, a kill log that can't be read is said in
// History and the popover, and the Over time section charts exactly the
// readings of its range from a history saved to disk.
#include "Havlorn/Kit/BigTile.h"
#include "Havlorn/Kit/Charts/ChartView.h"
#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/HeroCard.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/LookRow.h"
#include "Havlorn/Model/History/HistoryTexts.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/State/SystemMonitor.h"
#include "Havlorn/Views/History/HistoryPages.h"
#include "Havlorn/Views/History/KillLogModel.h"
#include "Havlorn/Views/History/KillLogTotalsSection.h"
#include "Havlorn/Views/History/LogSettings.h"
#include "Havlorn/Views/PopoverView.h"
#include "Havlorn/Views/Vitals/HardwareRowView.h"
#include "Havlorn/Views/Vitals/OverTimeSection.h"
#include "Havlorn/Views/Vitals/OverviewPage.h"
#include "Havlorn/Views/Vitals/RightNowSection.h"
#include "Havlorn/Views/Vitals/StatusLine.h"
#include "Havlorn/Views/support/FontChecks.h"
#include "Havlorn/Views/support/PopoverHarness.h"
#include "HavlornCore/cleanup/CleanupLog.h"
#include "HavlornCore/cleanup/DiskHistory.h"
#include "HavlornCore/vitals/MetricStore.h"
#include "common/AccessibleWalk.h"

#include <QApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSemaphore>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace havlorn;
using namespace havlorn::test;

namespace {

// Builds one log entry. Trigger and origin keep their defaults, which the table shows as "manual"
// and as an empty cell. The freed amount is 1 << 20 = 1,048,576 bytes, which the totals section
// writes as "1 MB".
KillLogEntry kill(Timestamp at, std::int32_t pid, std::string command, std::string result = "stopped") {
    KillLogEntry e;
    e.time = at;
    e.pid = pid;
    e.command = std::move(command);
    e.result = std::move(result);
    e.signal = "SIGTERM";
    e.freedBytes = 1 << 20;
    return e;
}

// Reads a whole file into a string. A file that can't be opened gives an empty string, the same as
// an empty file.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Looks through the application's top-level windows rather than a view's children, so it also
// works after the view is deleted. A box that was closed but still exists doesn't count, and null
// means that none is open.
QMessageBox* openBox(const char* name) {
    for (auto* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget);
            box && box->objectName() == name && box->isVisible())
            return box;
    return nullptr;
}

// A history of `days` days, one reading every 300 s up to `end`.
std::vector<MetricPoint> generated(Timestamp end, int days) {
    std::vector<MetricPoint> points;
    // 86400 s in a day / 300 s = 288 readings, so 30 days make 8640.
    const int count = days * 288;
    // Counts down so that the points come out oldest first: the first lies (count - 1) * 300 s
    // before `end`, and the last, with i = 0, exactly at `end`.
    for (int i = count - 1; i >= 0; --i) {
        MetricPoint p;
        p.time = end - double(i) * 300;
        // Runs through the values 0 to 96 over and over, so neighbouring readings differ.
        p.cpu = double(i % 97);
        p.memoryUsed = 8ull << 30;
        p.memoryTotal = 16ull << 30;
        // One app for each reading, app0 to app6 in turn, so the CPU time is spread over seven
        // names.
        p.topCPU = {{"app" + std::to_string(i % 7), 1.0}};
        points.push_back(p);
    }
    return points;
}

// The monitor's readers with a machine that has apps (one drawing power),
// sensors and a fan, a speaker, and earbuds on Bluetooth.
struct MachineSource final : VitalsSources {
    // Empty tables kept as members because appOfPID() and cpuByPID() hand out references, which
    // have to stay valid after the call.
    PidTable<std::string> none;
    PidTable<double> noCPU;
    std::optional<HostVitals::CPU> readCPU(std::vector<HostVitals::CPUTicks>&) override {
        return HostVitals::CPU{30, 20, 10, 8, 1, {}};
    }
    HostVitals::Memory readMemory() override {
        // The parts add up: 6 GB app + 2 GB wired = 8 GB used, and with 8 GB free that makes the
        // total of 16 GB.
        return {.total = 16ull << 30,
                .used = 8ull << 30,
                .app = 6ull << 30,
                .wired = 2ull << 30,
                .free = 8ull << 30};
    }
    double readPressure() override { return 0; }
    HostVitals::Network readNetwork(std::optional<HostVitals::NetworkTotals>& last) override {
        last = HostVitals::NetworkTotals{};
        return {};
    }
    HostVitals::Disk readDisk() override { return {}; }
    HostVitals::Battery readBattery() override { return {}; }
    AppUsageSample sampleApps() override {
        AppUsageSample s;
        // Makes one app with 1 GB of memory. An app without a bundle ID, like node below, passes
        // nullopt.
        const auto app = [](std::string name, std::optional<std::string> id, double cpu, double power) {
            AppUsage a;
            a.name = std::move(name);
            a.bundleID = std::move(id);
            a.cpu = cpu;
            a.memory = 1ull << 30;
            a.power = power;
            return a;
        };
        // Three apps for three cases of the power card: Editor draws nothing, node draws 2.5 W,
        // and Browser's 0.001 W is too little to be listed. One slice is expected from them.
        s.apps = {app("Editor", "org.example.Editor", 12, 0), app("node", std::nullopt, 30, 2.5),
                  app("Browser", "org.example.Browser", 5, 0.001)};
        // This count and the next one come back word for word in the status line: "120 processes"
        // and "4 system processes not measured".
        s.processCount = 120;
        s.unmeasured = 4;
        s.powerMeasured = true;
        return s;
    }
    const PidTable<std::string>& appOfPID() const override { return none; }
    const PidTable<double>& cpuByPID() const override { return noCPU; }
    std::optional<std::map<std::string, NetUsageSampler::Rates>>
    sampleNet(bool, const PidTable<std::string>&) override {
        return std::nullopt;
    }
    GPUReader::GPU readGPU(bool) override { return {}; }
    std::optional<PowerReader::Reading> readPower() override { return std::nullopt; }
    std::vector<Sensor> readSensors() override { return {{"Package id 0", 55}, {"Core 0", 52}}; }
    // The fraction is there to show that the caption cuts it off: 1500.7 is expected as "1500
    // rpm", where rounding would give 1501.
    std::vector<Fan> readFans() override { return {{0, 1500.7, 0, 0}}; }
    // The volume of 0.5 is expected as "50%" on the hardware row, and the single client as "1
    // playing".
    AudioReader::Snapshot readAudio() override {
        AudioDevice speaker;
        speaker.name = "Speakers";
        speaker.isDefault = true;
        speaker.volume = 0.5f;
        return {{speaker}, {AudioClient{7, {}, true, false}}};
    }
    BluetoothDevice::Reading readBluetooth() override {
        BluetoothDevice buds;
        buds.name = "Buds";
        buds.connected = true;
        // One part with a charge is enough for the caption "Buds 80%".
        buds.battery = {{"Left", 80}};
        return {{buds}};
    }
};

// Shared by the tests below. Views get a pointer or reference to `files`, so it lives in the
// fixture and outlasts the views that the tests make on their stack.
struct HistoryViews : ::testing::Test {
    // The harness starts at the real time, the same clock by which the tests stamp their log
    // entries.
    StateHarness harness{Timestamp::now()};
    // No path stands for a chooser that the user cancelled; a test that wants a file written sets
    // one with setPath().
    GivenFileChooser files{std::nullopt};
    std::filesystem::path support() const { return harness.appSupport(); }
};

} // namespace

TEST_F(HistoryViews, killLogListsNewestFirstAndExportIsOffWhileEmpty) {
    auto& state = harness.start();
    LogSettings view(state, &files);
    view.show();
    ASSERT_TRUE(harness.until([&] { return view.isVisible(); }));
    auto* exportButton = view.findChild<QPushButton*>("exportKillLog");
    settleViews();
    EXPECT_FALSE(exportButton->isEnabled());

    const auto now = Timestamp::now();
    // Appended oldest first, one minute apart, so the expected order can come only from the view
    // turning the list round.
    state.killLog().append({kill(now - 60, 11, "node old.js"), kill(now, 12, "vite --port 5173")});
    // The entries were written behind the view's back, so it is told to read again. The rows
    // arrive later, hence the wait on the count.
    view.reload();
    ASSERT_TRUE(harness.until([&] { return view.model().rowCount() == 2; }));
    EXPECT_EQ(view.model().data(view.model().index(0, KillLogModel::command), Qt::DisplayRole).toString(),
              "vite --port 5173");
    // The tooltip carries the whole command too, for a column too narrow to show it.
    EXPECT_EQ(view.model().data(view.model().index(0, KillLogModel::command), Qt::ToolTipRole).toString(),
              "vite --port 5173");
    EXPECT_EQ(view.model().data(view.model().index(1, KillLogModel::trigger), Qt::DisplayRole).toString(),
              "manual");
    EXPECT_EQ(view.model().data(view.model().index(1, KillLogModel::origin), Qt::DisplayRole).toString(), "");
    EXPECT_TRUE(exportButton->isEnabled());

    // The time column holds its whole text: date and time, nothing elided.
    auto* table = view.findChild<QTableView*>("killLogTable");
    ASSERT_TRUE(table);
    const QString shown =
        view.model().data(view.model().index(0, KillLogModel::time), Qt::DisplayRole).toString();
    // Qt's item delegate leaves the focus-frame margin plus one pixel on each side of a cell's
    // text. With a margin of 2 that is 2 * 2 + 2 = 6 pixels in all.
    const int cellMargins = 2 * table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 2;
    EXPECT_GE(table->horizontalHeader()->sectionSize(KillLogModel::time),
              table->fontMetrics().horizontalAdvance(shown) + cellMargins)
        << shown.toStdString();
    // So does a stop that took both signals.
    EXPECT_GE(table->horizontalHeader()->sectionSize(KillLogModel::signal),
              table->fontMetrics().horizontalAdvance("SIGTERM, SIGKILL") + cellMargins);
}

TEST_F(HistoryViews, clearForgetsTheKillLogAndAncestryButNotTheStorageHistory) {
    // An output stream doesn't create missing folders, so the support folder has to exist before
    // the two files are written.
    std::filesystem::create_directories(support());
    // The unnamed stream closes at the end of the statement, so the text is on disk before slurp()
    // reads it back.
    std::ofstream(support() / DiskHistory::file) << "date,used\n2026-12-01,100\n";
    std::ofstream(support() / CleanupLog::file) << "{\"kept\":true}\n";
    // Both files are read before the state starts, so a change made at start-up would show in the
    // final comparison as well as one made by clearing.
    const auto diskHistory = slurp(support() / DiskHistory::file);
    const auto cleanup = slurp(support() / CleanupLog::file);
    auto& state = harness.start();
    state.killLog().append(kill(Timestamp::now(), 11, "node old.js"));
    LogSettings view(state, &files);
    view.show();
    ASSERT_TRUE(harness.until([&] { return view.model().rowCount() == 1; }));

    // Cancelling the question changes nothing.
    view.findChild<QPushButton*>("clearKillLog")->click();
    // The question opens without blocking the click, which is why the test can go on, find the box
    // and press its buttons.
    auto* box = openBox("clearKillLogConfirm");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Clear the kill log and recorded ancestry?");
    box->button(QMessageBox::Cancel)->click();
    settleViews();
    // Checked in the log itself and in the table, since a cancelled question could still empty one
    // of the two.
    EXPECT_EQ(state.killLog().entries().size(), 1u);
    EXPECT_EQ(view.model().rowCount(), 1);

    view.findChild<QPushButton*>("clearKillLog")->click();
    // Looked up again: the cancelled box is no longer visible, so openBox() finds the new one.
    box = openBox("clearKillLogConfirm");
    ASSERT_NE(box, nullptr);
    box->findChild<QPushButton*>("confirmClearKillLog")->click();
    settleViews();
    EXPECT_EQ(view.model().rowCount(), 0);
    EXPECT_FALSE(view.findChild<QPushButton*>("exportKillLog")->isEnabled());
    EXPECT_EQ(slurp(support() / KillLog::fileName), "");
    const auto& calls = harness.fakes.sampler->calls;
    // The ancestry is the sampler's to forget, so the test looks for the request among the calls
    // that the fake sampler noted down.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "clearAncestry"), calls.end());
    // Shutting down drains every pool, the disk side's too.
    harness.state->shutdown();
    EXPECT_EQ(slurp(support() / DiskHistory::file), diskHistory);
    EXPECT_EQ(slurp(support() / CleanupLog::file), cleanup);
}

TEST_F(HistoryViews, aFailedExportSaysWhyAndLeavesNoFile) {
    auto& state = harness.start();
    state.killLog().append(kill(Timestamp::now(), 11, "node old.js"));
    LogSettings view(state, &files);
    view.show();
    ASSERT_TRUE(harness.until([&] { return view.model().rowCount() == 1; }));
    // A path under a regular file is refused even to root.
    std::ofstream(harness.dir / "plain") << "x";
    // "plain" is a file used here as a folder, so opening anything below it fails with the
    // system's "Not a directory", which the message has to pass on.
    const auto target = harness.dir / "plain" / "havlorn-kill-log.csv";
    files.setPath(QString::fromStdString(target.string()));
    view.exportCSV();
    // The write runs on a pool thread, so its failure comes back after exportCSV() has returned.
    ASSERT_TRUE(harness.until([] { return openBox("saveError") != nullptr; }));
    const auto text = openBox("saveError")->text();
    // The message names the file alone, without the folders leading to it.
    EXPECT_TRUE(text.startsWith("Couldn't save havlorn-kill-log.csv: ")) << text.toStdString();
    EXPECT_TRUE(text.contains("Not a directory")) << text.toStdString();
    EXPECT_FALSE(std::filesystem::exists(target));
    // Closed so that the later check for no error box can't find this one.
    openBox("saveError")->close();

    // Cancelling stays silent; a good path holds the listed entries.
    files.setPath(std::nullopt);
    view.exportCSV();
    settleViews();
    EXPECT_EQ(openBox("saveError"), nullptr);
    const auto good = harness.dir / "log.csv";
    files.setPath(QString::fromStdString(good.string()));
    view.exportCSV();
    ASSERT_TRUE(harness.until([&] { return std::filesystem::exists(good); }));
    // The expected text is made from the entries that the table holds, so the file has to match
    // what the user sees listed.
    EXPECT_EQ(slurp(good), KillLog::csv(view.model().entries()));
}

TEST_F(HistoryViews, anExportWhoseWindowClosedBeforeTheWriteEndedShowsNothing) {
    auto& state = harness.start();
    state.killLog().append(kill(Timestamp::now(), 11, "node old.js"));
    // On the heap, so that the window can be deleted while its export is still waiting.
    auto* view = new LogSettings(state, &files);
    view->show();
    ASSERT_TRUE(harness.until([&] { return view->model().rowCount() == 1; }));
    std::ofstream(harness.dir / "plain") << "x";
    // The same kind of impossible path as in the failed export above, so the write is certain to
    // fail and would have an error to show.
    files.setPath(QString::fromStdString((harness.dir / "plain" / "x.csv").string()));
    // Hold every worker of the pool so the write waits.
    QSemaphore release;
    auto& pool = state.ioPool();
    std::vector<QFuture<void>> holds;
    // One blocking job per thread fills the pool. With a limit of 4, for example, four jobs wait
    // on the semaphore and the export is queued behind them.
    for (int i = 0; i < pool.maxThreadCount(); ++i)
        holds.push_back(QtConcurrent::run(&pool, [&release] { release.acquire(); }));
    view->exportCSV();
    // The order matters: the write is queued, the window goes, and only then are the workers let
    // go, so the write ends with no window to report to.
    delete view;
    // One permit for each blocking job; with fewer, a worker would stay stuck and waitForDone()
    // would never return.
    release.release(pool.maxThreadCount());
    pool.waitForDone();
    // Gives whatever the finished write may have posted to this thread its turn. Without it the
    // check for no box would pass before a box had a chance to open.
    settleViews();
    EXPECT_EQ(openBox("saveError"), nullptr);
}

TEST_F(HistoryViews, totalsFollowTheLogWhileShownWithTheDryRunChip) {
    auto& state = harness.start();
    KillLogTotalsSection section(state);
    section.show();
    // The section reads its totals in the background, so the first figures are waited for before
    // the exact text is compared.
    ASSERT_TRUE(
        harness.until([&] { return section.findChild<Label*>("killLogSummary")->text().startsWith("0 "); }));
    EXPECT_EQ(section.findChild<Label*>("killLogSummary")->text(),
              QString::fromUtf8("0 this month \u00B7 0 KB freed"));

    auto dry = kill(Timestamp::now(), 21, "python train.py", "dry run");
    state.killLog().append(dry);
    // The file changed: what the sampler's stamp check announces.
    state.setKillLogStamp(FileStamp::of(support() / KillLog::fileName));
    ASSERT_TRUE(harness.until([&] { return section.findChild<QWidget*>("dryRunChip") != nullptr; }));
    EXPECT_EQ(section.totals().dryRuns, 1);
    // A dry run stops nothing, so it is counted apart and must not raise the number of kills.
    EXPECT_EQ(section.totals().kills, 0);

    // An entry 25 h old counts in 30 days, not today; 23 h old counts in both.
    state.killLog().append(
        {kill(Timestamp::now() - 25 * 3600, 22, "a"), kill(Timestamp::now() - 23 * 3600, 23, "b")});
    state.setKillLogStamp(FileStamp::of(support() / KillLog::fileName));
    // Two and not three, as the dry run from before is still left out.
    ASSERT_TRUE(harness.until([&] { return section.totals().kills == 2; }));
    section.setDays(1);
    ASSERT_TRUE(harness.until([&] { return section.totals().kills == 1; }));
    EXPECT_TRUE(section.findChild<Label*>("killLogSummary")->text().startsWith("1 today"));
    // The latest entries' amounts: semibold, digits of one width.
    const auto amounts = section.findChildren<Label*>("amount");
    // Three although the range is one day: the list of latest entries also holds the dry run and
    // the entry 25 h old, so neither the range nor the kind of entry narrows it.
    ASSERT_EQ(amounts.size(), 3);
    for (const auto* amount : amounts) {
        EXPECT_EQ(amount->text(), "1 MB");
        EXPECT_EQ(amount->font().weight(), QFont::DemiBold);
        EXPECT_TRUE(test::digitsOfOneWidth(amount->font()));
    }
}

TEST_F(HistoryViews, historyHeroNamesTheReaperAndBatteryPageTellsThereIsNone) {
    auto& state = harness.start();
    // Switched on before the page is built, so the hero has to read the rule from the state as it
    // stands.
    state.updateReaperRules([](ReaperRules& r) { r.enabled = true; });
    HistoryPage page(state, files);
    settleViews();
    const auto stats = page.hero()->stats();
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].first, "Reaper");
    // The expected text is made with the state's own dry-run setting, so the test holds whichever
    // way that is set by default.
    EXPECT_EQ(stats[0].second.toStdString(), reaperText(true, state.dryRun()));
    EXPECT_EQ(page.log()->minimumHeight(), 420);

    BatteryPage battery(state);
    // The harness's machine has no battery, so the page has its banner and no hero; a hero would
    // have no figures to show.
    EXPECT_NE(battery.banner(), nullptr);
    EXPECT_EQ(battery.hero(), nullptr);
}

// "0 KB freed" from a log that could not be read would be a false figure:
// the History tab says why above it, the popover and the reaper pane's
// totals in place of it.
TEST_F(HistoryViews, anUnreadableKillLogIsSaidInHistoryAndThePopover) {
    // Planted before the state starts, so the problem arrives with the totals that the fake
    // sampler delivers.
    harness.fakes.sampler->totals.logProblem = "it is a symbolic link";
    auto& state = harness.startHeld(); // no tick's totals in between
    // The views are built after the problem is known, so they have to show it from the beginning;
    // the second half of the test checks that they also follow a change.
    ASSERT_TRUE(harness.until([&] { return state.killLogProblem().has_value(); }));
    HistoryPage page(state, files);
    KillLogTotalsSection totals(state); // the reaper pane's
    totals.show();
    RecordingPopoverOps ops;
    PopoverView popover(state, ops);
    popover.show();
    settleViews();
    const auto* summary = totals.findChild<Label*>("killLogSummary");
    // Searches again at each call, because the line comes and goes with the problem and a kept
    // pointer could outlive its label.
    const auto unreadableLine = [&] {
        // isVisibleTo() asks whether the label would show along with the popover, which passes
        // over labels that are hidden inside it.
        for (auto* label : popover.findChildren<Label*>())
            if (label->text() == "Kill log unreadable" && label->isVisibleTo(&popover)) return label;
        // A lambda's returns must agree on one type, so the null needs the cast to match the
        // Label* returned above.
        return static_cast<Label*>(nullptr);
    };
    ASSERT_TRUE(page.logBanner());
    std::string texts;
    for (auto* label : page.logBanner()->findChildren<Label*>())
        texts += label->text().toStdString() + "\n";
    // Found at position 0: the heading is the first label in the banner, and the reason follows
    // it.
    EXPECT_EQ(texts.find("Kill log unreadable\n"), 0u) << texts;
    EXPECT_NE(texts.find("killlog.jsonl: it is a symbolic link."), std::string::npos) << texts;
    ASSERT_TRUE(unreadableLine());
    EXPECT_NE(unreadableLine()->toolTip().indexOf("it is a symbolic link"), -1);
    EXPECT_EQ(summary->text(), "Kill log unreadable");

    // An empty text stands for a log that could be read. The fake is changed first and the totals
    // are asked for afterwards, so the new answer carries no problem.
    harness.fakes.sampler->totals.logProblem.clear();
    state.reloadFreedTotals();
    ASSERT_TRUE(harness.until([&] { return !state.killLogProblem(); }));
    settleViews();
    // The page and the popover are the same objects as before, so the banner and the line have to
    // go without either being rebuilt.
    EXPECT_FALSE(page.logBanner());
    EXPECT_FALSE(unreadableLine());
    // The section reads its figures again on the pool.
    EXPECT_TRUE(harness.until([&] { return summary->text().startsWith("0 "); }))
        << summary->text().toStdString();
}

TEST_F(HistoryViews, overTimeChartsExactlyTheRangesReadingsOfASavedHistory) {
    // One fixed time for the generated points and for the section's clock. If each took its own, a
    // reading could slip over the edge of a range between two counts.
    const auto now = Timestamp::now();
    {
        std::filesystem::create_directories(support());
        // A store of the test's own writes the file. The block ends its life before the state
        // opens the same file.
        MetricStore writer(support() / MetricStore::fileName);
        // Loading runs in the background, so the points are set only after it is over.
        writer.waitUntilLoaded();
        writer.setPoints(generated(now - 60, 30));
        writer.save();
        // Waits for the save to be carried out, so that the file is complete when the state reads
        // it.
        writer.flush();
    }
    auto& state = harness.start();
    auto& store = state.monitor().store();
    store.waitUntilLoaded();
    // 30 * 288 = 8640 readings, so none was lost on the way to disk and back. This has to hold
    // before the counts by range mean anything.
    ASSERT_EQ(store.points().size(), 30u * 288);
    OverTimeSection section(state, &files);
    section.setClock([now] { return now; });
    for (const auto range : OverTime::allRanges) {
        section.setRange(range);
        // The store is asked for the same span directly, so a reading too many or too few at the
        // start of the range shows as a difference.
        EXPECT_EQ(section.readingCount(), store.points(OverTime::start(range, now)).size())
            << OverTime::title(range);
        // One value per reading: the chart must not thin out or fill in what the range holds.
        EXPECT_EQ(section.chart()->series().front().values.size(), section.readingCount());
    }
    section.setRange(OverTime::Range::day);
    // Times and peaks keep their width as they change; the CPU time is regular, the peak's figure semibold.
    const auto label = [&](const char* row, const char* name) {
        auto* parent = section.findChild<QWidget*>(row);
        return parent ? parent->findChild<QLabel*>(name) : nullptr;
    };
    const struct {
        const char* row;
        const char* name;
        int weight;
    } figures[] = {{"cpuTime-app0", "value", QFont::Normal},
                   {"peak-CPU", "value", QFont::DemiBold},
                   {"peak-CPU", "time", QFont::Normal}};
    for (const auto& f : figures) {
        auto* shown = label(f.row, f.name);
        ASSERT_NE(shown, nullptr) << f.row << " " << f.name;
        EXPECT_EQ(shown->font().weight(), f.weight) << f.row << " " << f.name;
        EXPECT_TRUE(test::digitsOfOneWidth(shown->font())) << f.row << " " << f.name;
    }
    const auto target = harness.dir / "history.csv";
    files.setPath(QString::fromStdString(target.string()));
    section.exportCSV();
    ASSERT_TRUE(harness.until([&] { return std::filesystem::exists(target); }));
    // The range was set back to a day above, and the export has to follow it instead of writing
    // the whole month.
    EXPECT_EQ(slurp(target), store.csv(OverTime::start(OverTime::Range::day, now)));
}

TEST_F(HistoryViews, overTimesMetricButtonsChooseTheMetricEvenAfterThePickerIsRebuilt) {
    auto& state = harness.start();
    OverTimeSection section(state, &files);
    section.show();
    settleViews();
    // Finds the button anew for each click, since choosing a metric can replace the buttons and a
    // kept pointer would then dangle. A missing button leaves this lambda alone, so the test still
    // goes on to its next check.
    auto click = [&](const char* name) {
        auto* button = section.findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    };
    click("metricMemory");
    EXPECT_EQ(section.metric(), OverTime::Metric::memory);
    click("metricNetwork");
    EXPECT_EQ(section.metric(), OverTime::Metric::network);

    // The chart-style buttons show a symbol only; a screen reader hears what
    // each draws, as one choice of two.
    auto* tree = test::accessibleOf(&section);
    for (const char* style : {"Lines", "Bars"})
        EXPECT_EQ(test::nodesCalled(tree, QAccessible::RadioButton, style), 1) << style;
    EXPECT_EQ(test::nodesCalled(tree, QAccessible::RadioButton, ""), 0) << "no choice without a name";
}

// The cards under the chart share one look: a secondary 13-point semibold
// heading, at least 190 high; the metric picker stops at 420 wide.
TEST_F(HistoryViews, overTimesCardsShareOneLookAndItsMetricPickerKeepsToItsWidth) {
    auto& state = harness.start();
    OverTimeSection section(state, &files);
    // Wide on purpose: at this width a picker that stretched with its card would go far beyond its
    // limit.
    section.resize(1400, 900);
    section.show();
    settleViews();
    for (const char* name : {"topCPUTime", "peaks", "atALimit"}) {
        auto* card = section.findChild<QWidget*>(name);
        ASSERT_NE(card, nullptr) << name;
        EXPECT_GE(card->height(), 190) << name;
        auto* heading = card->findChild<Label*>("smallCardTitle");
        ASSERT_NE(heading, nullptr) << name;
        EXPECT_EQ(heading->font().pointSizeF(), Fonts::sans(13).pointSizeF()) << name;
        EXPECT_EQ(heading->font().weight(), QFont::DemiBold) << name;
        EXPECT_EQ(heading->color(), ColorRef(ColorRole::secondary)) << name;
    }
    auto* picker = section.findChild<QWidget*>("overTimeMetrics");
    ASSERT_NE(picker, nullptr);
    // The limit gives way to the text. With a hint of 380 the picker may be 420 wide, and with a
    // larger font and a hint of 450 it may be 450.
    EXPECT_LE(picker->width(), std::max(420, picker->sizeHint().width()));
    EXPECT_LT(picker->width(), section.width() / 2) << "not stretched across the card";
    for (auto* metric : picker->findChildren<QPushButton*>())
        EXPECT_GE(metric->width(), metric->sizeHint().width())
            << metric->text().toStdString() << " is not cut";
}

TEST_F(HistoryViews, overTimeSaysLoadingWhileTheStoreLoads) {
    // Starts without permits, so the loader stops in acquire() and the store stays in its loading
    // state for as long as the test needs it.
    QSemaphore held;
    // Set before the state starts, because that is when the loading begins.
    harness.fakes.services().beforeMetricsLoad = [&held] { held.acquire(); };
    auto& state = harness.start();
    OverTimeSection section(state, &files);
    EXPECT_EQ(section.caption()->text(), QString::fromUtf8("Loading history…"));
    // The section itself is not shown, so isVisible() would be false in either case; isHidden()
    // tells whether the chart was hidden on purpose.
    EXPECT_TRUE(section.chart()->isHidden());
    held.release();
    // Also makes sure that the loader is past the semaphore, which is a local of this test.
    state.monitor().store().waitUntilLoaded();
    // Called directly, so the check doesn't depend on when the section would hear that the load is
    // over.
    section.rebuild();
    EXPECT_TRUE(section.caption()->text().startsWith("Havlorn saves a reading every 5 minutes."));
}

TEST_F(HistoryViews, overviewTilesAndWorthALookOpenTheirTabsAndClearEmptiesTheList) {
    auto& state = harness.start();
    OverviewPage page(state, files);
    page.resize(1200, 900);
    page.show();
    settleViews();
    for (const auto tab :
         {MainTab::cpu, MainTab::memory, MainTab::gpu, MainTab::disk, MainTab::network, MainTab::agents}) {
        // A tile opens its tab by writing the choice to the preferences, so the stored name is
        // what the test reads back.
        QTest::mouseClick(page.tile(tab), Qt::LeftButton);
        EXPECT_EQ(state.preferences().string("mainWindowTab"), std::string(toString(tab)));
    }

    auto* clear = page.worthALook()->findChild<QPushButton*>("clearInsights");
    EXPECT_TRUE(clear->isHidden()); // nothing to clear

    // Left-behind processes (what a refresh pass hands the monitor) raise an insight.
    auto& monitor = state.monitor();
    monitor.setLeftBehind({1, 1 << 20});
    // One reading may not be enough to raise the insight, so each turn of the wait takes another
    // until the list has something in it.
    ASSERT_TRUE(harness.until([&] {
        // The steps of a normal reading, run one after the other on this thread: plan what to
        // read, read it, then hand it to the monitor.
        monitor.apply(monitor.read(monitor.plan()));
        return !monitor.insights().empty();
    }));
    settleViews();
    // The loop over the tiles left "agents" here. A known value that is not "leftBehind" makes
    // sure that the change below comes from the chevron.
    state.preferences().setString("mainWindowTab", "overview");
    settleViews();
    // LookRow has no meta-object of its own: found by name.
    const auto rows = page.worthALook()->findChildren<QWidget*>(QRegularExpression("^look-"));
    ASSERT_FALSE(rows.empty());
    // The cast is unchecked, so it relies on the "look-" prefix being used for LookRow objects
    // alone.
    static_cast<LookRow*>(rows.front())->chevron()->click();
    EXPECT_EQ(state.preferences().string("mainWindowTab"), "leftBehind");

    EXPECT_FALSE(clear->isHidden());
    clear->click();
    settleViews();
    // Clear has to empty the monitor's own list and not just the rows on the page, or the insight
    // would return with the next redraw.
    EXPECT_TRUE(monitor.insights().empty());
    EXPECT_TRUE(clear->isHidden());
    EXPECT_TRUE(page.worthALook()->findChildren<QWidget*>(QRegularExpression("^look-")).empty());
}

TEST_F(HistoryViews, overviewSectionsAndStatusLineFollowTheMonitorAndOpenTheirTabs) {
    // Put in place before the state starts, so the monitor is built on this machine instead of the
    // harness's usual sources.
    harness.fakes.services().vitalsSources = std::make_unique<MachineSource>();
    auto& state = harness.start();
    auto& monitor = state.monitor();
    // A reading that was already under way must end first, or it could arrive later and replace
    // the one applied next.
    ASSERT_TRUE(harness.until([&] { return !monitor.reading(); }));
    monitor.apply(monitor.read({.sensors = true, .tools = true}));
    OverviewPage page(state, files);
    page.resize(1200, 900);
    page.show();
    settleViews();

    // Shown, the row asks for Bluetooth; the reading comes back on its own thread.
    auto* hardware = page.hardware();
    // The tiles keep a fixed order that the checks below rely on: 0 the fan, 1 the sound, 2
    // Bluetooth. This one is waited for because it arrives last.
    ASSERT_TRUE(harness.until([&] { return hardware->shown()[2].caption == "Buds 80%"; }));
    EXPECT_EQ(hardware->shown()[0].caption, "1500 rpm");
    EXPECT_EQ(hardware->shown()[1].value, "50%");
    EXPECT_EQ(hardware->shown()[1].caption, "Speakers \u00B7 1 playing");
    QTest::mouseClick(hardware->tile(0), Qt::LeftButton, {}, QPoint(3, 3)); // the padding takes clicks too
    EXPECT_EQ(state.preferences().string("mainWindowTab"), "sensors");

    std::vector<std::string> titles;
    for (const auto& card : page.rightNow()->cards())
        titles.push_back(card.title);
    // The order counts as well, since the power card is taken by its position below.
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Memory by Type", "Memory by App", "CPU by App", "Power by App"}));
    const auto& power = page.rightNow()->cards()[3];
    // Editor with 0 W and Browser with 0.001 W are both left out, so node is the one slice.
    ASSERT_EQ(power.slices.size(), 1u); // 0.001 W is not measurable power
    EXPECT_EQ(power.slices[0].name, "node");
    EXPECT_NE(page.rightNow()->card(3), nullptr);

    StatusLine line(monitor);
    EXPECT_EQ(line.counts()->text(), QString::fromUtf8("3 apps \u00B7 120 processes"));
    EXPECT_EQ(line.unmeasured()->text(), QString::fromUtf8("\u00B7 4 system processes not measured"));
    EXPECT_FALSE(line.unmeasured()->isHidden());
}

TEST_F(HistoryViews, topCPUTimeFromDaySumsEqualsAFullSumThroughAppendsAPruneAndARangeChange) {
    // Not const: the section's clock holds a reference to it, so moving this variable on also
    // moves the time that the section sees.
    auto now = Timestamp::now();
    {
        std::filesystem::create_directories(support());
        MetricStore writer(support() / MetricStore::fileName);
        writer.waitUntilLoaded();
        writer.setPoints(generated(now, 30));
        writer.save();
        writer.flush();
    }
    auto& state = harness.start();
    auto& store = state.monitor().store();
    store.waitUntilLoaded();
    OverTimeSection section(state, &files);
    section.setClock([&now] { return now; });
    // A year takes in all 30 saved days, so the sums have to cover the whole history before the
    // appends begin.
    section.setRange(OverTime::Range::year);
    ASSERT_TRUE(harness.until([&] { return section.bucketsComplete(); }));

    // Compares the section's ranking, which it keeps from sums by day, with one added up afresh
    // from the raw readings, for each range. It leaves the section at the last range, so later
    // steps don't start from the year again.
    const auto expectFullSums = [&](const char* when) {
        for (const auto range : OverTime::allRanges) {
            section.setRange(range);
            // Starts empty for each range, so nothing carries over from one comparison to the
            // next.
            std::map<std::string, double> full;
            addCPUTime(full, readingsSince(store.points(), OverTime::start(range, now)));
            EXPECT_EQ(section.topCPU(), rankedCPUTime(full)) << when << ", " << OverTime::title(range);
        }
    };
    // 20 * 300 s = 6000 s, so the clock moves on by 100 minutes in all, one reading at a time.
    for (int i = 0; i < 20; ++i) {
        now = now + 300;
        MetricPoint p;
        p.time = now;
        p.memoryTotal = 1;
        // "late" is not in the saved history and app3 is, so an append has to add a new name to
        // the sums and also raise one already there.
        p.topCPU = {{"late", 40.0}, {"app3", 2.0}};
        store.append(p); // each drops the oldest reading beyond the month kept
        section.rebuild();
    }
    expectFullSums("after the appends");
    // 20 * 86400 + 5 * 3600 = 1,746,000 s. Setting this removes nothing yet; the next append does
    // the pruning. The day that the cut falls in keeps part of its readings, so its sum must be
    // reduced and neither kept nor dropped whole.
    store.keep = 20 * 86400.0 + 5 * 3600.0; // a prune in the middle of a day
    now = now + 300;
    MetricPoint p;
    p.time = now;
    p.topCPU = {{"late", 1.0}};
    // Drops about ten days of readings at once, where the earlier appends lost them one by one.
    store.append(p);
    section.rebuild();
    expectFullSums("after the prune");
    // The prune must not leave days waiting to be summed again.
    EXPECT_TRUE(section.bucketsComplete());
}
