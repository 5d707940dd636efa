/*
 * Words the installed apps list, its inspector, the orphaned files and the uninstall sheet, and
 * decides a few small matters beside them, such as the sheet's phase, the grid's order and whether
 * Uninstall is enabled. The functions keep no state: callers pass in apps, sizes, plans and
 * results and get text or small values back. Optional sizes run through most of it, and a missing
 * one is worded or left out rather than shown as zero. Names and identifiers mostly pass through
 * text::terminalSafe before they join a sentence. gridOrder and tileFraction belong together, as
 * do sheetPhase and the sheet's texts.
 */
#include "Havlorn/Model/Apps/AppsTexts.h"

#include "Havlorn/Model/DateTexts.h"
#include "Havlorn/Model/Storage/CleanupSheetModel.h"
#include "HavlornCore/apps/AppLister.h"
#include "HavlornCore/disk/DiskSize.h"
#include "HavlornLogic/foundation/Text.h"

#include <QLocale>
#include <algorithm>

namespace havlorn::AppsTexts {

namespace {

std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (const auto& p : parts) {
        // Tests the text so far, not the position, so empty parts at the front leave no stray
        // separator.
        if (!out.empty()) out += separator;
        out += p;
    }
    return out;
}

} // namespace

std::string openedText(const std::optional<AppLastUsed>& used, Timestamp now, std::string_view localeID) {
    if (!used) return "Last opened: unknown";
    switch (used->kind) {
    case AppLastUsed::Kind::date:
        // rowSpoken recognises this text by its "Opened " prefix, so the two must change together.
        if (used->date) return "Opened " + text::relativeDate(*used->date, now, localeID);
        // A record of kind date can still lack the date; it then reads like an unknown one.
        return "Last opened: unknown";
    case AppLastUsed::Kind::never:
        return "Never opened";
    case AppLastUsed::Kind::unknown:
        break;
    }
    return "Last opened: unknown";
}

std::string appCount(std::size_t n) { return text::counted(std::int64_t(n), "app"); }

std::string emptyLine(std::size_t shown, const std::string& search) {
    if (shown > 0) return {};
    if (search.empty()) return "No apps found.";
    return "No app matches \u201C" + search + "\u201D.";
}

std::string storeBadge(const InstalledApp& app) {
    if (!app.isAppStore) return {};
    // Every store app that is not a snap is labelled Flatpak, so a further store kind would need
    // its own case here.
    return app.kind == AppKind::snap ? "Snap" : "Flatpak";
}

std::string secondLine(const InstalledApp& app) {
    // The reason an app is excluded takes the place of its identifier; the line never shows both.
    if (app.exclusion) return std::string(reason(*app.exclusion));
    return text::terminalSafe(app.bundleID.value_or(""));
}

std::string sizeText(const std::optional<std::uint64_t>& bytes) {
    return bytes ? DiskSize::text(*bytes) : std::string(unmeasured);
}

std::string appSize(const InstalledApp& app, const std::optional<std::uint64_t>& bytes, const char* waiting) {
    // Asked first, so an app that is not measured never shows the waiting text for a size that
    // will not come.
    if (!AppLister::measures(app)) return notMeasured;
    return bytes ? DiskSize::text(*bytes) : std::string(waiting);
}

// `sizes` runs parallel to `apps` by index and may be shorter while sizes are still coming in.
// Sizes not yet known add nothing, so the total can be partial: 100, unknown and 50 give 150. No
// apps at all give 0; nullopt means there are apps but none of them is measured.
std::optional<std::uint64_t> measuredTotal(const std::vector<InstalledApp>& apps,
                                           const std::vector<std::optional<std::uint64_t>>& sizes) {
    std::uint64_t total = 0;
    bool any = apps.empty();
    for (std::size_t i = 0; i < apps.size(); ++i) {
        if (!AppLister::measures(apps[i])) continue;
        any = true;
        if (i < sizes.size() && sizes[i]) total += *sizes[i];
    }
    return any ? std::optional(total) : std::nullopt;
}

