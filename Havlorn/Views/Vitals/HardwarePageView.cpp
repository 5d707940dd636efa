#include "Havlorn/Views/Vitals/HardwarePageView.h"

#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/HeroCard.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SectionCard.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Model/ChartTheme.h"
#include "Havlorn/State/AppState.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace havlorn {

bool isHardwarePage(MainTab tab) {
    return tab == MainTab::sensors || tab == MainTab::sound || tab == MainTab::bluetooth;
}

HardwarePageView::HardwarePageView(MainTab tab, AppState& state, QWidget* parent)
    : QWidget(parent), tab_(tab), state_(state) {
    setObjectName(QString::fromUtf8(toString(tab).data(), qsizetype(toString(tab).size())) + "Page");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    if (tab_ == MainTab::sensors) {
        hero_ = new HeroCard("thermometer.medium", ColorRef(ChartTheme::color(ChartTheme::Role::heat)),
                             "CPU temperature", this);
        column->addWidget(hero_);
    }
    cards_ = new QWidget(this);
    cardsColumn_ = new QVBoxLayout(cards_);
    cardsColumn_->setContentsMargins(0, 0, 0, 0);
    cardsColumn_->setSpacing(12);
    column->addWidget(cards_);
    empty_ = Kit::plainLabel({}, Fonts::sans(TextStyle::callout), ColorRole::secondary, this);
    empty_->setObjectName("emptyLine");
    column->addWidget(empty_);
    column->addStretch(1);
    connect(&state_.monitor(), &SystemMonitor::changed, this, [this](MonitorField field) {
        if (field == MonitorField::tickCount || field == MonitorField::bluetooth) refresh();
    });
    connect(&state_.preferences(), &Preferences::changed, this, [this](const QString& key) {
        if (key.startsWith("units.") || key.startsWith("customize.")) {
            built_ = false;
            refresh();
        }
    });
    refresh();
}

void HardwarePageView::showEvent(QShowEvent* event) {
    if (tab_ == MainTab::bluetooth) state_.monitor().refreshBluetooth(false);
    QWidget::showEvent(event);
}

void HardwarePageView::refresh() {
    auto& m = state_.monitor();
    HardwarePage page = tab_ == MainTab::sensors ? HardwarePages::sensors(m)
                        : tab_ == MainTab::sound ? HardwarePages::sound(m)
                                                 : HardwarePages::bluetooth(m);
    if (hero_) {
        HeroCard::Stats stats;
        for (const auto& [k, v] : page.heroStats)
            stats.emplace_back(Kit::qs(k), Kit::qs(v));
        hero_->set(Kit::qs(page.heroValue), {}, stats, m.temperatureHistory());
    }
    empty_->setText(Kit::qs(page.empty));
    empty_->setVisible(!page.empty.empty());
    if (built_ && page == page_) return;
    page_ = std::move(page);
    built_ = true;
    while (auto* item = cardsColumn_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& section : page_.sections) {
        QWidget* trailing = nullptr;
        if (tab_ == MainTab::bluetooth) {
            auto* button = new QPushButton("Refresh");
            button->setObjectName("refreshBluetooth");
            connect(button, &QPushButton::clicked, this, [this] { state_.monitor().refreshBluetooth(true); });
            trailing = button;
        }
        auto* card = new SectionCard(Kit::qs(section.title), trailing, cards_);
        for (const auto& r : section.rows) {
            auto* row = new QWidget(card);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 2, 0, 2);
            line->setSpacing(8);
            if (!r.symbol.empty())
                line->addWidget(new SymbolView(r.symbol, 12.5, r.tint, row, QSize(20, 18)));
            auto* label = Kit::plainLabel(Kit::qs(r.label), Fonts::sans(12.5), ColorRole::primary, row);
            label->setElide(Qt::ElideRight);
            line->addWidget(label, 1);
            if (!r.detail.empty())
                line->addWidget(
                    Kit::plainLabel(Kit::qs(r.detail), Fonts::sans(11.5), ColorRole::secondary, row));
            if (r.fraction) {
                auto* bar = new ProgressBar(*r.fraction, r.barTint, row);
                bar->setFixedWidth(200);
                line->addWidget(bar);
            }
            auto* value = Kit::plainLabel(Kit::qs(r.value), Fonts::sans(12.5), r.valueColor, row);
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            value->setMinimumWidth(70);
            line->addWidget(value);
            card->content()->addWidget(row);
        }
        if (!section.caption.empty())
            card->content()->addWidget(Kit::plainLabel(
                Kit::qs(section.caption), Fonts::sans(TextStyle::caption), ColorRole::secondary, card));
        cardsColumn_->addWidget(card);
    }
}

} // namespace havlorn
