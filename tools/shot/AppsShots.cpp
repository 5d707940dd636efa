/*
 * Draws the uninstaller's widgets from made-up data: one set of apps, leftovers, orphans and
 * running programs is written field by field into the shared AppsState, and widgets built over it
 * are grabbed as images. The sections build on each other, since the listing, selection, report
 * and ticks set for one picture stay for the next unless replaced. Choosing an app starts a real
 * leftover load, so a selection has to finish before its report is set. Each sheet picture first
 * clears the plan fields left by the one before. A scenario with no "apps" block gives no
 * pictures.
 */
#include "tools/shot/AppsShots.h"

#include "Havlorn/State/AppState.h"
#include "Havlorn/State/AppsState.h"
#include "Havlorn/Views/Apps/AppInspector.h"
#include "Havlorn/Views/Apps/AppsListView.h"
#include "Havlorn/Views/Apps/AppsTab.h"
#include "Havlorn/Views/Apps/InstalledApps.h"
#include "Havlorn/Views/Apps/OrphansView.h"
#include "Havlorn/Views/Apps/UninstallConfirmSheet.h"
#include "Havlorn/Views/Main/MainPages.h"
#include "Havlorn/Views/Vitals/AppStateAppActions.h"
#include "HavlornLogic/foundation/Json.h"
#include "tools/shot/ShotScenario.h"
#include "tools/shot/ShotSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QTreeView>