// Builds one sentence for a screen reader, leaving out what is unknown, for example "Name, version
// 2.1, last opened 3 days ago, from Snap".
std::string rowSpoken(const InstalledApp& app, const std::optional<std::uint64_t>& bytes,
                      const std::string& opened) {
    std::vector<std::string> parts{text::terminalSafe(app.name)};
    if (app.version) parts.push_back("version " + text::terminalSafe(*app.version));
    if (bytes && AppLister::measures(app)) parts.push_back(DiskSize::spoken(*bytes));
    // "Opened 3 days ago" reads "last opened 3 days ago" inside the sentence.
    if (opened.rfind("Opened ", 0) == 0)
        parts.push_back("last opened " + opened.substr(7));
    else
        parts.push_back(text::lowercased(opened));
    if (app.isAppStore) parts.push_back("from " + storeBadge(app));
    if (app.exclusion) parts.emplace_back(reason(*app.exclusion));
    return joined(parts, ", ");
}

std::string facts(const InstalledApp& app) {
    std::vector<std::string> parts;
    if (app.version) parts.push_back("Version " + text::terminalSafe(*app.version));
    if (app.bundleID) parts.push_back(text::terminalSafe(*app.bundleID));
    return joined(parts, ", ");
}

std::string exclusionNote(AppExclusion exclusion) {
    // The full stop is added here, so the reason has to be a phrase without one.
    return std::string(reason(exclusion)) + ". Havlorn doesn't uninstall it.";
}

std::string inspectorRunningNote(const std::string& name, bool canAsk) {
    const std::string shown = text::terminalSafe(name);
    if (canAsk) return shown + " is running. Havlorn will ask it to quit first.";
    return shown + " is running. Quit it first: Havlorn moves nothing of a running app.";
}

std::string inspectorSummary(const InstalledApp& app, std::size_t tickedFiles) {
    // An excluded app is not uninstalled, so there is nothing to sum up.
    if (app.exclusion) return {};
    return app.fileName + " and " + text::counted(std::int64_t(tickedFiles), "file");
}

// The switch has no default, so a compiler can warn when a new folder kind lacks a symbol; a value
// outside the enum gets the plain folder.
std::string folderSymbol(LibraryFolder folder) {
    switch (folder) {
    case LibraryFolder::config:
        return "slider.horizontal.3";
    case LibraryFolder::cache:
        return "shippingbox";
    case LibraryFolder::data:
        return "folder";
    case LibraryFolder::state:
        return "clock.arrow.circlepath";
    case LibraryFolder::flatpakData:
        return "square.stack.3d.up";
    case LibraryFolder::autostart:
    case LibraryFolder::userUnits:
        return "gearshape.2";
    case LibraryFolder::applications:
        return "app";
    }
    return "folder";
}

std::string leftoverSize(const AppLeftover& leftover) {
    if (leftover.bytes) return DiskSize::text(*leftover.bytes);
    // Without a size, Flatpak data reads as not measured, while any other folder reads as
    // unmeasured.
    return leftover.folder == LibraryFolder::flatpakData ? notMeasured : unmeasured;
}

std::string leftoverSpoken(const std::string& location, const AppLeftover& leftover, bool ticked) {
    std::string out = location + ", " + std::string(leftover.reason());
    if (leftover.bytes) out += ", " + DiskSize::spoken(*leftover.bytes);
    if (ticked) out += ", ticked";
    return out;
}

std::string appFileSpoken(const std::string& title, const std::optional<std::uint64_t>& bytes) {
    std::string out = title + ", " + theApp;
    if (bytes) out += ", " + DiskSize::spoken(*bytes);
    // The app's own file takes no ticked flag, unlike a leftover: it is always spoken as ticked.
    return out + ", ticked";
}

std::string orphanQuery(const std::string& search) {
    const auto first = search.find_first_not_of(" \t");
    // Empty or blank input has no first character to keep and must return before the substr below.
    if (first == std::string::npos) return {};
    const auto last = search.find_last_not_of(" \t");
    // Spaces and tabs go from both ends, inner ones stay: " foo bar " has first 1 and last 7, so 7
    // characters remain.
    return search.substr(first, last - first + 1);
}

