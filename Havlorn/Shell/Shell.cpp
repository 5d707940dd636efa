#include "Havlorn/Shell/Shell.h"

#include "Havlorn/Shell/StatusItemsController.h"
#include "Havlorn/Shell/TrayIconFactory.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/AppStatePopoverOps.h"
#include "Havlorn/Views/PopoverContent.h"
#include "Havlorn/Views/PopoverWindow.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVBoxLayout>
#include <QWidget>

namespace havlorn {

Shell::Shell(AppState& state, ShellOptions options, QObject* parent)
    : QObject(parent), state_(state), ops_(std::make_unique<AppStatePopoverOps>(state)),
      popover_(std::make_unique<PopoverWindow>(state, *ops_)) {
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
        if (mode == TrayController::Mode::tray) startStatusItems();
    });
    state_.setShell(this);
}

Shell::~Shell() {
    if (state_.shell() == this) state_.setShell(nullptr);
    prepareToQuit();
}

void Shell::prepareToQuit() {
    if (statusItems_) statusItems_->stop();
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
    layout->addWidget(buildPopoverContent(state_, *ops_, noTray_.get()));
    layout->setSizeConstraint(QLayout::SetFixedSize);
    noTray_->show();
}

// Status items go through the same tray as the icon, so only once there is one.
void Shell::startStatusItems() {
    if (statusItems_) return;
    statusIconFactory_ = std::make_unique<SystemTrayIconFactory>();
    statusItems_ = std::make_unique<StatusItemsController>(state_, *statusIconFactory_);
}

void Shell::openMain(const std::string&) { activate(); }

void Shell::openSettings(const std::string&) { activate(); }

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
