/*
 * Renders one scenario in one theme to PNG files, and draws the strip of tray icons. renderShots
 * hands over to renderScenario, which fixes the style, theme and surroundings first and then goes
 * through the groups of pictures in turn, with the prefix in options.only deciding which are kept.
 * The kit, tray, widget and status pictures come before the large block, whose builders share one
 * AppState, so a builder starts from whatever the one before it left there. Pictures reach the
 * disk through the save lambda, which also fills the returned list.
 */
#include "tools/shot/ShotRenderer.h"

#include "Havlorn/Fakes/FakeAppServices.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/KitGallery.h"
#include "Havlorn/Kit/KitStyle.h"
#include "Havlorn/Kit/Theme.h"
#include "Havlorn/Shell/TrayController.h"
#include "Havlorn/Shell/TrayIconPainter.h"
#include "Havlorn/State/AppState.h"
#include "tools/shot/AgentShots.h"
#include "tools/shot/AppsShots.h"
#include "tools/shot/AwakeIntegrationShots.h"
#include "tools/shot/BigFilesShots.h"
#include "tools/shot/DockerShots.h"
#include "tools/shot/HistoryShots.h"
#include "tools/shot/MainShots.h"
#include "tools/shot/MainSizeShots.h"
#include "tools/shot/PlanShots.h"
#include "tools/shot/PopoverShots.h"
#include "tools/shot/SettingsIIShots.h"
#include "tools/shot/SettingsShots.h"
#include "tools/shot/ShotScenario.h"
#include "tools/shot/ShotSupport.h"
#include "tools/shot/StatusShots.h"
#include "tools/shot/StorageShots.h"
#include "tools/shot/StorageTabShots.h"
#include "tools/shot/ThemeSwitchShots.h"
#include "tools/shot/VitalsShots.h"
#include "tools/shot/WidgetShots.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <stdexcept>

