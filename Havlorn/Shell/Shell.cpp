#include "Havlorn/Shell/Shell.h"

#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Model/PopoverRoutes.h"
#include "Havlorn/Shell/Restart.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/Views/AppStatePopoverOps.h"
#include "Havlorn/Views/PopoverContent.h"
#include "Havlorn/Views/PopoverWindow.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace havlorn {

Shell::Shell(AppState& state, ShellOptions options, QObject* parent)
    : QObject(parent), state_(state), ops_(std::make_unique<AppStatePopoverOps>(state)),
      popover_(std::make_unique<PopoverWindow>(state, *ops_)), loginItem_(options.loginItem) {
    const auto grace =
        options.grace.value_or(options.loginItem ? TrayController::loginGrace : TrayController::launchGrace);
    tray_ = std::make_unique<TrayController>(state, *popover_, options.bus, grace);
    // The main and settings windows come later; the popover's footer and the
    // tray menu offer them only once they exist.
    ops_->setMainWindowAvailable(false);
    ops_->setSettingsWindowAvailable(false);
    tray_->openAction()->setEnabled(ops_->canOpenMain());
    tray_->settingsAction()->setEnabled(ops_->canOpenSettings());
    connect(tray_.get(), &TrayController::modeChanged, this, [this](TrayController::Mode mode) {
        if (mode == TrayController::Mode::noTray) enterNoTrayMode();
        if (launched_) return;
        launched_ = true;
        applyLaunchRule(loginItem_ ? LaunchRule::Start::loginLaunch : LaunchRule::Start::launch);
        if (reopenPending_) applyLaunchRule(LaunchRule::Start::reopen);
        reopenPending_ = false;
    });
    state_.setShell(this);
}

Shell::~Shell() {
    if (state_.shell() == this) state_.setShell(nullptr);
    prepareToQuit();
}

void Shell::prepareToQuit() {
    if (popover_) popover_->hidePopover();
    if (tray_) tray_->removeIcon();
    if (noTray_) noTray_->hide();
}

void Shell::enterNoTrayMode() {
    if (noTray_) return;
    noTray_ = std::make_unique<QWidget>();
    noTray_->setObjectName("noTray");
    noTray_->setWindowTitle("Havlorn");
    auto* layout = new QVBoxLayout(noTray_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // Qt chose its tray backend at the decision: a tray that came since needs a new process.
    auto* restartButton = new QPushButton(QStringLiteral("Restart"));
    restartButton->setObjectName("restartHavlorn");
    connect(restartButton, &QPushButton::clicked, this, &Shell::restart);
    auto* trayNow = new Banner("arrow.clockwise", ColorRole::accent, QStringLiteral("A tray is here now"),
                               QStringLiteral("Restart Havlorn to move into it."), restartButton);
    trayNow->setObjectName("trayAppeared");
    trayNow->setVisible(tray_->trayAppearedLater());
    connect(tray_.get(), &TrayController::presenceChanged, trayNow, [this, trayNow, restartButton] {
        if (trayNow->isVisible() || !tray_->trayAppearedLater()) return;
        trayNow->show();
        // Space or Enter restarts at once.
        restartButton->setDefault(true);
        restartButton->setFocus();
    });
    layout->addWidget(trayNow);
    layout->addWidget(buildPopoverContent(state_, *ops_, noTray_.get()));
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void Shell::applyLaunchRule(LaunchRule::Start start) {
    switch (LaunchRule::decide(tray_->presence(), start)) {
    case LaunchRule::Action::nothing:
        break;
    case LaunchRule::Action::openMain:
        showOwnWindow();
        break;
    case LaunchRule::Action::openMenuBarSettings:
        openSettings(std::string(LaunchRule::menuBarPane));
        break;
    }
}

void Shell::handleURL(const QString& url) {
    if (const auto tab = PopoverRoutes::mainTabForURL(url.toStdString())) openMain(*tab);
}

void Shell::reopen() {
    // Before the tray is decided the launch itself has not been applied yet.
    if (!launched_) {
        reopenPending_ = true;
        return;
    }
    applyLaunchRule(LaunchRule::Start::reopen);
}

void Shell::restart() { Restart::request(); }

void Shell::showOwnWindow() {
    // Until the main and settings windows exist, the popover's content in an ordinary window stands in.
    enterNoTrayMode();
    dismissPopover();
    noTray_->show();
    activate();
}

void Shell::openMain(const std::string& tab) {
    if (!tab.empty()) state_.preferences().setString("mainWindowTab", tab);
    showOwnWindow();
}

void Shell::openSettings(const std::string&) { showOwnWindow(); }

void Shell::activate() {
    if (noTray_) {
        noTray_->show();
        noTray_->raise();
        noTray_->activateWindow();
    }
}

void Shell::dismissPopover() {
    if (popover_) popover_->hidePopover();
}

void Shell::clipboard(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

} // namespace havlorn
