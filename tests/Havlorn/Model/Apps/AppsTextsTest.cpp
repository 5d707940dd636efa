/*
 * Pins the exact wording, order and arithmetic behind the apps screens. Each test builds small
 * apps, leftovers, plans or usage samples by hand, passes them to free functions and compares the
 * whole result, so a changed comma or plural fails here. Most checks use a table of cases run by
 * one loop, with the case streamed into some failure messages. Text from other helpers, such as
 * sizes and exclusion reasons, is often recomputed by calling them, which keeps these tests to how
 * the parts are joined. Clock readings and locales are passed in as fixed values, so relative
 * dates don't depend on the day of the run.
 */
#include "Havlorn/Model/Apps/AppsTexts.h"
#include "Havlorn/Model/Apps/AppsTabModel.h"
#include "Havlorn/Model/Apps/ListingRows.h"
#include "HavlornCore/disk/DiskSize.h"

#include <gtest/gtest.h>

using namespace havlorn;
using namespace havlorn::AppsTexts;

namespace {

// Sets only the names and the path, so version, bundle ID, kind and exclusion keep their defaults.
// A test then changes one field and sees that field's effect alone. app("Krita") gets the path
// /home/u/Applications/Krita.AppImage.
InstalledApp app(std::string name) {
    InstalledApp a;
    a.name = name;
    a.fileName = name;
    a.path = "/home/u/Applications/" + name + ".AppImage";
    return a;
}

// An empty bytes value means the size isn't known yet, which the texts treat differently from a
// measured 0.
AppLeftover leftover(std::string path, LibraryFolder folder, AppLeftover::Confidence c,
                     std::optional<std::uint64_t> bytes) {
    AppLeftover l;
    l.path = std::move(path);
    l.folder = folder;
    l.confidence = c;
    l.bytes = bytes;
    return l;
}

} // namespace

// Zero takes the plural, like every count in these texts but 1.
TEST(AppsTexts, ListHeaderAndEmptyLine) {
    EXPECT_EQ(appCount(0), "0 apps");
    EXPECT_EQ(appCount(1), "1 app");
    EXPECT_EQ(appCount(2), "2 apps");
    EXPECT_EQ(emptyLine(0, ""), "No apps found.");
    // The search is quoted as typed, spaces and all.
    EXPECT_EQ(emptyLine(0, "  "), "No app matches \u201C  \u201D.");
    EXPECT_EQ(emptyLine(0, "xyz"), "No app matches \u201Cxyz\u201D.");
    // With rows on show there is nothing to explain, so a non-zero count gives an empty line
    // whatever the search is.
    EXPECT_EQ(emptyLine(3, "xyz"), "");
}