namespace havlorn {

namespace {

using shot::settle;
constexpr auto grab = shot::widget;

// Builds one installed app whose path and bundle ID follow from its kind. With home "/home/dev",
// the name "Tools" as an AppImage gives "/home/dev/Applications/Tools.AppImage" and
// "appimage:Tools.AppImage". The name goes into the path unchanged, spaces included, and the path
// is the key for sizes, last use, ticks and selection, so two apps of one kind need different
// names.
InstalledApp app(const std::string& home, const std::string& name, std::optional<std::string> version,
                 AppKind kind = AppKind::appImage) {
    InstalledApp a;
    a.name = name;
    a.fileName = name;
    a.kind = kind;
    a.version = std::move(version);
    a.ownedByUser = true;
    if (kind == AppKind::appImage) {
        a.path = home + "/Applications/" + name + ".AppImage";
        a.bundleID = "appimage:" + name + ".AppImage";
    } else if (kind == AppKind::flatpak) {
        // A flatpak is named by a ref and not by a file, so this path is relative and does not
        // hold the home folder.
        a.path = "app/org." + name;
        a.bundleID = "org." + name;
        a.isAppStore = true;
    } else {
        a.path = home + "/.local/share/applications/" + name + ".desktop";
        a.bundleID = name + ".desktop";
    }
    // The same as the path, so an app from here does not look like a link to somewhere else; a
    // caller that changes the path has to change this too, as fixture does for the package.
    a.resolvedPath = a.path;
    return a;
}

// A missing byte count means the size is not known, which is a different state from 0 bytes.
AppLeftover leftover(const std::string& path, LibraryFolder folder, AppLeftover::Confidence c,
                     std::optional<std::uint64_t> bytes) {
    AppLeftover l;
    l.path = path;
    l.folder = folder;
    l.confidence = c;
    l.bytes = bytes;
    return l;
}

// The data shared by the pictures, built once and then read only. The size and last-use maps are
// keyed by app path, and an app with no entry has not been measured or looked up. The order of the
// apps matters, because the pictures pick them by index.
struct Fixture {
    std::string home;
    std::vector<InstalledApp> apps;
    AppsSizeMap sizes;
    AppsLastUsedMap used;
    AppLeftoverReport report;
    std::vector<OrphanGroup> orphans;
    std::vector<AppUsage> usage;
};

// Fills the fixture so that each kind of row occurs: known and unknown versions, measured and
// unmeasured sizes, used, never used and not looked up, and two excluded apps. Times are counted
// back from `now`, so the ages stay the same whatever the clock says.
Fixture fixture(const std::string& home, Timestamp now) {
    Fixture f;
    f.home = home;
    f.apps = {app(home, "Blender", "4.2.1"), app(home, "Inkscape", "1.4", AppKind::flatpak),
              app(home, "Krita", "5.2.6"), app(home, "Obsidian", "1.7.7"), app(home, "Zed", std::nullopt)};
    f.apps[1].isAppStore = true;
    // Index 5, the app the inspector shows as excluded. It gets no entry in the size or last-use
    // map.
    InstalledApp linked = app(home, "Tools", std::nullopt);
    linked.exclusion = AppExclusion::symlink;
    f.apps.push_back(linked);
    // A package's launcher: never measured, its 0 is no size.
    InstalledApp package = app(home, "Firefox ESR", std::nullopt, AppKind::desktopEntry);
    package.path = "/usr/share/applications/firefox-esr.desktop";
    package.resolvedPath = package.path;
    package.ownedByUser = false;
    package.exclusion = AppExclusion::system;
    f.apps.push_back(package);
    f.sizes = {{f.apps[0].path, 412'000'000},
               {f.apps[1].path, 198'000'000},
               {f.apps[2].path, 284'000'000},
               {f.apps[3].path, 131'000'000},
               {package.path, 0}};
    // One day ago, three days ago and never; the apps left out have no answer at all, which is not
    // the same as never.
    f.used = {{f.apps[0].path, AppLastUsed::at(now - 86400)},
              {f.apps[2].path, AppLastUsed::at(now - 3 * 86400)},
              {f.apps[3].path, AppLastUsed{AppLastUsed::Kind::never, {}}}};
    // The report belongs to index 2, so it may only be set while that app is the selected one.
    f.report.app = f.apps[2];
    // The order is relied on below: the ticks pick entries 0, 1 and 3, and the finished sheet
    // gives each entry its own result. Entry 2 is the odd one, with a lower confidence and no
    // known size.
    f.report.leftovers = {
        leftover(home + "/.config/krita", LibraryFolder::config, AppLeftover::Confidence::exact, 1'200'000),
        leftover(home + "/.local/share/krita", LibraryFolder::data, AppLeftover::Confidence::exact,
                 48'000'000),
        leftover(home + "/.cache/krita", LibraryFolder::cache, AppLeftover::Confidence::likely, std::nullopt),
        leftover(home + "/.config/autostart/krita.desktop", LibraryFolder::autostart,
                 AppLeftover::Confidence::exact, 420)};
    f.report.notRemoved = {"/usr/share/applications/org.kde.krita.desktop"};
    OrphanGroup gone;
    gone.bundleID = "com.example.Gone";
    gone.files = {leftover(home + "/.config/com.example.Gone", LibraryFolder::config,
                           AppLeftover::Confidence::orphan, 2'400'000),
                  leftover(home + "/.cache/com.example.Gone", LibraryFolder::cache,
                           AppLeftover::Confidence::orphan, 88'000'000)};
    // Only this file gets a modification time, so the group has one file with a date and one
    // without.
    gone.files[0].modified = now - 9 * 86400;
    OrphanGroup old;
    old.bundleID = "org.old.Viewer";
    old.files = {leftover(home + "/.var/app/org.old.Viewer", LibraryFolder::flatpakData,
                          AppLeftover::Confidence::orphan, std::nullopt)};
    f.orphans = {gone, old};
    // The columns are name, memory, CPU, disk and process count. The values are chosen so that the
    // rankings differ: the first row leads by memory, while the third leads by both CPU and disk.
    const std::vector<std::tuple<std::string, std::uint64_t, double, double, int>> running = {
        {"Firefox", 1'900'000'000, 18.4, 1'200'000, 14}, {"Code", 1'300'000'000, 7.2, 300'000, 22},
        {"Blender", 900'000'000, 42.0, 8'500'000, 1},    {"Slack", 640'000'000, 1.4, 20'000, 6},
        {"GNOME Terminal", 210'000'000, 0.6, 0, 3},      {"Krita", 180'000'000, 0.2, 40'000, 1},
        {"Files", 120'000'000, 0.1, 2'000, 2},           {"Music", 90'000'000, 2.3, 0, 4}};
    for (const auto& [name, memory, cpu, disk, processes] : running) {
        AppUsage u;
        u.name = name;
        u.memory = memory;
        u.cpu = cpu;
        u.diskRead = disk;
        u.processes = processes;
        f.usage.push_back(u);
    }
    return f;
}

// Makes the plan an uninstall sheet shows: for each app one target for the app itself, followed by
// its leftovers if asked for. With the third app and leftovers that is 1 + 4 = 5 targets, the app
// at index 0 and the report's entries at 1 to 4. The leftovers come from the single report in the
// fixture, so ask for them only with the app that report is about.
UninstallPlan planOf(const Fixture& f, std::vector<InstalledApp> apps, bool withLeftovers) {
    UninstallPlan plan;
    // The ID depends only on the number of apps, so two plans of one app share "PLAN-1". That does
    // no harm here, as one plan is set at a time and the looked-up ID is cleared between sheets.
    plan.id = "PLAN-" + std::to_string(apps.size());
    plan.home = f.home;
    plan.apps = apps;
    for (const auto& a : apps) {
        UninstallTarget t;
        t.path = a.path;
        t.kind = UninstallTarget::Kind::app;
        t.appName = a.name;
        t.appPath = a.path;
        t.bundleID = a.bundleID.value_or("");
        // An app without an entry keeps its byte count unset, so its size stays unknown and does
        // not turn into 0.
        if (const auto it = f.sizes.find(a.path); it != f.sizes.end()) t.bytes = it->second;
        plan.targets.push_back(t);
        if (!withLeftovers) continue;
        for (const auto& l : f.report.leftovers) {
            // Starts as a copy of the app's target so the leftover keeps the app's name, path and
            // bundle ID; only its own path, kind and size are replaced.
            UninstallTarget left = t;
            left.path = l.path;
            left.kind = UninstallTarget::Kind::leftover;
            left.bytes = l.bytes;
            plan.targets.push_back(left);
        }
    }
    return plan;
}

// A selection starts the app's leftover load: let it end, so the fixture's
// report set afterwards is the one shown.
void select(AppsState& apps, const std::optional<std::string>& path) {
    // The wait pumps the event loop, since the load reports back through it, and gives up after 20
    // seconds. Anything the load would overwrite, such as the report and the ticks, has to be set
    // after this returns.
    apps.setSelectedPath(path);
    QElapsedTimer clock;
    clock.start();
    while (apps.loadingReport() && clock.elapsed() < 20'000)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    settle();
}

// Clears what one sheet leaves behind: plan, progress, results, notes, the lookup of running apps
// and the message. The listing, sizes, selection and leftover report are not touched.
void reset(AppsState& apps) {
    apps.setPlan(std::nullopt);
    apps.setRunning(false);
    apps.setResults({});
    apps.setPutBackNotes({});
    apps.setPlanRunning({});
    apps.setPlanRunningID(std::nullopt);
    apps.setMessage(std::nullopt);
}

} // namespace

// Returns name and image pairs in the order they are drawn. That order is part of how it works,
// because later pictures start from the fields earlier ones left.
std::vector<std::pair<std::string, QImage>> appsShots(AppState& state, const ShotScenario& scenario) {
    std::vector<std::pair<std::string, QImage>> shots;
    const Json& block = scenario.block("apps");
    if (block.is_null()) return shots;
    const std::string home = block.value("home", std::string("/home/dev"));
    const Fixture f = fixture(home, state.time().now());
    AppsState& apps = state.apps();
    // The pictures show fields, not passes: nothing here may start one.
    AppsEnvironment environment = apps.environment();
    // The state and the fixture have to agree on the home folder, as the fixture's paths are built
    // from it.
    environment.home = home;
    apps.setEnvironment(environment);

    {
        // Built before a listing is set, so the first picture shows the list with nothing asked
        // for yet.
        AppsListView list(state);
        list.setAutoLoad(false);
        shots.emplace_back("apps-list-waiting", grab(list, {620, 420}));
        apps.setLoading(true);
        shots.emplace_back("apps-list-loading", grab(list, {620, 420}));
        // A listing that found nothing: the header's 0 over the empty line.
        apps.setListing(AppListing{});
        apps.setLoading(false);
        shots.emplace_back("apps-list-empty", grab(list, {620, 420}));
    }
    // From here the full listing is in place. The tick is on index 3 and the selection on index 2,
    // so the picture shows that the two are separate.
    AppListing listing;
    listing.apps = f.apps;
    apps.setListing(listing);
    apps.setLoading(false);
    apps.setSizes(f.sizes);
    apps.setLastUsed(f.used);
    apps.setTickedApps({f.apps[3].path});
    select(apps, f.apps[2].path);
    // Set after the selection, whose own load would otherwise replace it. The ticks then leave out
    // entry 2, the one with the lower confidence and no size, which makes 1,200,000 + 48,000,000 +
    // 420 = 49,200,420 bytes ticked.
    apps.setReport(f.report);
    apps.setTickedLeftovers(
        {f.report.leftovers[0].path, f.report.leftovers[1].path, f.report.leftovers[3].path});
    {
        AppsListView list(state);
        shots.emplace_back("apps-list-listed", grab(list, {620, 420}));
        // The first app's menu, as a right click on its row opens it.
        QListView* rows = list.list();
        shots.emplace_back("apps-list-menu",
                           shot::withContextMenu(list, *rows->viewport(),
                                                 rows->visualRect(rows->model()->index(0, 0)).center()));
        // The search text is held by the disk state and not by this list, so it would outlive the
        // widget and filter later lists; that is why it is set again before the block ends.
        state.disk().setSearch("vlc");
        shots.emplace_back("apps-list-nomatch", grab(list, {620, 420}));
        state.disk().setSearch("");
    }
    {
        AppInspector inspector(state);
        shots.emplace_back("apps-inspector-leftovers", grab(inspector, {360, 640}));
        // A refused plan's sentence stands over the summary.
        apps.setMessage(std::string(AppsState::pickAnApp));
        // The fields are changed directly, so the inspector is told to build itself again before
        // each further picture.
        inspector.rebuild();
        shots.emplace_back("apps-inspector-message", grab(inspector, {360, 640}));
        apps.setMessage(std::nullopt);
        apps.setLoadingReport(true);
        inspector.rebuild();
        shots.emplace_back("apps-inspector-loading", grab(inspector, {360, 640}));
        apps.setLoadingReport(false);
        select(apps, f.apps[5].path);
        inspector.rebuild();
        shots.emplace_back("apps-inspector-excluded", grab(inspector, {360, 640}));
        // A changed copy of the first app. It keeps its path, so it takes the same place in the
        // listing and the selection by path still finds it.
        InstalledApp admin = f.apps[0];
        admin.needsAdmin = true;
        admin.ownedByUser = false;
        AppListing withAdmin = listing;
        withAdmin.apps[0] = admin;
        apps.setListing(withAdmin);
        select(apps, admin.path);
        RunningAppInfo running;
        running.pid = 4242;
        running.name = admin.name;
        running.path = admin.path;
        // The running process, the empty report and the empty ticks come after the selection has
        // settled, so that its load cannot replace them.
        apps.setSelectedRunning({running});
        AppLeftoverReport none;
        none.app = admin;
        apps.setReport(none);
        apps.setTickedLeftovers({});
        inspector.rebuild();
        shots.emplace_back("apps-inspector-running-admin", grab(inspector, {360, 640}));
        // Puts the plain listing back, so the app that needs an administrator does not show up in
        // the Apps tab pictures.
        apps.setListing(listing);
        apps.setSelectedRunning({});
        select(apps, std::nullopt);
        inspector.rebuild();
        shots.emplace_back("apps-inspector-none", grab(inspector, {360, 640}));
        select(apps, admin.path);
        apps.setReport(none);
    }
    {
        OrphansView orphans(state);
        // Shown without asking for a scan: the pictures set the fields.
        orphans.setAutoLoad(false);
        shots.emplace_back("apps-orphans-idle", grab(orphans, {620, 460}));
        apps.setLoadingOrphans(true);
        orphans.rebuild();
        settle();
        shots.emplace_back("apps-orphans-scanning", orphans.grab().toImage());
        apps.setLoadingOrphans(false);
        apps.setOrphans(f.orphans);
        // Ticks one file of a group of two, the 88 MB of its 90.4 MB, so the group is only partly
        // ticked.
        apps.setTickedOrphans({f.orphans[0].files[1].path});
        orphans.rebuild();
        // Expanded after the rebuild, so that the rows just built from the new orphans are the
        // ones opened.
        orphans.tree()->expandAll();
        settle();
        shots.emplace_back("apps-orphans-results", orphans.grab().toImage());
        apps.setTickedOrphans({});
        apps.setMessage(std::string(AppsState::tickFilesFirst));
        orphans.rebuild();
        settle();
        shots.emplace_back("apps-orphans-message", orphans.grab().toImage());
        apps.setMessage(std::nullopt);
    }

    // Draws one sheet. The fields are cleared first, then the plan is set, then `setUp` adds the
    // phase, so what it sets survives the clearing and is there when the sheet is built. The sheet
    // lives only for its picture and is never put on the screen.
    const auto sheetShot = [&](const std::string& name, const UninstallPlan& plan, auto&& setUp) {
        reset(apps);
        apps.setPlan(plan);
        setUp();
        UninstallConfirmSheet sheet(state, plan);
        sheet.setAttribute(Qt::WA_DontShowOnScreen);
        sheet.show();
        settle();
        sheet.rebuild();
        settle();
        sheet.adjustSize();
        settle();
        shots.emplace_back(name, sheet.grab().toImage());
    };
    // Records that the search for running apps has finished for this plan. The ID says which plan
    // the answer is for, and an empty map means none of its apps runs. A sheet whose `setUp` skips
    // this keeps the cleared ID and shows the lookup still under way.
    const auto lookedUp = [&](const UninstallPlan& plan, AppsRunningMap running = {}) {
        apps.setPlanRunning(std::move(running));
        apps.setPlanRunningID(plan.id);
    };
    RunningAppInfo askable;
    askable.pid = 4242;
    askable.name = "Krita";
    askable.canQuit = true;
    // The same process, except that it cannot be asked to quit, so the two sheets differ only in
    // that.
    RunningAppInfo stuck = askable;
    stuck.canQuit = false;
    const UninstallPlan one = planOf(f, {f.apps[2]}, true);
    const UninstallPlan two = planOf(f, {f.apps[2], f.apps[3]}, false);
    // Built by hand, because planOf starts from apps and orphans have none: the list of apps stays
    // empty, and the bundle ID also serves as the name.
    UninstallPlan orphanPlan;
    orphanPlan.id = "PLAN-ORPHANS";
    orphanPlan.home = home;
    for (const auto& file : f.orphans[0].files) {
        UninstallTarget t;
        t.path = file.path;
        t.kind = UninstallTarget::Kind::orphan;
        t.bytes = file.bytes;
        t.bundleID = t.appName = f.orphans[0].bundleID;
        orphanPlan.targets.push_back(t);
    }
    // A skipped file is not among the targets, as the planner leaves it out.
    UninstallPlan withSkips = one;
    const std::string changed = home + "/.cache/krita";
    // Takes the plan from 5 targets to 4; the file then appears under the skipped ones only.
    std::erase_if(withSkips.targets, [&](const UninstallTarget& t) { return t.path == changed; });
    withSkips.skipped = {{changed, "Changed since the list was made"}};
    withSkips.notRemoved = f.report.notRemoved;
    sheetShot("apps-sheet-one", withSkips, [&] { lookedUp(withSkips); });
    // Few targets: the Skipped and Not removed groups stand in the body whole.
    UninstallPlan skipsShown = withSkips;
    // Keeps just the app itself, which planOf put first.
    skipsShown.targets.resize(1);
    skipsShown.notRemoved.push_back("/usr/share/metainfo/org.kde.krita.appdata.xml");
    sheetShot("apps-sheet-skipped", skipsShown, [&] { lookedUp(skipsShown); });
    sheetShot("apps-sheet-two", two, [&] { lookedUp(two); });
    sheetShot("apps-sheet-orphans", orphanPlan, [&] { lookedUp(orphanPlan); });
    sheetShot("apps-sheet-lookup", one, [] {});
    // The running processes are keyed by the path of the app they belong to.
    sheetShot("apps-sheet-quit", one, [&] { lookedUp(one, {{f.apps[2].path, {askable}}}); });
    sheetShot("apps-sheet-cannotquit", one, [&] { lookedUp(one, {{f.apps[2].path, {stuck}}}); });
    UninstallPlan adminPlan = planOf(f, {f.apps[0]}, false);
    // planOf took its own copy of the app, so this flag does not reach the fixture.
    adminPlan.apps[0].needsAdmin = true;
    sheetShot("apps-sheet-admin", adminPlan, [&] { lookedUp(adminPlan); });
    sheetShot("apps-sheet-moving", one, [&] {
        lookedUp(one);
        apps.setRunning(true);
    });
    // One sheet with every kind of outcome: two targets in the Trash, two skipped for different
    // reasons and one failed. Results are keyed by target path, and all 5 targets get one, so none
    // is left pending.
    sheetShot("apps-sheet-done", one, [&] {
        lookedUp(one);
        AppsResultMap results;
        using Result = UninstallRunner::Result;
        results[one.targets[0].path] =
            Result::trashed(home + "/.local/share/Trash/files/Krita.AppImage", FileIdentity{1, 2});
        results[one.targets[1].path] =
            Result::trashed(home + "/.local/share/Trash/files/krita", FileIdentity{1, 3});
        // Put back since: what AppsState::putBack leaves, a note and no place in the Trash.
        results[one.targets[2].path] = Result::skipped(AppsState::putBackText);
        results[one.targets[3].path] = Result::skipped("Changed since the list was made");
        results[one.targets[4].path] = Result::failed("Permission denied");
        apps.setResults(results);
        apps.setPutBackNotes({{one.targets[2].path, std::string(AppsState::putBackText)}});
    });
    // Drops the last sheet's results and plan before the tab is built on the same state.
    reset(apps);

    {
        AppsTab tab(
            state, appActions(state),
            [](AppState& s, QWidget* p) -> QWidget* { return new InstalledApps(s, p); }, storageDetailsPage);
        tab.setAttribute(Qt::WA_DontShowOnScreen);
        const struct {
            AppsTabModel::Rank rank;
            const char* name;
        } ranks[] = {{AppsTabModel::Rank::memory, "appstab-running-memory"},
                     {AppsTabModel::Rank::cpu, "appstab-running-cpu"},
                     {AppsTabModel::Rank::disk, "appstab-running-disk"}};
        tab.resize(1100, 760);
        tab.show();
        for (const auto& r : ranks) {
            tab.setRank(r.rank);
            tab.showSample(f.usage, 23.6);
            // Selected anew for each ranking, so one app can be followed through the pictures: by
            // the fixture's numbers it is second by memory and third by CPU and by disk.
            state.setSelectedAppName(std::string("Code"));
            settle();
            shots.emplace_back(r.name, tab.grab().toImage());
        }
        tab.setMode(AppsTabModel::Mode::installed);
        select(apps, std::nullopt);
        // Two of the four measured sizes, together with the loading flag, make the moment when
        // measuring is half done. The full map is put back right after.
        AppsSizeMap partial = {{f.apps[0].path, 412'000'000}, {f.apps[2].path, 284'000'000}};
        apps.setSizes(partial);
        apps.setLoading(true);
        settle();
        shots.emplace_back("appstab-installed-measuring", tab.grab().toImage());
        apps.setLoading(false);
        apps.setSizes(f.sizes);
        select(apps, f.apps[2].path);
        apps.setReport(f.report);
        apps.setTickedLeftovers({f.report.leftovers[0].path, f.report.leftovers[1].path});
        settle();
        shots.emplace_back("appstab-installed-selected", tab.grab().toImage());
        tab.setMode(AppsTabModel::Mode::details);
        settle();
        shots.emplace_back("appstab-details", tab.grab().toImage());
    }
    return shots;
}

} // namespace havlorn
