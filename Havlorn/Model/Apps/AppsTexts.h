// The words and small decisions of the apps views: list header, row lines
// and spoken names, the inspector's notes and file rows, the orphan groups,
// the uninstall sheet's phases and texts, the apps toolbar's button.
// Thread-safe: pure functions.
#pragma once

#include "HavlornCore/apps/AppLeftover.h"
#include "HavlornCore/apps/AppReaders.h"
#include "HavlornCore/apps/InstalledApp.h"
#include "HavlornCore/apps/LibraryFolder.h"
#include "HavlornCore/apps/OrphanFinder.h"
#include "HavlornCore/apps/UninstallPlan.h"
#include "HavlornCore/apps/UninstallRunner.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace havlorn::AppsTexts {

// ---- list and rows ----
inline constexpr const char* waitingTitle = "Apps";
inline constexpr const char* waitingText =
    "See your apps, their size and the files they leave in your home folder.";
inline constexpr const char* showApps = "Show Apps";
inline constexpr const char* loadingTitle = "Looking for apps\u2026";
inline constexpr const char* loadingText = "Reading your AppImages and desktop entries.";
inline constexpr const char* unmeasured = "\u2026";
inline constexpr const char* notMeasured = "Not measured";

// "Opened yesterday", "Never opened", "Last opened: unknown".
std::string openedText(const std::optional<AppLastUsed>& used, Timestamp now, std::string_view localeID);
// "0 apps", "1 app", "12 apps".
std::string appCount(std::size_t n);
// Empty when something is shown; else "No apps found." or the quoted search.
std::string emptyLine(std::size_t shown, const std::string& search);
// "Flatpak" or "Snap" for a store app, else empty.
std::string storeBadge(const InstalledApp& app);
// Why it is left alone, else its app ID (or nothing).
std::string secondLine(const InstalledApp& app);
std::string sizeText(const std::optional<std::uint64_t>& bytes);
// An app's size as shown: "Not measured" for one AppLister never measures
// (its 0 is no size), else sizeText, with `waiting` until it is measured.
std::string appSize(const InstalledApp& app, const std::optional<std::uint64_t>& bytes,
                    const char* waiting = unmeasured);
// The measured apps' sizes summed (`sizes` in listing order); none when apps
// are listed but AppLister measures none of them.
std::optional<std::uint64_t> measuredTotal(const std::vector<InstalledApp>& apps,
                                           const std::vector<std::optional<std::uint64_t>>& sizes);
// One sentence for a screen reader: name, version, size (when measured), last use, source, exclusion.
std::string rowSpoken(const InstalledApp& app, const std::optional<std::uint64_t>& bytes,
                      const std::string& opened);

// ---- inspector ----
inline constexpr const char* noAppTitle = "No app selected";
inline constexpr const char* noAppText =
    "Pick an app to see its files in your home folder and what Havlorn would move to the Trash.";
inline constexpr const char* willMove = "Will move to the Trash";
inline constexpr const char* looking = "Looking in your home folder\u2026";
inline constexpr const char* noLeftovers = "No files in your home folder belong to it.";
inline constexpr const char* notRemovedTitle = "Not removed by Havlorn";
inline constexpr const char* launcherNote =
    "System launchers need the package manager to remove. Havlorn only reports them.";
inline constexpr const char* adminNote = "Not yours to move: it needs administrator rights.";
inline constexpr const char* theApp = "The app";

// "Version 1.2, appimage:Foo.AppImage"; empty without both.
std::string facts(const InstalledApp& app);
// "Havlorn's own process. Havlorn doesn't uninstall it."
std::string exclusionNote(AppExclusion exclusion);
// An app Havlorn can ask keeps the wait promise; one it cannot must be quit by hand.
std::string inspectorRunningNote(const std::string& name, bool canAsk);
// "Foo and 2 files"; empty for an excluded app.
std::string inspectorSummary(const InstalledApp& app, std::size_t tickedFiles);
std::string folderSymbol(LibraryFolder folder);
// "Not measured" for an unmeasured Flatpak data folder, "…" for others.
std::string leftoverSize(const AppLeftover& leftover);
std::string leftoverSpoken(const std::string& location, const AppLeftover& leftover, bool ticked);
std::string appFileSpoken(const std::string& title, const std::optional<std::uint64_t>& bytes);

