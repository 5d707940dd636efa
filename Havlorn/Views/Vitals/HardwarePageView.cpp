/*
 * Turns the monitor's readings into the widgets of one hardware tab. The constructor lays out the
 * fixed frame, and from then on monitor and preference changes lead to refresh(), which computes a
 * whole new page value. The hero and the empty line are updated in place, while the cards are
 * deleted and built again when the new page differs from page_ or built_ is false. rowView() then
 * lays out the rows of those cards, so none of their widgets may be kept across a refresh.
 */
#include "Havlorn/Views/Vitals/HardwarePageView.h"

#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/HeroCard.h"
#include "Havlorn/Kit/IconCache.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/PillView.h"
#include "Havlorn/Kit/SectionCard.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Model/ChartTheme.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/ShownUnits.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace havlorn {

// The tabs this view has a page for. refresh() takes whatever is neither sensors nor sound for
// Bluetooth, so a tab outside this set would show the Bluetooth rows.
bool isHardwarePage(MainTab tab) {
    return tab == MainTab::sensors || tab == MainTab::sound || tab == MainTab::bluetooth;
}

HardwarePageView::HardwarePageView(MainTab tab, AppState& state, QWidget* parent)
    : QWidget(parent), tab_(tab), state_(state) {
    // The length goes with the pointer, so the tab's text need not end in a zero byte.
    setObjectName(QString::fromUtf8(toString(tab).data(), qsizetype(toString(tab).size())) + "Page");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // On the other tabs hero_ stays null, which refresh() tests before it writes to it.
    if (tab_ == MainTab::sensors) {
        hero_ = new HeroCard("thermometer.medium", ColorRef(ChartTheme::color(ChartTheme::Role::heat)),
                             "CPU temperature", this);
        column->addWidget(hero_);
    }
    // The cards have a container of their own, so refresh() can empty cardsColumn_ without
    // touching the hero above or the empty line below.
    cards_ = new QWidget(this);
    cardsColumn_ = new QVBoxLayout(cards_);
    cardsColumn_->setContentsMargins(0, 0, 0, 0);
    cardsColumn_->setSpacing(12);
    column->addWidget(cards_);
    empty_ = Kit::plainLabel({}, Fonts::sans(TextStyle::callout), ColorRole::secondary, this);
    empty_->setObjectName("emptyLine");
    column->addWidget(empty_);
    // Takes the spare height, so a page with few rows keeps its cards at the top.
    column->addStretch(1);
    // Sensor and sound readings are picked up once a tick, not at the change of their own fields;
    // Bluetooth is also followed directly.
    connect(&state_.monitor(), &SystemMonitor::changed, this, [this](MonitorField field) {
        if (field == MonitorField::tickCount || field == MonitorField::bluetooth) refresh();
    });
    connect(&state_.preferences(), &Preferences::changed, this, [this](const QString& key) {
        if (key.startsWith("units.") || key.startsWith("customize.")) {
            // Gets past the equality check in refresh(), so the cards are built again even if the
            // new page compares equal.
            built_ = false;
            refresh();
        }
    });
    refresh();
}

void HardwarePageView::showEvent(QShowEvent* event) {
    // Nothing is redrawn here: a changed reading comes back through the monitor's signal, which
    // calls refresh().
    if (tab_ == MainTab::bluetooth) state_.monitor().refreshBluetooth(false);
    QWidget::showEvent(event);
}

void HardwarePageView::refresh() {
    auto& m = state_.monitor();
    HardwarePage page = tab_ == MainTab::sensors
                            ? HardwarePages::sensors(m, shownUnits(state_.preferences()).temperature)
                        : tab_ == MainTab::sound ? HardwarePages::sound(m)
                                                 : HardwarePages::bluetooth(m);
    // Done before the early return below, since the temperature history moves on even when the
    // page itself stays equal.
    if (hero_) {
        HeroCard::Stats stats;
        for (const auto& [k, v] : page.heroStats)
            stats.emplace_back(Kit::qs(k), Kit::qs(v));
        hero_->set(Kit::qs(page.heroValue), {}, stats, m.temperatureHistory());
    }
    empty_->setText(Kit::qs(page.empty));
    empty_->setVisible(!page.empty.empty());
    // Without this return each tick would delete and recreate every row. built_ is needed beside
    // the comparison because page_ starts out default-made, and a first page equal to that would
    // otherwise never be built.
    if (built_ && page == page_) return;
    page_ = std::move(page);
    built_ = true;
    // takeAt() gives up the layout item but leaves its widget a child of cards_, so both are
    // deleted; a widget left behind would stay visible under the new cards.
    while (auto* item = cardsColumn_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& section : page_.sections) {
        auto* card = new SectionCard(Kit::qs(section.title), nullptr, cards_);
        for (const auto& r : section.rows)
            card->content()->addWidget(rowView(r, card));
        // The section's own empty text needs both conditions; with no rows and no such text the
        // card holds just its title and what follows.
        if (section.rows.empty() && !section.empty.empty()) {
            auto* empty =
                Kit::plainLabel(Kit::qs(section.empty), Fonts::sans(12.5), ColorRole::secondary, card);
            empty->setObjectName("emptySection");
            card->content()->addWidget(empty);
        }
        if (!section.caption.empty()) {
            auto* caption = Kit::plainLabel(Kit::qs(section.caption), Fonts::sans(TextStyle::caption),
                                            ColorRole::secondary, card);
            caption->setWordWrap(true);
            card->content()->addWidget(caption);
        }
        if (tab_ == MainTab::bluetooth) {
            auto* button = Kit::secondaryButton(QStringLiteral("Refresh"), card);
            button->setObjectName("refreshBluetooth");
            connect(button, &QPushButton::clicked, this, [this] { state_.monitor().refreshBluetooth(true); });
            auto* line = new QHBoxLayout;
            line->addStretch(1);
            line->addWidget(button);
            card->content()->addLayout(line);
        }
        cardsColumn_->addWidget(card);
    }
}

