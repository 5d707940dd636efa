/*
 * Turns the items the menu model computes for one app into Qt actions and carries out the one
 * triggered. The flags behind the items are read once, in the constructor, so an open menu does
 * not follow later changes. The app is held as a copy, and run() works on that copy whatever the
 * monitor's list has become since.
 */
#include "Havlorn/Views/Vitals/AppRowMenu.h"

#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/Vitals/AppActions.h"
#include "HavlornCore/settings/PinStore.h"
#include "HavlornCore/vitals/SystemAlerts.h"

#include <QPointer>

#include <algorithm>

namespace havlorn {

AppRowMenu::AppRowMenu(AppState& state, AppActions& actions, AppUsage app, QWidget* parent)
    : QMenu(parent), state_(state), actions_(actions), app_(std::move(app)) {
    setObjectName("appRowMenu");
    fill(this, AppRowMenuModel::items(inputFor(state_, actions_, app_)));
}

AppRowMenuInput AppRowMenu::inputFor(AppState& state, AppActions& actions, const AppUsage& app) {
    auto& prefs = state.preferences();
    const auto muted = prefs.stringList("alerts.muted").value_or(std::vector<std::string>{});
    // Values match the fields of AppRowMenuInput by position, so the two orders must change
    // together.
    return {app.name,
            actions.canQuit(app),
            PinStore(prefs).isPinned(app.name),
            actions.revealPath(app).has_value(),
            SystemAlerts::rule(prefs, app.name).has_value(),
            std::find(muted.begin(), muted.end(), app.name) != muted.end()};
}

// Recursive. An empty label stands for a separator; an item with a submenu becomes a nested menu,
// and its own action and enabled flag are not used.
void AppRowMenu::fill(QMenu* menu, const std::vector<AppRowMenuItem>& items) {
    for (const auto& item : items) {
        if (item.label.empty()) {
            menu->addSeparator();
            continue;
        }
        // "&" in an app's name is text, not a mnemonic.
        const QString label = QString::fromStdString(item.label).replace(u'&', QStringLiteral("&&"));
        if (!item.submenu.empty()) {
            fill(menu->addMenu(label), item.submenu);
            continue;
        }
        auto* action = menu->addAction(label);
        action->setEnabled(item.enabled);
        // The item is captured by value, since the list need not outlive this call.
        connect(action, &QAction::triggered, this, [this, item] { run(item); });
    }
}

void AppRowMenu::run(const AppRowMenuItem& item) {
    using A = AppRowMenuItem::Action;
    auto& prefs = state_.preferences();
    switch (item.action) {
    case A::none:
        break;
    case A::quit:
        actions_.quit(app_);
        break;
    case A::forceQuit:
        // The dialog gets the menu's parent, since the menu itself may be deleted as it closes.
        actions_.forceQuit(app_, parentWidget());
        break;
    case A::togglePin:
        PinStore(prefs).toggle(app_.name);
        // Raising the counter notifies those who watch pinsChanged, such as the app table.
        state_.setPinsChanged(state_.pinsChanged() + 1);
        break;
    case A::reveal:
        actions_.reveal(app_);
        break;
    case A::copyName:
        if (state_.shell()) state_.shell()->clipboard(app_.name);
        break;
    case A::cpuLimit:
        // Limits go by position, CPU before memory.
        SystemAlerts::setRule(prefs, app_.name, item.limit, std::nullopt);
        break;
    case A::memoryLimit:
        SystemAlerts::setRule(prefs, app_.name, std::nullopt, item.limit);
        break;
    case A::stopAlerting:
        SystemAlerts::removeRule(prefs, app_.name);
        break;
    case A::toggleMute: {
        // The sampler reads the muted list with each request, so the hog
        // watch lets the app's processes off without a pattern of its own.
        const auto muted = prefs.stringList("alerts.muted").value_or(std::vector<std::string>{});
        // Read again now, so the toggle inverts the current state, not the one the menu was built
        // from.
        const bool was = std::find(muted.begin(), muted.end(), app_.name) != muted.end();
        SystemAlerts::setMuted(prefs, app_.name, !was);
        break;
    }
    }
}

} // namespace havlorn