// Matches without regard to case, by the group's identifier or the full path of any of its files,
// and one matching file brings in the whole group. A blank search shows every group. The pointers
// refer into `groups`, which must outlive the result unchanged.
std::vector<const OrphanGroup*> shownGroups(const std::vector<OrphanGroup>& groups,
                                            const std::string& search) {
    const std::string query = text::lowercased(orphanQuery(search));
    std::vector<const OrphanGroup*> shown;
    for (const auto& group : groups) {
        bool match = query.empty() || text::lowercased(group.bundleID).find(query) != std::string::npos;
        // Files are looked at only until something matches, so a hit on the identifier skips them
        // all.
        for (std::size_t i = 0; !match && i < group.files.size(); ++i)
            match = text::lowercased(group.files[i].path).find(query) != std::string::npos;
        if (match) shown.push_back(&group);
    }
    return shown;
}

std::string groupSubtitle(const OrphanGroup& group, const std::string& localeID) {
    std::string out = text::counted(std::int64_t(group.files.size()), "item");
    // A group with no known change date shows just its item count.
    if (const auto newest = group.newest()) {
        // "Dec 6, 2026".
        out += ", last changed " +
               DateTexts::abbreviatedDate(*newest, QLocale(QString::fromStdString(localeID))).toStdString();
    }
    return out;
}

std::string groupSpoken(const OrphanGroup& group, bool allTicked) {
    std::string out = text::terminalSafe(group.bundleID) + ", " +
                      text::counted(std::int64_t(group.files.size()), "item") + ", " +
                      DiskSize::spoken(group.bytes()) + ", review first";
    if (allTicked) out += ", ticked";
    return out;
}

std::string orphanSelection(std::size_t count, std::uint64_t bytes) {
    return std::to_string(count) + " selected, about " + DiskSize::text(bytes);
}

SheetPhase sheetPhase(bool running, bool hasResults) {
    // Running wins over results, so results that arrive during a run do not show the sheet as done
    // early.
    if (running) return SheetPhase::running;
    return hasResults ? SheetPhase::done : SheetPhase::review;
}

// The phase decides first; only the review title depends on the plan. A plan without apps is one
// of orphaned items and is counted by its targets, the others by their apps.
std::string sheetTitle(const UninstallPlan& plan, SheetPhase phase) {
    if (phase == SheetPhase::running) return "Moving to the Trash\u2026";
    if (phase == SheetPhase::done) return "Done";
    if (plan.apps.size() == 1) return "Uninstall " + text::terminalSafe(plan.apps.front().name) + "?";
    if (plan.apps.empty())
        return "Move " + text::counted(std::int64_t(plan.targets.size()), "orphaned item") + " to the Trash?";
    return "Uninstall " + std::to_string(plan.apps.size()) + " apps?";
}

std::string movesAbout(const UninstallPlan& plan) {
    return "Moves about " + DiskSize::text(plan.totalBytes()) + " to the Trash";
}

// Gives up to two notes: one for running apps that can be asked to quit, one for those the user
// must quit. A plan with both kinds gets both, in that order.
std::vector<std::string> sheetRunningNotes(const RunningInPlan& running) {
    std::vector<std::string> notes;
    if (!running.askable.empty()) {
        const bool one = running.askable.size() == 1;
        notes.push_back(text::terminalSafe(joined(running.askable, ", ")) + (one ? " is" : " are") +
                        " running. Havlorn asks " + (one ? "it" : "them") +
                        " to quit, waits up to 10 seconds, and stops if " +
                        (one ? "it doesn't" : "one doesn't") + ".");
    }
    if (!running.stuck.empty()) {
        const bool one = running.stuck.size() == 1;
        notes.push_back(text::terminalSafe(joined(running.stuck, ", ")) + (one ? " is" : " are") +
                        " running. Quit " + (one ? "it" : "them") +
                        " first: Havlorn moves nothing of a running app.");
    }
    return notes;
}

std::string startButton(const RunningInPlan& running) {
    // Only apps that can be asked change the button; stuck ones have their note from
    // sheetRunningNotes instead.
    return running.askable.empty() ? "Move to Trash" : "Quit and Uninstall";
}

// Needs at least one app, or the sentence has no subject.
std::string adminLabel(const std::vector<InstalledApp>& apps) {
    std::vector<std::string> names;
    for (const auto& a : apps)
        names.push_back(text::terminalSafe(a.name));
    return joined(names, ", ") + (apps.size() == 1 ? " needs" : " need") + " administrator rights to move.";
}

