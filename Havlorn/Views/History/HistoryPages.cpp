/*
 * Builds the History and Battery pages and keeps them in step with the application's state. Each
 * constructor lays out its column, subscribes to the state it shows and calls refresh() once,
 * since a subscription only reports later changes. refresh() reads the current values afresh and
 * adds or removes cards to suit, so it can run any number of times. Child widgets that come and go
 * are tracked by pointers that must be null whenever the widget does not exist.
 */
#include "Havlorn/Views/History/HistoryPages.h"

#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/HeroCard.h"
#include "Havlorn/Kit/SectionCard.h"
#include "Havlorn/Model/History/HistoryTexts.h"
#include "Havlorn/Model/ValueTexts.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/SystemMonitor.h"
#include "Havlorn/Views/History/LogSettings.h"
#include "Havlorn/Views/Vitals/OverTimeSection.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <QVBoxLayout>

namespace havlorn {

HistoryPage::HistoryPage(AppState& state, FileChooser& files, QWidget* parent)
    : QWidget(parent), state_(state) {
    setObjectName("historyPage");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    hero_ = new HeroCard("leaf", ColorRole::good, QStringLiteral("Freed by Havlorn this week"), this);
    hero_->setObjectName("freedHero");
    column->addWidget(hero_);
    overTime_ = new OverTimeSection(state_, &files, this);
    column->addWidget(overTime_);
    auto* card = new SectionCard(QStringLiteral("Kill log"), nullptr, this);
    card->setObjectName("killLogCard");
    log_ = new LogSettings(state_, &files, card);
    log_->setMinimumHeight(420);
    card->content()->addWidget(log_);
    column->addWidget(card);
    column->addStretch(1);
    // Only these three fields feed refresh(). The over-time section and the log are given the
    // state themselves and are not touched by it.
    watch(state_, {StateField::freedThisWeek, StateField::settings, StateField::killLogProblem}, this,
          [this] { refresh(); });
    refresh();
}

void HistoryPage::refresh() {
    const auto& problem = state_.killLogProblem();
    if (!problem) {
        // Deleting the banner also takes it out of the layout. The pointer is cleared so that the
        // next problem builds a new one.
        delete logBanner_;
        logBanner_ = nullptr;
    } else {
        const auto text = KillLogTexts::unreadableBanner(state_.killLog().url().string(), *problem);
        if (!logBanner_) {
            logBanner_ = new Banner("exclamationmark.triangle.fill", ColorRole::warn, {}, {}, nullptr, this);
            logBanner_->setObjectName("killLogUnreadable");
            // Index 0 puts the banner above the hero card. The cast holds because the constructor
            // installed a QVBoxLayout.
            static_cast<QVBoxLayout*>(layout())->insertWidget(0, logBanner_);
        }
        // Set on every pass, so a banner that is already up follows a change of problem.
        logBanner_->setTexts(QString::fromStdString(text.title), QString::fromStdString(text.detail));
    }
    const auto split = splitValueAndUnit(ByteCountFormatter::memoryString(state_.freedThisWeek()));
    hero_->set(QString::fromStdString(split.value), QString::fromStdString(split.unit),
               {{QStringLiteral("Reaper"),
                 QString::fromStdString(reaperText(state_.settings().reaper.enabled, state_.dryRun()))}},
               {});
}

BatteryPage::BatteryPage(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName("batteryPage");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    // The monitor reports each field by itself; the rest do not concern this page.
    connect(&state_.monitor(), &SystemMonitor::changed, this, [this](MonitorField field) {
        if (field == MonitorField::battery || field == MonitorField::batteryHistory) refresh();
    });
    refresh();
}

// Leaves exactly one of hero_ and banner_ in the column: the card when a battery is present, the
// notice when not. The other is deleted and its pointer cleared, so a battery that appears or
// vanishes switches the page.
void BatteryPage::refresh() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    const auto& battery = state_.monitor().battery();
    if (!battery.present) {
        delete hero_;
        hero_ = nullptr;
        if (!banner_) {
            banner_ = new Banner(
                "powerplug.fill", ColorRole::good, QStringLiteral("No battery"),
                QStringLiteral("This computer runs on mains power. Battery readings show on a laptop."),
                nullptr, this);
            banner_->setObjectName("noBattery");
            column->insertWidget(0, banner_);
        }
        return;
    }
    delete banner_;
    banner_ = nullptr;
    // The card's title is fixed at construction: a new state, a new card.
    const auto title = QString::fromStdString(batteryTitle(battery));
    // The accessible name serves as the record of the title the card was built with.
    if (hero_ && hero_->accessibleName() != title) {
        delete hero_;
        hero_ = nullptr;
    }
    if (!hero_) {
        hero_ = new HeroCard("battery.75percent", ColorRole::good, title, this);
        hero_->setObjectName("batteryHero");
        // Inserted at index 0 to stay above the stretch added in the constructor, which keeps the
        // card at the top.
        column->insertWidget(0, hero_);
    }
    hero_->set(QString::number(battery.level), QStringLiteral("%"),
               {{QStringLiteral("Status"), QString::fromStdString(batteryStatusText(battery))}},
               state_.monitor().batteryHistory());
}

} // namespace havlorn