// Lays the parts out from left to right: icon or symbol, names, pills, bar, value, batteries. A
// part whose field is empty adds no widget, and the row belongs to the given parent.
QWidget* HardwarePageView::rowView(const HardwareRow& r, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName("hardwareRow");
    // A reading and its name read as one; a button in it stays its own stop.
    Kit::combineAccessibleTexts(row);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(8);
    // The slot wins over the symbol: with iconSlot set and no icon, the place stays blank and the
    // symbol is not used.
    if (r.iconSlot) {
        // An app's icon, or its empty place, so the names line up.
        auto* icon = new QLabel(row);
        icon->setFixedSize(20, 20);
        // The name beside it says whose it is.
        Kit::hideFromAccessibility(icon);
        if (!r.icon.empty()) showAppIcon(icon, Kit::qs(r.icon), 20);
        line->addWidget(icon);
    } else if (!r.symbol.empty()) {
        // The box is 20 wide like the icon slot, so labels start at the same place in both kinds
        // of row.
        line->addWidget(new SymbolView(r.symbol, 12.5, r.tint, row, QSize(20, 18)));
    }
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    const QFont::Weight weight = r.weight == HardwareRow::Weight::semibold ? QFont::DemiBold
                                 : r.weight == HardwareRow::Weight::medium ? QFont::Medium
                                                                           : QFont::Normal;
    auto* label = Kit::plainLabel(Kit::qs(r.label), Fonts::sans(12.5, weight), ColorRole::primary, row);
    label->setObjectName("rowLabel");
    label->setElide(Qt::ElideRight);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    names->addWidget(label);
    if (!r.detail.empty()) {
        auto* detail =
            Kit::plainLabel(Kit::qs(r.detail), Fonts::sans(TextStyle::caption), ColorRole::secondary, row);
        detail->setObjectName("rowDetail");
        names->addWidget(detail);
    }
    line->addLayout(names);
    // One stretch is added either way. Before the pills it pushes them to the right edge; after
    // them it leaves them beside the name.
    if (r.pillsAtEnd) line->addStretch(1);
    for (const auto& pill : r.pills)
        line->addWidget(new PillView(Kit::qs(pill.text), pill.tint, row), 0, Qt::AlignVCenter);
    if (!r.pillsAtEnd) line->addStretch(1);
    // Tests whether there is a fraction, not its size: a fraction of 0 still gets an empty bar.
    if (r.fraction) {
        auto* bar = new ProgressBar(*r.fraction, r.barTint, row);
        bar->setFixedSize(r.barWidth, 6);
        line->addWidget(bar, 0, Qt::AlignVCenter);
    }
    if (!r.value.empty()) {
        // Readings that change in place keep their width.
        auto* value =
            Kit::plainLabel(Kit::qs(r.value), Fonts::monospacedDigits(Fonts::sans(12.5)), r.valueColor, row);
        value->setObjectName("rowValue");
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // With the right alignment, a shared minimum width lines the figures up from row to row.
        if (r.valueWidth > 0) value->setMinimumWidth(r.valueWidth);
        line->addWidget(value);
    }
    for (const auto& battery : r.batteries) {
        // Symbol and text sit 3 apart, while each pair keeps 6 beyond the row's spacing of 8 from
        // what precedes it, so a figure reads with its own symbol.
        auto* figure = new QHBoxLayout;
        figure->setSpacing(3);
        figure->addWidget(new SymbolView(battery.symbol, 12.5, battery.tint, row));
        auto* text = Kit::plainLabel(Kit::qs(battery.text), Fonts::monospacedDigits(Fonts::sans(12.5)),
                                     ColorRole::primary, row);
        text->setObjectName("battery");
        figure->addWidget(text);
        line->addSpacing(6);
        line->addLayout(figure);
    }
    return row;
}

} // namespace havlorn