std::optional<Status> targetStatus(const std::optional<UninstallRunner::Result>& result,
                                   const std::optional<std::string>& note) {
    // A note replaces whatever the result says and is never flagged as a failure.
    if (note) return Status{*note, false};
    // Neither note nor result: the target has no status to show yet.
    if (!result) return std::nullopt;
    using Kind = UninstallRunner::Result::Kind;
    switch (result->kind) {
    case Kind::trashed:
        return Status{"Moved to the Trash", false};
    case Kind::trashedWithFinder:
        return Status{"Moved to the Trash by the file manager", false};
    case Kind::skipped:
    case Kind::failed:
    case Kind::needsAdmin:
        // The three kinds that did not reach the Trash carry the runner's own text and are the
        // only ones flagged.
        return Status{result->text, true};
    }
    return std::nullopt;
}

std::string targetName(const UninstallTarget& target) {
    if (target.kind == UninstallTarget::Kind::app) return text::terminalSafe(target.appName);
    const auto slash = target.path.rfind('/');
    // Keeps what follows the last slash, so ".config/foo" shows as "foo"; a path without a slash
    // is shown whole.
    return text::terminalSafe(slash == std::string::npos ? target.path : target.path.substr(slash + 1));
}

// Until the sheet is done the heading counts the whole plan; afterwards only what really moved,
// found by looking up each target's path in `results`.
TargetsHeading targetsHeading(const UninstallPlan& plan, SheetPhase phase,
                              const std::map<std::string, UninstallRunner::Result>& results) {
    if (phase != SheetPhase::done)
        return {std::string(CleanupSheetModel::moveTitle), plan.targets.size(), plan.totalBytes()};
    std::size_t moved = 0;
    std::uint64_t bytes = 0;
    for (const auto& t : plan.targets) {
        const auto it = results.find(t.path);
        if (it == results.end() || !it->second.isTrashed()) continue;
        ++moved;
        // A moved target of unknown size still counts as moved but adds no bytes: two moved, one
        // of 10 bytes and one unknown, give 2 and 10.
        bytes += t.bytes.value_or(0);
    }
    return {"Moved to the Trash", moved, bytes};
}

std::string uninstallTitle(std::size_t ticked) {
    // Nothing ticked and one ticked read alike, since the button then acts on a single app.
    if (ticked < 2) return "Uninstall\u2026";
    return "Uninstall " + std::to_string(ticked) + " Apps\u2026";
}

bool uninstallEnabled(const InstalledApp* selected, std::size_t ticked, bool loadingReport) {
    // Ticked apps are enough by themselves, so selecting an excluded app does not disable the
    // button while others are ticked.
    const bool usable = (selected && !selected->exclusion) || ticked > 0;
    return usable && !loadingReport;
}

} // namespace havlorn::AppsTexts

namespace havlorn::AppsTexts {

// Returns indices into `sizes`, largest first, and leaves the sizes where they are. Unknown sizes
// rank as 0 and so come last, in their given order: 5, unknown, 9 gives 2, 0, 1.
std::vector<std::size_t> gridOrder(const std::vector<std::optional<std::uint64_t>>& sizes) {
    std::vector<std::size_t> out(sizes.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = i;
    std::stable_sort(out.begin(), out.end(), [&](std::size_t a, std::size_t b) {
        return sizes[b].value_or(0) < sizes[a].value_or(0);
    });
    return out;
}

std::string tileDetail(const InstalledApp& app) {
    if (app.version) return "Version " + text::terminalSafe(*app.version);
    // Without a version the store's name fills the line, which stays empty for an app from no
    // store.
    return storeBadge(app);
}

std::string gridHeader(std::size_t apps, std::optional<std::uint64_t> total) {
    const std::string count = text::counted(std::int64_t(apps), "app");
    // Tests whether a total exists, not its value, so a total of zero is still shown.
    return total ? count + ", " + DiskSize::text(*total) : count;
}

// `first` is meant to be the size of the first tile in gridOrder. Being the largest, it keeps the
// result between 0 and 1: 50 against 200 gives 0.25.
double tileFraction(std::optional<std::uint64_t> size, std::optional<std::uint64_t> first) {
    if (!size) return 0;
    // At least 1, so a largest size of zero does not divide by zero.
    const double largest = first ? std::max<double>(static_cast<double>(*first), 1.0) : 1.0;
    return static_cast<double>(*size) / largest;
}

} // namespace havlorn::AppsTexts
