/*
 * Turns a tab of the main window into a newly built page widget, handing each page just the parts
 * of the context it takes: the state, the popover operations, the app filter or the files. Nothing
 * is cached here, so a second call for the same tab builds a second page.
 */
#include "Havlorn/Views/Main/MainPages.h"

#include "Havlorn/Views/Agents/AgentPages.h"
#include "Havlorn/Views/Apps/AppsTab.h"
#include "Havlorn/Views/Apps/InstalledApps.h"
#include "Havlorn/Views/Docker/DockerTab.h"
#include "Havlorn/Views/History/HistoryPages.h"
#include "Havlorn/Views/Main/LeftBehindPage.h"
#include "Havlorn/Views/Storage/DiskWindow.h"
#include "Havlorn/Views/Storage/StorageTab.h"
#include "Havlorn/Views/Vitals/AppStateAppActions.h"
#include "Havlorn/Views/Vitals/HardwarePageView.h"
#include "Havlorn/Views/Vitals/OverviewPage.h"
#include "Havlorn/Views/Vitals/VitalsPageView.h"

namespace havlorn {

// Also passed as a function to the storage and apps pages, which lets them open the details
// without naming DiskWindow.
QWidget* storageDetailsPage(AppState& state, QWidget* parent) { return new DiskWindow(state, parent); }

// The page belongs to the parent under Qt's ownership; with a null parent the caller has to delete
// it.
QWidget* buildMainPage(MainTab tab, const MainPageContext& context, QWidget* parent) {
    // Without a default case, compilers that check enum switches can warn when a new tab has no
    // page.
    switch (tab) {
    case MainTab::leftBehind:
        return new LeftBehindPage(context.state, context.ops, parent);
    case MainTab::agents:
        return new AgentsPage(context.state, context.ops, parent);
    case MainTab::projects:
        return new ProjectsPage(context.state, context.ops, parent);
    // These six share one view, which is told by the tab what to show.
    case MainTab::cpu:
    case MainTab::memory:
    case MainTab::gpu:
    case MainTab::neural:
    case MainTab::disk:
    case MainTab::network:
        return new VitalsPageView(tab, context.state, &context.filter, appActions(context.state), parent);
    case MainTab::sensors:
    case MainTab::sound:
    case MainTab::bluetooth:
        return new HardwarePageView(tab, context.state, parent);
    case MainTab::overview:
        return new OverviewPage(context.state, context.files, parent);
    case MainTab::history:
        return new HistoryPage(context.state, context.files, parent);
    case MainTab::battery:
        return new BatteryPage(context.state, parent);
    case MainTab::docker:
        return new DockerTab(context.state, &context.filter, parent);
    case MainTab::storage:
        return new StorageTab(context.state, storageDetailsPage, parent);
    case MainTab::apps:
        return new AppsTab(
            context.state, appActions(context.state),
            [](AppState& state, QWidget* p) -> QWidget* { return new InstalledApps(state, p); },
            storageDetailsPage, parent);
    }
    return nullptr; // every tab has its page above
}

} // namespace havlorn
