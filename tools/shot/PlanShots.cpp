/*
 * Takes one AppState through the plan feature's stages and grabs a widget at each: off, on with no
 * token, keyring locked, then accounts with usage. The stages build on one another, so their order
 * matters: accounts are added only after the locked picture, and readings are applied only once
 * the token checks have ended. One in-memory token store is shared by both public functions;
 * planShots steers it through its mode, which works only when the state was built from services
 * that keepPlanUsageOffline had filled in. The preference, the accounts and the readings stay in
 * the state after the return.
 */
#include "tools/shot/PlanShots.h"

#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/PlanUsage.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/Views/AppStatePopoverOps.h"
#include "Havlorn/Views/Main/MainWindow.h"
#include "Havlorn/Views/Plans/PlanSettings.h"
#include "Havlorn/Views/PopoverView.h"
#include "Havlorn/Views/Settings/SettingsWindow.h"
#include "HavlornCore/planusage/PlanTokenStoring.h"
#include "HavlornLogic/foundation/Json.h"
#include "tools/shot/ShotScenario.h"
#include "tools/shot/ShotSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>

namespace havlorn {

namespace {

// Answers every lookup as the picture wants; saves nothing.
class ShotTokens final : public PlanTokenStoring {
  public:
    enum class Mode { none, locked, token };
    // Atomic because the GUI thread sets it while lookups read it from the keyring lane's thread.
    std::atomic<Mode> mode{Mode::none};
    std::optional<std::string> token(const PlanAccount&) const override {
        return mode == Mode::token ? std::optional<std::string>("picture") : std::nullopt;
    }
    // Locked is tested first because token() gives nullopt for both locked and none; without this
    // test a locked store would look like an empty one.
    PlanTokenLookup lookup(const PlanAccount& account, bool) const override {
        if (mode == Mode::locked) return PlanTokenLookup::lockedStore();
        const auto t = token(account);
        return t ? PlanTokenLookup::found(*t) : PlanTokenLookup::nothing();
    }
    void setToken(const std::optional<std::string>&, const PlanAccount&) override {}
};

// One instance for the whole process, so the store handed to the services is the very one whose
// mode planShots changes later.
std::shared_ptr<ShotTokens> tokens() {
    static auto shared = std::make_shared<ShotTokens>();
    return shared;
}

using shot::settle;

// The keyring and request lanes answer on their own threads.
void settleUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    // Pumps events instead of sleeping, so that answers queued for the GUI thread can reach the
    // model. Gives up after 60 seconds.
    while (!done() && clock.elapsed() < 60'000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more after the loop, so a condition met in the last pass still counts. The throw
    // stops the run rather than letting a half-settled state be drawn.
    if (!done()) throw std::runtime_error("plan pictures: the plan model did not settle");
    settle();
}

QImage grabPopover(AppState& state) {
    AppStatePopoverOps ops(state);
    return shot::popover(state, ops, PopoverTab::plans);
}

QImage grabMain(AppState& state) {
    AppStatePopoverOps ops(state);
    return shot::mainWindow(state, ops, "agents");
}

QImage grabSettings(AppState& state) {
    SettingsWindow window(state, SettingsContext{});
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(SettingsWindow::defaultWidth, SettingsWindow::defaultHeight + 160);
    window.select(SettingsPane::integrations);
    window.show();
    settle();
    // The plan block sits below the tool and MCP blocks: scroll it to the top.
    if (auto* section = window.findChild<QWidget*>("planUsageSection"))
        for (QWidget* up = section->parentWidget(); up; up = up->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
                // Mapped into the scrolled content rather than the viewport, so the result doesn't
                // depend on where the bar stands now. A section at y = 840 scrolls to 828, which
                // leaves a 12 px gap; the bar clamps anything outside its range.
                const QPoint at = section->mapTo(scroll->widget(), QPoint(0, 0));
                scroll->verticalScrollBar()->setValue(at.y() - 12);
                break;
            }
    settle();
    QImage image = window.grab().toImage();
    window.hide();
    return image;
}

// A null pointer or a value that is no object gives no window. Missing keys read as 0 used and a
// reset one hour from now; resetsIn is an offset, so the countdown drawn doesn't depend on the
// day.
std::optional<PlanUsageParser::Window> windowOf(const Json* value, Timestamp now) {
    if (!value || !value->is_object()) return std::nullopt;
    return PlanUsageParser::Window{value->value("used", 0.0), now + value->value("resetsIn", 3600.0)};
}

} // namespace

void keepPlanUsageOffline(AppStateServices& services) {
    services.planTokens = tokens();
    services.planUsageBaseURL = "https://127.0.0.1:9";
}

std::vector<std::pair<std::string, QImage>> planShots(AppState& state, const ShotScenario& scenario) {
    const Json& block = scenario.block("planUsage");
    if (block.is_null()) return {};
    const Json& accounts = block.value("accounts", Json::array());

    std::vector<std::pair<std::string, QImage>> out;
    auto& plans = state.planUsage();
    auto& prefs = state.preferences();
    const auto shot = tokens();

    prefs.setBool(PlanUsage::enabledKey, false);
    out.emplace_back("popover-plans-off", grabPopover(state));

    prefs.setBool(PlanUsage::enabledKey, true);
    out.emplace_back("popover-plans-notoken", grabPopover(state));

    // Set before refresh(), whose lookups read the mode from another thread.
    shot->mode = ShotTokens::Mode::locked;
    plans.refresh();
    settleUntil([&] { return plans.reading().status == PlanUsage::keyringLocked; });
    out.emplace_back("popover-plans-locked", grabPopover(state));

    // The accounts, each with a token read once (a check against a closed
    // port), then the readings the pictures show.
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        // The primary account already exists, so the first entry renames it and the others are
        // added: three entries make one rename and two additions.
        const std::string name = accounts[i].value("name", "Claude");
        if (i == 0)
            plans.rename(std::string(PlanAccount::primaryID), name);
        else
            plans.addAccount(name);
    }
    const std::vector<PlanAccount> made = plans.accounts();
    shot->mode = ShotTokens::Mode::token;
    plans.refresh();
    // The previous stage left keyringLocked behind, so that status doesn't count as an answer, and
    // neither does a check still under way. Waiting for each account keeps a late failure from
    // landing on top of the readings applied below.
    settleUntil([&] {
        return std::all_of(made.begin(), made.end(), [&](const PlanAccount& a) {
            const auto status = plans.reading(a.id).status;
            return plans.hasToken(a.id) && status != PlanUsage::checking &&
                   status != PlanUsage::keyringLocked;
        });
    });
    const Timestamp now = state.time().now();
    for (std::size_t i = 0; i < accounts.size() && i < made.size(); ++i) {
        const auto session =
            windowOf(accounts[i].contains("session") ? &accounts[i]["session"] : nullptr, now);
        const auto week = windowOf(accounts[i].contains("week") ? &accounts[i]["week"] : nullptr, now);
        for (const auto& sample : accounts[i].value("samples", Json::array())) {
            // Skips a sample that is no pair, and all samples of an account without a session,
            // since each one is a copy of the session with another used value.
            if (!sample.is_array() || sample.size() != 2 || !session) continue;
            auto earlier = *session;
            earlier.used = sample[1].get<double>();
            // Minutes become seconds: [30, 12] is applied as 12 used, 1800 seconds before now.
            plans.apply(earlier, week, made[i], now - sample[0].get<double>() * 60);
        }
        // Applied after the samples, so the newest reading is the one left standing.
        plans.apply(session, week, made[i], now);
    }
    settle();
    out.emplace_back("popover-plans-usage", grabPopover(state));
    out.emplace_back("settings-integrations-plans", grabSettings(state));
    out.emplace_back("main-agents-plancard", grabMain(state));
    return out;
}

} // namespace havlorn