TEST(AppsTexts, OpenedText) {
    const Timestamp now = Timestamp::fromSecondsSince1970(1'800'000'000);
    EXPECT_EQ(openedText(std::nullopt, now, "en_US"), "Last opened: unknown");
    // A missing record and an explicit unknown must read the same. "Never opened" is a statement
    // of its own and may appear only for the never kind.
    EXPECT_EQ(openedText(AppLastUsed::unknown(), now, "en_US"), "Last opened: unknown");
    EXPECT_EQ(openedText(AppLastUsed{AppLastUsed::Kind::never, {}}, now, "en_US"), "Never opened");
    // 3 × 86400 seconds before the fixed clock is exactly three days.
    EXPECT_EQ(openedText(AppLastUsed::at(now - 3 * 86400.0), now, "en_US"), "Opened 3 days ago");
}

TEST(AppsTexts, RowLinesAndSpokenName) {
    InstalledApp plain = app("Krita");
    plain.version = "5.2";
    plain.bundleID = "appimage:Krita.AppImage";
    EXPECT_EQ(secondLine(plain), "appimage:Krita.AppImage");
    // The spoken row joins the parts that exist with commas: the unmeasured size leaves no gap,
    // and the bundle ID isn't read out. "Opened …" becomes "last opened …", while the other two
    // opened texts only lose their capital, as the next checks show.
    EXPECT_EQ(rowSpoken(plain, std::nullopt, "Opened 3 days ago"),
              "Krita, version 5.2, last opened 3 days ago");
    EXPECT_EQ(rowSpoken(plain, 2'000'000, "Never opened"),
              "Krita, version 5.2, " + DiskSize::spoken(2'000'000) + ", never opened");

    InstalledApp store = app("Gimp");
    store.isAppStore = true;
    store.kind = AppKind::flatpak;
    // The badge word follows the kind, but only for an app marked as coming from a store. The
    // plain app below has no such mark and gets an empty badge.
    EXPECT_EQ(storeBadge(store), "Flatpak");
    store.kind = AppKind::snap;
    EXPECT_EQ(storeBadge(store), "Snap");
    EXPECT_EQ(rowSpoken(store, std::nullopt, "Last opened: unknown"),
              "Gimp, last opened: unknown, from Snap");
    EXPECT_EQ(storeBadge(plain), "");

    InstalledApp excluded = app("Link");
    excluded.bundleID = "x";
    excluded.exclusion = AppExclusion::symlink;
    const std::string why(reason(AppExclusion::symlink));
    // An exclusion reason takes the place of the bundle ID on the second line, even though this
    // app has one.
    EXPECT_EQ(secondLine(excluded), why);
    const std::string spoken = rowSpoken(excluded, std::nullopt, "Never opened");
    // Only the tail is compared: the reason must be the last thing spoken, whatever comes before
    // it.
    EXPECT_EQ(spoken.substr(spoken.size() - why.size()), why);

    InstalledApp bare = app("Bare");
    EXPECT_EQ(secondLine(bare), "");
    EXPECT_EQ(sizeText(std::nullopt), "\u2026");
}

TEST(AppsTexts, Inspector) {
    InstalledApp a = app("Krita");
    // Version and bundle ID are each optional, so the four states are walked in turn: neither,
    // version, both, bundle ID alone. The comma may appear only when both are there.
    EXPECT_EQ(facts(a), "");
    a.version = "5.2";
    EXPECT_EQ(facts(a), "Version 5.2");
    a.bundleID = "appimage:Krita.AppImage";
    EXPECT_EQ(facts(a), "Version 5.2, appimage:Krita.AppImage");
    a.version.reset();
    EXPECT_EQ(facts(a), "appimage:Krita.AppImage");

    // The files are counted beside the app itself, so 0 still names the app.
    EXPECT_EQ(inspectorSummary(a, 0), "Krita and 0 files");
    EXPECT_EQ(inspectorSummary(a, 1), "Krita and 1 file");
    EXPECT_EQ(inspectorSummary(a, 12), "Krita and 12 files");
    a.exclusion = AppExclusion::alias;
    // An excluded app isn't going to be uninstalled, so the summary is empty even with 3 files
    // counted.
    EXPECT_EQ(inspectorSummary(a, 3), "");
    EXPECT_EQ(exclusionNote(AppExclusion::alias),
              std::string(reason(AppExclusion::alias)) + ". Havlorn doesn't uninstall it.");

    // The flag says whether Havlorn can ask the app to quit. When false, the note hands that step
    // to the user instead of promising it.
    EXPECT_EQ(inspectorRunningNote("Krita", true), "Krita is running. Havlorn will ask it to quit first.");
    EXPECT_EQ(inspectorRunningNote("Krita", false),
              "Krita is running. Quit it first: Havlorn moves nothing of a running app.");
}

TEST(AppsTexts, LeftoverRows) {
    struct Case {
        LibraryFolder folder;
        std::optional<std::uint64_t> bytes;
        std::string size;
        std::string symbol;
    };
    // Seven rows have no size, and six of them show an ellipsis for a measurement still to come.
    // Flatpak data says "Not measured" for the same empty value, so the folder has to be looked at
    // before the size. Autostart entries and user units share one symbol.
    const std::vector<Case> cases = {
        {LibraryFolder::config, std::nullopt, "\u2026", "slider.horizontal.3"},
        {LibraryFolder::cache, std::nullopt, "\u2026", "shippingbox"},
        {LibraryFolder::data, 4096, DiskSize::text(4096), "folder"},
        {LibraryFolder::state, std::nullopt, "\u2026", "clock.arrow.circlepath"},
        {LibraryFolder::flatpakData, std::nullopt, "Not measured", "square.stack.3d.up"},
        {LibraryFolder::autostart, std::nullopt, "\u2026", "gearshape.2"},
        {LibraryFolder::userUnits, std::nullopt, "\u2026", "gearshape.2"},
        {LibraryFolder::applications, std::nullopt, "\u2026", "app"},
    };
    for (const auto& c : cases) {
        // Path and confidence stay the same for all rows, so a difference in the result can come
        // only from the folder or the size.
        const auto l = leftover("/h/x", c.folder, AppLeftover::Confidence::exact, c.bytes);
        EXPECT_EQ(leftoverSize(l), c.size) << toString(c.folder);
        EXPECT_EQ(folderSymbol(c.folder), c.symbol) << toString(c.folder);
    }
    // The closing {} is an empty optional, not zero bytes.
    const auto likely =
        leftover("/h/.config/krita", LibraryFolder::config, AppLeftover::Confidence::likely, {});
    // Speech drops an unknown size altogether, where the visible row would show an ellipsis. An
    // unticked row says nothing about its tick.
    EXPECT_EQ(leftoverSpoken("~/.config/krita", likely, false), "~/.config/krita, Matched by name");
    const auto sized =
        leftover("/h/.cache/krita", LibraryFolder::cache, AppLeftover::Confidence::exact, 2048);
    EXPECT_EQ(leftoverSpoken("~/.cache/krita", sized, true),
              "~/.cache/krita, Matched by desktop file ID, " + DiskSize::spoken(2048) + ", ticked");
    // The app's own file is always spoken as ticked: the function takes no flag for it.
    EXPECT_EQ(appFileSpoken("Krita.AppImage", std::nullopt), "Krita.AppImage, The app, ticked");
    EXPECT_EQ(appFileSpoken("Krita.AppImage", 2048),
              "Krita.AppImage, The app, " + DiskSize::spoken(2048) + ", ticked");
}

TEST(AppsTexts, OrphanGroups) {
    OrphanGroup one;
    one.bundleID = "org.gone.App";
    one.files = {
        leftover("/h/.config/org.gone.App", LibraryFolder::config, AppLeftover::Confidence::orphan, 100)};
    OrphanGroup three;
    three.bundleID = "com.Other";
    // The third path deliberately lacks the bundle ID, and "Needle" occurs nowhere else. A hit on
    // it can therefore come only from searching the file paths.
    for (const char* p : {"/h/.cache/com.Other", "/h/.local/share/com.Other", "/h/.config/Deep/Needle"})
        three.files.push_back(leftover(p, LibraryFolder::cache, AppLeftover::Confidence::orphan, 10));
    const std::vector<OrphanGroup> groups = {one, three};

    struct Case {
        std::string search;
        std::vector<std::string> ids;
    };
    // A search of blanks counts as no search here and keeps both groups, and matching ignores
    // case. Shown groups stay in their incoming order.
    const std::vector<Case> cases = {
        {"", {"org.gone.App", "com.Other"}},
        {" \t ", {"org.gone.App", "com.Other"}},
        {"GONE", {"org.gone.App"}},
        {"needle", {"com.Other"}}, // a file's path alone shows its whole group
        {"zzz", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> ids;
        // The result holds pointers to groups, so the IDs are copied out to compare them by value.
        for (const auto* g : shownGroups(groups, c.search))
            ids.push_back(g->bundleID);
        EXPECT_EQ(ids, c.ids) << "search: '" << c.search << "'";
    }

    EXPECT_EQ(groupSubtitle(one, "en_US"), "1 item");
    // The list above holds copies of both groups, so this date reaches only the local one. The
    // first group has no dates, and its subtitle stops at the count.
    three.files[0].modified = Timestamp::fromSecondsSince1970(1'765'000'000); // 6 Dec 2025
    // rfind with position 0 tests for a prefix. The day and what follows are left out of the
    // comparison.
    EXPECT_EQ(groupSubtitle(three, "en_US").rfind("3 items, last changed Dec ", 0), 0u);
    EXPECT_EQ(groupSpoken(one, false), "org.gone.App, 1 item, " + DiskSize::spoken(100) + ", review first");
    // The size is the group's total, 3 × 10 = 30 bytes. The change date set above appears in the
    // subtitle but isn't spoken.
    EXPECT_EQ(groupSpoken(three, true),
              "com.Other, 3 items, " + DiskSize::spoken(30) + ", review first, ticked");
    EXPECT_EQ(orphanSelection(1, 100), "1 selected, about " + DiskSize::text(100));
}

TEST(AppsTexts, SheetTitlesAndPhases) {
    // The first flag means a run is under way, the second that results exist. Running wins when
    // both are set, so a sheet can't show its results while items are still moving.
    EXPECT_EQ(sheetPhase(false, false), SheetPhase::review);
    EXPECT_EQ(sheetPhase(true, false), SheetPhase::running);
    EXPECT_EQ(sheetPhase(true, true), SheetPhase::running);
    EXPECT_EQ(sheetPhase(false, true), SheetPhase::done);

    UninstallPlan plan;
    // A plan without apps is about orphans, and its title counts the targets. Default targets will
    // do, because only their number matters.
    EXPECT_EQ(sheetTitle(plan, SheetPhase::review), "Move 0 orphaned items to the Trash?");
    plan.targets.resize(1);
    EXPECT_EQ(sheetTitle(plan, SheetPhase::review), "Move 1 orphaned item to the Trash?");
    plan.targets.resize(3);
    EXPECT_EQ(sheetTitle(plan, SheetPhase::review), "Move 3 orphaned items to the Trash?");
    plan.apps = {app("Alpha")};
    // Once the plan has an app, the title speaks of apps and ignores the three targets still in
    // it. One app is named, two or more are counted.
    EXPECT_EQ(sheetTitle(plan, SheetPhase::review), "Uninstall Alpha?");
    plan.apps.push_back(app("Beta"));
    EXPECT_EQ(sheetTitle(plan, SheetPhase::review), "Uninstall 2 apps?");
    // The running and done titles are the same for every plan tried here; only the review title
    // looks at its contents.
    EXPECT_EQ(sheetTitle(plan, SheetPhase::running), "Moving to the Trash\u2026");
    EXPECT_EQ(sheetTitle(plan, SheetPhase::done), "Done");
}

TEST(AppsTexts, SheetRunningNotesAndStartButton) {
    struct Case {
        RunningInPlan running;
        std::vector<std::string> notes;
        std::string button;
    };
    // The first list holds apps Havlorn can ask to quit, the second those the user must quit. Each
    // non-empty list gives one note, in that order, and the verb and pronoun follow its length.
    // The button depends on the first list alone: with only Gamma in the second it stays "Move to
    // Trash", since no quitting will be done.
    const std::vector<Case> cases = {
        {{}, {}, "Move to Trash"},
        {{{"Alpha"}, {}},
         {"Alpha is running. Havlorn asks it to quit, waits up to 10 seconds, and stops if it doesn't."},
         "Quit and Uninstall"},
        {{{"Alpha", "Beta"}, {}},
         {"Alpha, Beta are running. Havlorn asks them to quit, waits up to 10 seconds, and stops if one "
          "doesn't."},
         "Quit and Uninstall"},
        {{{}, {"Gamma"}},
         {"Gamma is running. Quit it first: Havlorn moves nothing of a running app."},
         "Move to Trash"},
        {{{"Alpha"}, {"Beta", "Gamma"}},
         {"Alpha is running. Havlorn asks it to quit, waits up to 10 seconds, and stops if it doesn't.",
          "Beta, Gamma are running. Quit them first: Havlorn moves nothing of a running app."},
         "Quit and Uninstall"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sheetRunningNotes(c.running), c.notes);
        EXPECT_EQ(startButton(c.running), c.button);
    }

    EXPECT_EQ(adminLabel({app("Alpha")}), "Alpha needs administrator rights to move.");
    EXPECT_EQ(adminLabel({app("Alpha"), app("Beta")}), "Alpha, Beta need administrator rights to move.");
}

TEST(AppsTexts, TargetStatus) {
    using Result = UninstallRunner::Result;
    struct Case {
        std::optional<Result> result;
        std::optional<std::string> note;
        std::optional<std::string> text;
        bool warning;
    };
    // A note, when present, replaces the result's own text, as in the last row where a trashed
    // item reads "Put back". Skipped, failed and needs-admin results show their reason and count
    // as warnings. With neither result nor note there is no status at all.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, std::nullopt, false},
        {Result::trashed("/t", {}), std::nullopt, "Moved to the Trash", false},
        {Result::trashedWithFinder("/t", {}), std::nullopt, "Moved to the Trash by the file manager", false},
        {Result::skipped("Changed since the plan"), std::nullopt, "Changed since the plan", true},
        {Result::failed("Permission denied"), std::nullopt, "Permission denied", true},
        {Result::needsAdmin("Needs administrator rights"), std::nullopt, "Needs administrator rights", true},
        {Result::trashed("/t", {}), "Put back", "Put back", false},
    };
    for (const auto& c : cases) {
        const auto status = targetStatus(c.result, c.note);
        // Has to stop the test on a mismatch, because the lines below dereference both optionals.
        // After it passes, checking one for a value is enough.
        ASSERT_EQ(status.has_value(), c.text.has_value());
        if (!status) continue;
        EXPECT_EQ(status->text, *c.text);
        EXPECT_EQ(status->warning, c.warning) << *c.text;
    }
    UninstallTarget t;
    t.path = "/h/.config/krita";
    t.kind = UninstallTarget::Kind::leftover;
    t.appName = "Krita";
    // A leftover is named by the last part of its path, an app by its app name. The same target is
    // used for both, so only the kind decides.
    EXPECT_EQ(targetName(t), "krita");
    t.kind = UninstallTarget::Kind::app;
    EXPECT_EQ(targetName(t), "Krita");
}

// Before the run the card says what will go; once it ran, what is in the
// Trash: a failure and a put-back item drop out of the count and the size.
TEST(AppsTexts, TargetsHeadingSaysWhatHappened) {
    using Result = UninstallRunner::Result;
    // Three targets of 1'000'000 bytes each, so the expected size shows directly how many were
    // counted.
    UninstallPlan plan;
    for (const char* path : {"/a", "/b", "/c"}) {
        UninstallTarget t;
        t.path = path;
        t.kind = UninstallTarget::Kind::leftover;
        t.bytes = 1'000'000;
        plan.targets.push_back(t);
    }
    const std::map<std::string, Result> none;
    // Results are matched to targets by path. Both ways of reaching the Trash count, so /a and /b
    // give 2 items and 2'000'000 bytes.
    const std::map<std::string, Result> ran = {{"/a", Result::trashed("/t/a", {})},
                                               {"/b", Result::trashedWithFinder("/t/b", {})},
                                               {"/c", Result::failed("Permission denied")}};
    const std::map<std::string, Result> putBack = {{"/a", Result::trashed("/t/a", {})},
                                                   {"/b", Result::skipped("Put back")},
                                                   {"/c", Result::failed("Permission denied")}};
    // The rows point to the maps above instead of copying them, so the maps have to outlive this
    // array.
    const struct {
        SheetPhase phase;
        const std::map<std::string, Result>* results;
        std::string title;
        std::size_t count;
        std::uint64_t bytes;
    } cases[] = {
        {SheetPhase::review, &none, "Will move to Trash", 3, 3'000'000},
        {SheetPhase::running, &none, "Will move to Trash", 3, 3'000'000},
        {SheetPhase::done, &ran, "Moved to the Trash", 2, 2'000'000},
        {SheetPhase::done, &putBack, "Moved to the Trash", 1, 1'000'000},
    };
    for (const auto& c : cases) {
        const auto heading = targetsHeading(plan, c.phase, *c.results);
        EXPECT_EQ(heading.title, c.title);
        EXPECT_EQ(heading.count, c.count) << c.title;
        EXPECT_EQ(heading.bytes, c.bytes) << c.title;
    }
}

TEST(AppsTexts, UninstallButton) {
    InstalledApp ok = app("Ok");
    InstalledApp excluded = app("Sys");
    excluded.exclusion = AppExclusion::system;
    struct Case {
        const InstalledApp* selected;
        std::size_t ticked;
        bool loading;
        bool enabled;
    };
    // While loading, the button is off whatever is chosen. Otherwise one ticked app is enough, and
    // without ticks the selected app must be one that isn't excluded. An excluded selection with 2
    // ticked is therefore enabled, because the ticks decide.
    const std::vector<Case> cases = {
        {nullptr, 0, false, false},   {&ok, 0, false, true},       {&ok, 0, true, false},
        {&excluded, 0, false, false}, {&excluded, 2, false, true}, {nullptr, 1, false, true},
        {nullptr, 2, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(uninstallEnabled(c.selected, c.ticked, c.loading), c.enabled)
            << (c.selected ? c.selected->name : "none") << " " << c.ticked << " " << c.loading;
    // One ticked app reads the same as none; the number appears from two upwards.
    EXPECT_EQ(uninstallTitle(0), "Uninstall\u2026");
    EXPECT_EQ(uninstallTitle(1), "Uninstall\u2026");
    EXPECT_EQ(uninstallTitle(2), "Uninstall 2 Apps\u2026");
}

namespace {

// All disk traffic goes into the read side; writes keep their default.
AppUsage usage(std::string name, std::uint64_t memory, double cpu, double disk, int processes = 1) {
    AppUsage a;
    a.name = std::move(name);
    a.memory = memory;
    a.cpu = cpu;
    a.diskRead = disk;
    a.processes = processes;
    return a;
}

} // namespace

TEST(AppsTabModel, RanksStablyWithBarsAndPalette) {
    using namespace AppsTabModel;
    // Memory repeats every five apps, so nine apps tie at the top with 4000 and nine have 0. Only
    // app3 uses any CPU. The many ties are what makes a stable sort visible.
    std::vector<AppUsage> apps;
    for (int i = 0; i < 45; ++i)
        apps.push_back(usage("app" + std::to_string(i), 1000u * (i % 5), i == 3 ? 50.0 : 0.0, 0, i % 3));
    const auto byMemory = rank(apps, Rank::memory, 12, false);
    // Stops the test if rows are missing, since the checks below index as far as row 39.
    ASSERT_EQ(byMemory.rows.size(), maxRows);
    // Equal memory keeps the sampler's order: app4, app9, app14, …
    EXPECT_EQ(byMemory.rows[0].app->name, "app4");
    EXPECT_EQ(byMemory.rows[1].app->name, "app9");
    EXPECT_DOUBLE_EQ(byMemory.rows[0].fraction, 1.0);
    // The first six rows have a palette entry each, 0 to 5. Every later row checked shares entry
    // 6.
    EXPECT_EQ(byMemory.rows[5].palette, 5u);
    EXPECT_EQ(byMemory.rows[6].palette, 6u);
    EXPECT_EQ(byMemory.rows[39].palette, 6u);
    EXPECT_EQ(byMemory.caption, "45 apps");
    EXPECT_EQ(byMemory.title, "Memory by App");
    // Six apps get their own slice and the rest are merged into a seventh. Its label counts all
    // remaining apps, 45 − 6 = 39, not just the rows listed.
    ASSERT_EQ(byMemory.slices.size(), 7u);
    EXPECT_EQ(byMemory.slices.back().name, "Other (39)");

    const auto byCPU = rank(apps, Rank::cpu, 12.4, false);
    EXPECT_EQ(byCPU.rows[0].app->name, "app3");
    EXPECT_EQ(byCPU.center, "12%"); // the machine's total, not the apps' sum

    // No disk activity: the top is the floor and every bar is empty, in sampler order.
    const auto byDisk = rank(apps, Rank::disk, 0, false);
    // The floor keeps the division for the bars defined: 0 / 0.0001 is 0, where 0 / 0 would give
    // no number.
    EXPECT_DOUBLE_EQ(byDisk.top, 0.0001);
    EXPECT_EQ(byDisk.rows[0].app->name, "app0");
    EXPECT_DOUBLE_EQ(byDisk.rows[0].fraction, 0.0);

    const auto empty = rank({}, Rank::memory, 0, false);
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_TRUE(empty.slices.empty());
    // Memory has a floor of its own, 1.0, which also covers an empty list.
    EXPECT_DOUBLE_EQ(empty.top, 1.0);
    EXPECT_EQ(empty.caption, "0 apps");
}

TEST(AppsTabModel, ProcessCountsAndDiskUnits) {
    using namespace AppsTabModel;
    const std::vector<AppUsage> apps = {usage("a", 1, 0, 1'000'000, 1), usage("b", 1, 0, 0, 0),
                                        usage("c", 1, 0, 0, 2)};
    const auto r = rank(apps, Rank::disk, 0, false);
    // App a ranks first through its disk traffic; b and c tie at 0 and keep their order, which
    // fixes the row numbers used here.
    EXPECT_EQ(r.rows[0].processes, "1 process");
    EXPECT_EQ(r.rows[1].processes, "0 processes");
    EXPECT_EQ(r.rows[2].processes, "2 processes");
    // 1'000'000 bytes a second is 1 MB/s, or 8'000'000 bits, shown below as 8.0 Mbps.
    EXPECT_EQ(r.rows[0].figure, "1 MB/s");
    // The bits preference reaches both the figures and the centre.
    EXPECT_EQ(rank(apps, Rank::disk, 0, true).rows[0].figure, "8.0 Mbps");
    // The total passed in is 0, yet the centre shows 8.0 Mbps: for disk it comes from the apps'
    // own figures, unlike the CPU centre.
    EXPECT_EQ(rank(apps, Rank::disk, 0, true).center, "8.0 Mbps");
}

TEST(AppsTexts, InstalledGrid) {
    // Largest first; equal sizes and the unmeasured keep the listing's order.
    EXPECT_EQ(gridOrder({std::nullopt, 10, 30, 10, 0, std::nullopt}),
              (std::vector<std::size_t>{2, 1, 3, 0, 4, 5}));
    EXPECT_DOUBLE_EQ(tileFraction(10, 30), 10.0 / 30.0);
    // An unmeasured app has an empty bar, the same as one of 0 bytes.
    EXPECT_DOUBLE_EQ(tileFraction(std::nullopt, 30), 0.0);
    // The largest measuring 0 bytes counts as 1: every bar stays empty.
    EXPECT_DOUBLE_EQ(tileFraction(0, 0), 0.0);
    EXPECT_DOUBLE_EQ(tileFraction(30, 30), 1.0);

    InstalledApp a = app("A");
    EXPECT_EQ(tileDetail(a), "");
    a.isAppStore = true;
    a.kind = AppKind::flatpak;
    // The store's name stands in only while no version is known; with 2.0 set, the version
    // replaces it.
    EXPECT_EQ(tileDetail(a), "Flatpak");
    a.version = "2.0";
    EXPECT_EQ(tileDetail(a), "Version 2.0");
    // A total of 0 is still a total and is shown. Only an absent total drops the size from the
    // header.
    EXPECT_EQ(gridHeader(42, 0), "42 apps, " + DiskSize::text(0));
    EXPECT_EQ(gridHeader(4, std::nullopt), "4 apps");

    // A package's launcher has no size of its own: the 0 measured for it is
    // no size, and it adds nothing to the total.
    InstalledApp image = app("Image");
    InstalledApp package = app("Package");
    package.kind = AppKind::desktopEntry;
    package.exclusion = AppExclusion::system;
    EXPECT_EQ(appSize(image, 5000), DiskSize::text(5000));
    // The third argument is the text shown while a size is pending. The package ignores it below,
    // because no measurement of its own will ever count.
    EXPECT_EQ(appSize(image, std::nullopt, "Measuring"), "Measuring");
    EXPECT_EQ(appSize(package, 0), "Not measured");
    EXPECT_EQ(appSize(package, std::nullopt, "Measuring"), "Not measured");
    // Only the image's 5000 counts; the package's 7000 is left out although a number was supplied.
    EXPECT_EQ(measuredTotal({image, package}, {5000, 7000}), 5000u);
    EXPECT_EQ(measuredTotal({image, package}, {std::nullopt, 0}), 0u) << "still measuring";
    // With nothing but packages there can be no total, so the result is absent rather than 0. An
    // empty list gives 0 instead.
    EXPECT_EQ(measuredTotal({package, package}, {0, 0}), std::nullopt);
    EXPECT_EQ(measuredTotal({}, {}), 0u);
}

// A batch of sizes or a new order announces only the rows that show
// something new, as runs of neighbours.
TEST(ListingRows, ChangedRowsAreTheRunsThatShowSomethingNew) {
    using Sizes = std::vector<std::optional<std::uint64_t>>;
    using Runs = std::vector<std::pair<int, int>>;
    // Before and after give the app's index for each row, while shown and sizes are looked up by
    // app index, not by row. A run is a pair of first and last row, both included.
    struct Case {
        const char* what;
        std::vector<std::size_t> before, after;
        Sizes shown, sizes;
        bool all;
        Runs runs;
    };
    // In the move case the rows go from apps 0, 1, 2, 3 to 2, 0, 1, 3. Rows 0 to 2 each show
    // another app and row 3 doesn't change, hence the single run {0, 2}. Changes in rows 0 and 3
    // stay two runs, as the rows between them are unchanged. An added row counts as changed
    // because nothing stood there before.
    const std::vector<Case> cases = {
        {"nothing new", {0, 1, 2, 3}, {0, 1, 2, 3}, {5, 4, {}, {}}, {5, 4, {}, {}}, false, {}},
        {"one app measured", {0, 1, 2, 3}, {0, 1, 2, 3}, {5, 4, {}, {}}, {5, 4, 9, {}}, false, {{2, 2}}},
        {"a measured app moves up two places",
         {0, 1, 2, 3},
         {2, 0, 1, 3},
         {5, 4, {}, {}},
         {5, 4, 9, {}},
         false,
         {{0, 2}}},
        {"two apart", {0, 1, 2, 3}, {0, 1, 2, 3}, {5, 4, {}, {}}, {6, 4, {}, 1}, false, {{0, 0}, {3, 3}}},
        {"every row asked for", {0, 1}, {0, 1}, {5, 4}, {5, 4}, true, {{0, 1}}},
        {"rows added", {0}, {0, 1}, {5}, {5, 4}, false, {{1, 1}}},
    };
    for (const auto& c : cases) {
        // changedRows updates this list to the sizes now on show, so it needs a copy it can write
        // to. The second call relies on that update: with the old sizes it would report the same
        // measurements again.
        Sizes shown = c.shown;
        EXPECT_EQ(changedRows(c.before, c.after, shown, c.sizes, c.all), c.runs) << c.what;
        // What the rows show now: asked again, nothing is new.
        EXPECT_EQ(changedRows(c.after, c.after, shown, c.sizes, false), Runs{}) << c.what;
    }
    // Order doesn't matter, but the same indexes must occur equally often. {0, 0} against {0, 1}
    // has equal length and still fails, so comparing lengths or looking up one side alone isn't
    // enough. All indexes passed are below the third argument, 3.
    EXPECT_TRUE(sameApps({2, 0, 1}, {0, 1, 2}, 3));
    EXPECT_FALSE(sameApps({0, 1}, {0, 2}, 3));
    EXPECT_FALSE(sameApps({0, 0}, {0, 1}, 3));
    EXPECT_FALSE(sameApps({0, 1}, {0, 1, 2}, 3));
}