namespace havlorn {

namespace {

// Supplies the last part of the file name; a value other than dark counts as light.
const char* themeName(Appearance a) { return a == Appearance::dark ? "dark" : "light"; }

} // namespace

namespace {

// Builds ghosts with distinct identities: pids count up from 40000 with the same start time, so a
// count of 3 gives 40000, 40001 and 40002, and a count of 0 gives an empty list.
std::vector<Ghost> someGhosts(int count) {
    std::vector<Ghost> out;
    for (int i = 0; i < count; ++i) {
        ProcessRecord root;
        root.identity = {40'000 + i, 1};
        root.ppid = 1;
        root.name = "node";
        // The root is its own single member, and parent pid 1 fits the orphaned origin.
        out.emplace_back(root, std::vector<ProcessIdentity>{root.identity}, "node", std::nullopt,
                         Origin::orphanedDevServer(), std::vector<std::string>{});
    }
    return out;
}

} // namespace

// Takes one AppState through the cases and reads the tray's label after each. Since the state is
// reused, a pass must set the ghosts, the panel setting, the scan and the keep-awake status again,
// or a row would show values from the row above.
std::vector<std::pair<std::string, TrayLabel>> trayIconCases() {
    // Each row is what the tray itself makes of a state set up so.
    QTemporaryDir root;
    // The folder is declared before the services and the state, so it is destroyed after them and
    // stays on disk while they use it.
    if (!root.isValid()) throw std::runtime_error("no temporary folder for the state");
    FakeAppServices services(root.path().toStdString(), ShotScenario::clock());
    AppState state(services.take());
    struct Case {
        std::string caption;
        int ghosts;
        // Without a value the row shows an empty scan, which is not the same as a scan with an
        // item of zero bytes.
        std::optional<std::uint64_t> safe;
        bool inPanel;
        bool awake;
    };
    // "12 GB leftovers" and "leftovers not shown" differ only in inPanel, so that pair shows what
    // the setting alone does to the label.
    const std::vector<Case> cases = {
        {"no ghosts", 0, std::nullopt, true, false},
        {"3 ghosts", 3, std::nullopt, true, false},
        {"120 ghosts", 120, std::nullopt, true, false},
        {"12 GB leftovers", 0, 12'000'000'000, true, false},
        {"leftovers, 3 ghosts", 3, 12'000'000'000, true, false},
        {"leftovers not shown", 0, 12'000'000'000, false, false},
        {"awake", 0, std::nullopt, true, true},
        {"awake, 3 ghosts", 3, std::nullopt, true, true},
    };
    std::vector<std::pair<std::string, TrayLabel>> out;
    for (const Case& c : cases) {
        state.setGhosts(someGhosts(c.ghosts));
        state.updateSettings([&](HavlornSettings& s) { s.disk.showInMenuBar = c.inPanel; });
        // The empty result is needed to clear the scan before it: "awake" follows "leftovers not
        // shown" and turns the panel setting on again, so it would otherwise carry 12 GB over.
        if (c.safe)
            ShotScenario::showSafeBytes(state, *c.safe);
        else
            state.disk().show(DiskScanResult{});
        state.setKeepAwakeStatus(c.awake ? KeepAwakeStatus::holding({"Claude Code"})
                                         : KeepAwakeStatus::off());
        out.emplace_back(c.caption, TrayController::labelOf(state));
    }
    // Shut down while the services and their folder still exist; both go when the function
    // returns.
    state.shutdown();
    return out;
}

// Draws a row per case with its caption on the left. With eight cases the image is 150 + 4 * 60 =
// 390 px wide and 30 + 8 * 56 = 478 px high, the top 30 px being the column heads.
QImage trayIconStrip(Appearance theme) {
    const auto cases = trayIconCases();
    const int caption = 150, cell = 60, row = 56;
    const int columns = 4; // 22 px on black, on white; 44 px on black, on white
    QImage image(caption + columns * cell, 30 + row * static_cast<int>(cases.size()),
                 QImage::Format_ARGB32_Premultiplied);
    // The theme colours only the background and the text; the strips behind the icons stay black
    // and white in both themes.
    const QPalette palette = Theme::palette(theme);
    image.fill(palette.color(QPalette::Window));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(Fonts::sans(12));
    p.setPen(palette.color(QPalette::WindowText));
    const char* heads[] = {"22 px", "22 px", "44 px", "44 px"};
    for (int c = 0; c < columns; ++c)
        p.drawText(QRect(caption + c * cell, 6, cell, 20), Qt::AlignCenter, heads[c]);
    for (std::size_t r = 0; r < cases.size(); ++r) {
        const int top = 30 + static_cast<int>(r) * row;
        p.setPen(palette.color(QPalette::WindowText));
        p.drawText(QRect(8, top, caption - 8, row), Qt::AlignVCenter | Qt::AlignLeft,
                   QString::fromStdString(cases[r].first));
        for (int c = 0; c < columns; ++c) {
            // Leaves 4 px between neighbouring strips, so a strip is 56 by 52 px and a 44 px icon
            // still fits inside.
            const QRect strip(caption + c * cell, top + 2, cell - 4, row - 4);
            p.fillRect(strip, c % 2 == 0 ? Qt::black : Qt::white);
            // The column number picks both traits: its parity gives black or white, and its half
            // gives the size, so column 2 is 44 px on black.
            const int side = c < 2 ? 22 : 44;
            const QImage icon = TrayIconPainter::paint(cases[r].second, side);
            // QRect::center rounds down for an even side, so one pixel is added back. Across a 56
            // px strip the centre lies at 27; less 11 and plus 1 puts a 22 px icon at 17, with 17
            // px left on either side.
            p.drawImage(strip.center() - QPoint(side / 2, side / 2) + QPoint(1, 1), icon);
        }
    }
    return image;
}

namespace {

// Does the whole run for one scenario. Style, theme and the animation switch are set before the
// first widget is built, and an exception from a builder or from save ends the run, leaving the
// files already written in place.
std::vector<ShotFile> renderScenario(const ShotOptions& options) {
    // The application's own style, as Theme::start sets it.
    QApplication::setStyle(Kit::makeStyle());
    Theme::instance().force(options.theme);
    // A picture shows a window at rest, never a frame of a transition.
    Theme::instance().setAnimationsEnabled(false);
    std::filesystem::create_directories(options.out);
    const auto scenario = ShotScenario::load(options.scenario, ShotScenario::clock());
    // Must live until the last picture is taken: its destructor gives the environment back and
    // removes the machine port.
    const shot::Surroundings surroundings(scenario);
    // Tests the picture's name against the prefix: "popover" accepts "popover-plans", but
    // "popover-plans" does not accept "popover". Without a prefix every name passes.
    const auto want = [&](const std::string& name) {
        return !options.only || name.starts_with(*options.only);
    };
    std::vector<ShotFile> files;
    // Writes one picture and records it. In the dark theme "tray-icons" becomes
    // tray-icons-dark.png, and a file enters the list only after it was written.
    const auto save = [&](const std::string& name, const QImage& image) {
        const auto path = options.out / (name + "-" + themeName(options.theme) + ".png");
        // A null image counts as a failure too, so a builder that returns an empty picture stops
        // the run instead of leaving a gap.
        if (image.isNull() || !image.save(QString::fromStdString(path.string()), "PNG"))
            throw std::runtime_error(path.string() + ": cannot be written");
        files.push_back({path, image.size()});
    };

    if (want("kit-components")) {
        std::unique_ptr<QWidget> gallery(buildKitGallery());
        gallery->setAttribute(Qt::WA_DontShowOnScreen);
        gallery->show();
        QApplication::processEvents();
        save("kit-components", gallery->grab().toImage());
    }
    if (want("kit-controls") || want("kit-focus")) {
        std::unique_ptr<QWidget> gallery(buildControlsGallery());
        gallery->show();
        // Qt gives a widget the focus only inside the active window, so without this the loop
        // below would find no focused control.
        QApplication::setActiveWindow(gallery.get());
        QApplication::processEvents();
        QImage image = gallery->grab().toImage();
        // Saved before the painter below draws on the same image, so this file keeps the controls
        // at rest.
        save("kit-controls", image);
        // Each control as it looks with the keyboard's focus, laid where it stands.
        gallery->setAttribute(Qt::WA_KeyboardFocusChange);
        QPainter p(&image);
        // A widget with a focus proxy passes the focus on, so it is skipped; disabled and hidden
        // ones cannot show a focus look at all.
        for (QWidget* w : gallery->findChildren<QWidget*>())
            if (w->isEnabled() && w->focusPolicy() != Qt::NoFocus && w->isVisible() && !w->focusProxy()) {
                w->setFocus(Qt::TabFocusReason);
                QApplication::processEvents();
                // A control that did not take the focus keeps the resting look already in the
                // image.
                if (!w->hasFocus()) continue;
                p.drawImage(w->mapTo(gallery.get(), QPoint(0, 0)), w->grab().toImage());
            }
        // Ends painting before the image is written.
        p.end();
        save("kit-focus", image);
    }
    if (want("tray-icons")) save("tray-icons", trayIconStrip(options.theme));
    // The two tests cover both directions: "wid" is a prefix of "widget", while a longer prefix
    // that begins with "widget" only passes the second test. The loop then filters by the full
    // names.
    if (want("widget") || (options.only && options.only->starts_with("widget"))) {
        for (auto& [name, image] : widgetShots(scenario))
            if (want(name)) save(name, image);
    }
    // The builder is given want and its results are saved unchecked, so leaving out unwanted names
    // is its own job. The same holds for the other builders that take want.
    for (auto& [name, image] : statusShots(options.theme, want))
        save(name, image);
    // A prefix naming one popover or main-window picture still needs the state.
    const auto stateShots = [&](const std::string& window) {
        // want is true when there is no prefix, so the dereference is reached only when only holds
        // a value.
        return want(window) || options.only->starts_with(window);
    };
    // The settings pictures come from their own scenario only.
    const bool settings = options.scenario.stem() == "settings" &&
                          (stateShots("settings") || stateShots("dialog") || stateShots("live"));
    // The state is built only if one of these groups is asked for; a run for "kit-components"
    // skips the whole block.
    if (stateShots("popover") || stateShots("main") || stateShots("server") || stateShots("storage") ||
        stateShots("cleanupsheet") || stateShots("settings-disk") || stateShots("apps") ||
        stateShots("settings-integrations-plans") || settings) {
        QTemporaryDir root;
        if (!root.isValid()) throw std::runtime_error("no temporary folder for the state");
        FakeAppServices services(root.path().toStdString(), ShotScenario::clock());
        // The rules, the scenario's sample and its readings all have to be in place before take()
        // hands the services to the state.
        shot::placeLeftoverRules(root.path().toStdString());
        scenario.prepare(services);
        // A scenario's live readings are the machine the windows show: their
        // apps, processes and charts, as on the vitals pages.
        const Json readings = vitalsBlock(scenario);
        if (!readings.empty()) useShotVitals(services, scenario, readings);
        AppState state(services.take());
        scenario.apply(state);
        if (!readings.empty()) {
            // By default 300 ticks, two seconds apart, which fills about ten minutes of charts.
            shot::tickMonitor(state.monitor(), readings.value("ticks", 300));
            shot::settle();
        }
        // This builder is not told the prefix: it makes its whole group and the names are filtered
        // here, so a narrow prefix saves files rather than drawing time.
        for (auto& [name, image] : popoverShots(state, scenario))
            if (want(name)) save(name, image);
        for (auto& [name, image] : mainShots(state, scenario))
            if (want(name)) save(name, image);
        for (auto& [name, image] : agentShots(state, scenario, *services.sampler))
            if (want(name)) save(name, image);
        if (stateShots("popover-plans") || stateShots("settings-integrations-plans") ||
            stateShots("main-agents-plancard"))
            for (auto& [name, image] : planShots(state, scenario))
                if (want(name)) save(name, image);
        for (auto& [name, image] : storageShots(state, scenario))
            if (want(name)) save(name, image);
        for (auto& [name, image] : storageTabShots(state, scenario))
            if (want(name)) save(name, image);
        for (auto& [name, image] : bigFilesShots(state, scenario))
            if (want(name)) save(name, image);
        for (auto& [name, image] : appsShots(state, scenario))
            if (want(name)) save(name, image);
        for (auto& [name, image] : dockerShots(state, scenario))
            if (want(name)) save(name, image);
        if (settings)
            for (auto& [name, image] : settingsShots(state))
                if (want(name)) save(name, image);
        if (settings)
            for (auto& [name, image] : settingsIIShots(state))
                if (want(name)) save(name, image);
        if (options.scenario.stem() == "settings")
            for (auto& [name, image] : awakeIntegrationShots(state))
                if (want(name)) save(name, image);
        // Made light, switched to dark while shown.
        if (settings && options.theme == Appearance::dark)
            for (auto& [name, image] : themeSwitchShots(state, want))
                save(name, image);
        // Comes after the last builder that uses the state and before the services and the folder
        // go out of scope.
        state.shutdown();
    }
    for (auto& [name, image] : vitalsShots(scenario, want))
        save(name, image);
    for (auto& [name, image] : historyShots(scenario, want))
        save(name, image);
    // Every page at two sizes is many pictures: only when asked for by name.
    if (options.only)
        for (auto& [name, image] : mainSizeShots(scenario, want, options.theme == Appearance::dark))
            save(name, image);
    return files;
}

} // namespace

std::vector<ShotFile> renderShots(const ShotOptions& options) {
    // A block of the wrong shape fails where a picture reads it; the file is named all the same.
    try {
        // Only JSON errors are reworded below; the errors thrown by load and save already carry a
        // path and pass through unchanged.
        return renderScenario(options);
    } catch (const Json::exception& e) {
        throw std::runtime_error(options.scenario.string() + ": " + e.what());
    }
}

} // namespace havlorn