// ---- orphans ----
inline constexpr const char* orphansTitle = "Orphaned app files";
inline constexpr const char* orphansScanning = "Looking for orphaned files\u2026";
inline constexpr const char* orphansText = "Files in your home folder left by apps you've already removed.";
inline constexpr const char* noOrphans = "No orphaned app files. Every app's files have an app.";
inline constexpr const char* noOrphanMatch = "Nothing matches the search.";
inline constexpr const char* orphansFooter =
    "Files in your home folder named after apps that aren't installed. Each one needs a look: "
    "nothing here is ticked for you, and anything used in the last 7 days isn't listed.";

// The search trimmed of spaces and tabs at both ends.
std::string orphanQuery(const std::string& search);
// Every group for an empty query, else those whose ID or a file's path holds it (any case).
std::vector<const OrphanGroup*> shownGroups(const std::vector<OrphanGroup>& groups,
                                            const std::string& search);
std::string groupSubtitle(const OrphanGroup& group, const std::string& localeID);
std::string groupSpoken(const OrphanGroup& group, bool allTicked);
// "2 selected, about 3 MB".
std::string orphanSelection(std::size_t count, std::uint64_t bytes);

// ---- the uninstall sheet ----
enum class SheetPhase { review, running, done };
SheetPhase sheetPhase(bool running, bool hasResults);
std::string sheetTitle(const UninstallPlan& plan, SheetPhase phase);
inline constexpr const char* reviewSubtitle =
    "Everything below moves to the Trash. You can put it back from the Trash or History.";
// "Moves about 12 MB to the Trash".
std::string movesAbout(const UninstallPlan& plan);
// The plan's running apps by name, in plan order: those Havlorn can ask to
// quit and those it cannot.
struct RunningInPlan {
    std::vector<std::string> askable;
    std::vector<std::string> stuck;
    bool operator==(const RunningInPlan&) const = default;
};
// One line per kind that applies: the ask-and-wait promise, then quit-first.
std::vector<std::string> sheetRunningNotes(const RunningInPlan& running);
// "Quit and Uninstall" when a running app can be asked, else "Move to Trash".
std::string startButton(const RunningInPlan& running);
// "Foo needs administrator rights to move." (plural "need").
std::string adminLabel(const std::vector<InstalledApp>& apps);
inline constexpr const char* adminText =
    "Havlorn never asks for your password. Remove it yourself with administrator rights.";
inline constexpr const char* spaceComesBack = "Space comes back when you empty the Trash.";
// The sheet's "Not removed" footer: the inspector's note says the rest.
inline constexpr const char* sheetLauncherNote = "System launchers need the package manager to remove.";
struct Status {
    std::string text;
    bool warning = false; // amber
};
// The put-back note wins over the result.
std::optional<Status> targetStatus(const std::optional<UninstallRunner::Result>& result,
                                   const std::optional<std::string>& note);
std::string targetName(const UninstallTarget& target);
// The targets group's title, count and size: what will go before the run,
// what is in the Trash once it ran (a put-back item no longer counts).
struct TargetsHeading {
    std::string title;
    std::size_t count = 0;
    std::uint64_t bytes = 0;
};
TargetsHeading targetsHeading(const UninstallPlan& plan, SheetPhase phase,
                              const std::map<std::string, UninstallRunner::Result>& results);

// ---- the apps toolbar ----
std::string uninstallTitle(std::size_t ticked);
// Enabled for a selected app that may go or any tick, but never while the report loads.
bool uninstallEnabled(const InstalledApp* selected, std::size_t ticked, bool loadingReport);

} // namespace havlorn::AppsTexts

namespace havlorn::AppsTexts {

// ---- the installed grid ----
// The listing's indices, largest first, given each app's size in listing
// order; stable: equal and unmeasured apps keep the listing's order.
std::vector<std::size_t> gridOrder(const std::vector<std::optional<std::uint64_t>>& sizes);
// "Version 1.2", else "Flatpak"/"Snap" for a store app, else empty.
std::string tileDetail(const InstalledApp& app);
// "42 apps, 18.3 GB"; "4 apps" without a total.
std::string gridHeader(std::size_t apps, std::optional<std::uint64_t> total);
// A tile's bar: its size over the first tile's (at least 1 byte; 1 when that
// one is unmeasured); 0 while unmeasured.
double tileFraction(std::optional<std::uint64_t> size, std::optional<std::uint64_t> first);

} // namespace havlorn::AppsTexts
