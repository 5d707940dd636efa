/*
 * Builds the keep-awake tab of the popover from a banner, two tiles, the lid row and the battery
 * floor. Values flow down: KeepAwakeSection::refresh() reads the state, KeepAwakeTexts turns it
 * into plain values, and the set() of each part shows them. Input flows up through
 * KeepAwakeActions, which changes the state instead of the widgets, and a change in the watched
 * fields then runs refresh() again. LidClosedRow reads the state itself, but its owner has to call
 * update() to make it do so.
 */
#include "Havlorn/Views/KeepAwake/KeepAwakeViews.h"

#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/PopoverKit.h"
#include "Havlorn/Kit/Stepper.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/Agents/SessionRows.h"
#include "Havlorn/Views/PopoverControls.h"

#include "HavlornCore/keepawake/DisplayReader.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace havlorn {

namespace KA = KeepAwakeTexts;
using KA::HelperButton;

namespace {

// There is no default case, so a compiler can warn when a new tint is left out. The last return
// covers a value outside the listed ones.
ColorRef tintColor(KA::Tint tint) {
    switch (tint) {
    case KA::Tint::green:
        return ColorRole::good;
    case KA::Tint::orange:
        return ColorRole::warn;
    case KA::Tint::red:
        return ColorRole::danger;
    case KA::Tint::gray:
        return ColorRole::secondary;
    }
    return ColorRole::good;
}

// takeAt() hands the item over, so both the item and its widget are deleted here. A stretch has no
// widget, and deleting null does nothing. Widgets inside a nested layout would be left behind, so
// use it on flat rows of widgets and stretches, as the callers here do.
void clear(QLayout* layout) {
    while (auto* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace

// ---- actions

void KeepAwakeActions::setRule(AppState& state, const std::function<void(KeepAwakeRules&)>& edit) {
    // The edit is stored first; the other way round, updateKeepAwake() would run before the new
    // rule is in place.
    state.updateKeepAwakeRules(edit);
    state.updateKeepAwake();
}

// The follow-up is chosen from the helper's install state as it was before the setting is written.
// One of two things then happens: the helper's installation is started, or the keep-awake state is
// updated.
void KeepAwakeActions::setLidClosed(AppState& state, bool on) {
    const auto followUp = KA::lidFollowUp(on, state.helperInstall());
    state.setLidClosedOnBattery(on);
    if (followUp == KA::LidFollowUp::installHelper)
        state.installLidHelper();
    else
        state.updateKeepAwake();
}

void KeepAwakeActions::press(AppState& state, HelperButton button) {
    // A click while the administrator is asked already did nothing: the buttons are disabled.
    if (state.lidFrozen()) return;
    switch (button) {
    case HelperButton::install:
        state.installLidHelper();
        break;
    case HelperButton::checkAgain:
        state.updateKeepAwake();
        break;
    case HelperButton::uninstall:
        state.uninstallLidHelper();
        break;
    }
}

// ---- banner

KeepAwakeBanner::KeepAwakeBanner(QWidget* parent) : QWidget(parent) {
    setObjectName("keepAwakeBanner");
    Kit::combineAccessibleTexts(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(3);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    symbol_ = new SymbolView("moon.zzz", 13, ColorRole::accent, this);
    header->addWidget(symbol_);
    title_ = Kit::plainLabel({}, Fonts::sans(13, QFont::DemiBold), ColorRole::primary, this);
    header->addWidget(title_, 1);
    elapsed_ = Kit::plainLabel({}, Fonts::sans(11), ColorRole::secondary, this);
    header->addWidget(elapsed_);
    column->addLayout(header);
    detail_ = Kit::plainLabel({}, Fonts::sans(11), ColorRole::secondary, this);
    detail_->setWordWrap(true);
    column->addWidget(detail_);
}

void KeepAwakeBanner::set(const KA::Banner& banner) {
    symbol_->setSymbol(banner.symbol);
    title_->setText(Kit::qs(banner.title));
    // Without an elapsed time the label is hidden and also emptied, so no old time remains in it.
    elapsed_->setVisible(banner.elapsed.has_value());
    elapsed_->setText(Kit::qs(banner.elapsed.value_or("")));
    detail_->setText(Kit::qs(banner.detail));
    // The labels repaint themselves when their text changes. The background is drawn by
    // paintEvent(), so a new opacity has to ask for a repaint.
    if (fill_ != banner.fillOpacity) {
        fill_ = banner.fillOpacity;
        QWidget::update();
    }
}

// The accent is resolved on each paint, so a repaint after a theme change picks up the new colour.
// The opacity runs from 0 to 1: 0.2 becomes an alpha of 51 out of 255.
void KeepAwakeBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = Kit::resolve(ColorRef(ColorRole::accent), this);
    fill.setAlphaF(static_cast<float>(fill_));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}

// ---- tiles

KeepAwakeTiles::KeepAwakeTiles(QWidget* parent) : QWidget(parent) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(8);
}

void KeepAwakeTiles::set(const KA::Tile& battery, const KA::Tile& thermal) {
    // The tiles are built anew on each change, so equal figures return early. On the first call
    // shown_ is empty and the tiles are always made.
    if (shown_ && shown_->first == battery && shown_->second == thermal) return;
    shown_ = std::pair{battery, thermal};
    clear(row_);
    for (const auto* figures : {&battery, &thermal}) {
        const ColorRef tint = tintColor(figures->tint);
        auto* bar = new ProgressBar(figures->fraction, tint);
        auto* tile = new Tile("circle.fill", tint, Kit::qs(figures->title), Kit::qs(figures->value),
                              Kit::qs(figures->unit), Kit::qs(figures->side), bar, this);
        // Compared by address, not by value: both figures have the same type and only their place
        // tells battery from thermal.
        tile->setObjectName(figures == &battery ? "batteryTile" : "thermalTile");
        row_->addWidget(tile, 1);
        tile->show(); // made after this row may be on screen
    }
    // Tiles keep their height: a wrapping banner above them must not squeeze them.
    setFixedHeight(row_->sizeHint().height());
}

// ---- sleep line

SleepDisabledLine::SleepDisabledLine(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // Its name carries the long texts the chip shortens.
    line_ = new QWidget(this);
    Kit::combineAccessibleTexts(line_);
    row_ = new QHBoxLayout(line_);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(6);
    column->addWidget(line_);
    last_ = Kit::plainLabel({}, Fonts::sans(10.5), ColorRole::secondary, this);
    last_->setWordWrap(true);
    column->addWidget(last_);
    // Made once and kept, while the dot, the caption and the chip are made anew by each set(). It
    // joins the row there.
    state_ = Kit::plainLabel({}, Fonts::sans(11.5, QFont::Bold), ColorRole::secondary, line_);
}

void SleepDisabledLine::set(const KA::SleepLine& line, bool on) {
    // The chip's style is fixed at construction: the row is made anew.
    row_->removeWidget(state_);
    // Deletes everything still in the row. state_ was taken out just before, because it is used
    // again below and would otherwise be deleted too. On the first call it is not in the row yet,
    // and taking it out does nothing.
    clear(row_);
    // dot_ and chip_ point to new widgets after each call, so a pointer kept from before is no
    // longer valid.
    dot_ = new Dot(7, on ? ColorRef(ColorRole::accent) : ColorRef(ColorRole::secondary, 0.5), line_);
    row_->addWidget(dot_);
    row_->addWidget(Kit::plainLabel(QStringLiteral("Sleep disabled (lid closed)"), Fonts::sans(11.5),
                                    ColorRole::primary, line_));
    state_->setText(Kit::qs(line.state));
    state_->setColor(on ? ColorRef(ColorRole::accent) : ColorRef(ColorRole::secondary));
    row_->addWidget(state_);
    row_->addStretch(1);
    chip_ = new Chip(Kit::qs(line.chip), line.chipOk ? ChipStyle::ok : ChipStyle::neutral, line_);
    row_->addWidget(chip_);
    line_->setAccessibleName(Kit::qs(line.accessible));
    // The line for the last time takes up no room when there is none to tell.
    last_->setVisible(line.lastTurnedOn.has_value());
    last_->setText(Kit::qs(line.lastTurnedOn.value_or("")));
}

// ---- helper buttons

HelperActionsView::HelperActionsView(AppState& state, bool compact, QWidget* parent)
    : QWidget(parent), state_(state), compact_(compact) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    buttons_ = new QHBoxLayout;
    buttons_->setSpacing(6);
    column->addLayout(buttons_);
    message_ = Kit::plainLabel({}, Fonts::sans(10.5), ColorRole::secondary, this);
    message_->setObjectName("helperMessage");
    message_->setWordWrap(true);
    column->addWidget(message_);
}

void HelperActionsView::set(const KA::HelperActions& actions) {
    // Buttons are rebuilt only when the list differs, so a new message or enabled state leaves
    // them, and the keyboard focus on them, alone. built_ forces the first build: an empty list
    // could equal the untouched shown_, and the stretch would then be missing.
    if (!built_ || actions.buttons != shown_.buttons) {
        clear(buttons_);
        for (const auto which : actions.buttons) {
            const QString text = Kit::qs(KA::title(which));
            // The cast gives both branches of the conditional the same pointer type.
            QPushButton* button = which == HelperButton::install
                                      ? static_cast<QPushButton*>(Kit::prominentButton(text))
                                      : Kit::secondaryButton(text);
            // Marks the button with its action, which is how button() finds it without comparing
            // texts.
            button->setProperty("helperButton", static_cast<int>(which));
            if (compact_) button->setFont(Fonts::sans(11));
            QObject::connect(button, &QPushButton::clicked, this,
                             [this, which] { KeepAwakeActions::press(state_, which); });
            buttons_->addWidget(button);
        }
        buttons_->addStretch(1);
    }
    built_ = true;
    shown_ = actions;
    // Runs on each call, as kept buttons may have to change between enabled and disabled. The
    // trailing stretch has no widget and is passed over.
    for (int i = 0; i < buttons_->count(); ++i)
        if (auto* w = buttons_->itemAt(i)->widget()) w->setEnabled(actions.enabled);
    message_->setVisible(actions.message.has_value());
    message_->setText(Kit::qs(actions.message.value_or("")));
}

// Returns null when the action is not offered at the moment. The pointer holds until a set() with
// another list of buttons, which deletes the old ones.
QPushButton* HelperActionsView::button(HelperButton which) const {
    for (int i = 0; i < buttons_->count(); ++i)
        if (auto* b = qobject_cast<QPushButton*>(buttons_->itemAt(i)->widget()))
            if (b->property("helperButton").toInt() == static_cast<int>(which)) return b;
    return nullptr;
}

// ---- lid row

LidClosedRow::LidClosedRow(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName("lidClosedRow");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // The callback changes the state and not the switch; the position shown is set by update()
    // from the stored rule.
    toggle_ = new ToolSettingRow(
        QStringLiteral("Lid closed on battery"),
        [this](bool on) { KeepAwakeActions::setLidClosed(state_, on); }, this);
    column->addWidget(toggle_);
    sleep_ = new SleepDisabledLine(this);
    column->addWidget(sleep_);
    actions_ = new HelperActionsView(state, true, this);
    column->addWidget(actions_);
    support_ = Kit::plainLabel({}, Fonts::sans(10.5), ColorRole::secondary, this);
    support_->setObjectName("lidSupport");
    support_->setWordWrap(true);
    column->addWidget(support_);
    // Asked for before update(), which reads the install state to choose between buttons and
    // support line.
    state_.refreshHelperStatus();
    update();
}

void LidClosedRow::showEvent(QShowEvent* event) {
    // The helper may have been set up or removed while the row was away.
    state_.refreshHelperStatus();
    QWidget::showEvent(event);
}

// Hides QWidget::update(): a call through a LidClosedRow pointer refills the row from the state,
// while one through a QWidget pointer schedules a repaint. The row watches nothing by itself.
void LidClosedRow::update() {
    const auto& rules = state_.settings().keepAwake;
    const auto install = state_.helperInstall();
    const bool frozen = state_.lidFrozen();
    const auto row = KA::lidRow(rules, install, frozen, DisplayReader::lidSupport(state_.power()));
    toggle_->set(QStringLiteral("Uses Havlorn's helper to disable sleep"), std::nullopt, row.on,
                 row.switchEnabled);
    sleep_->set(KA::sleepLine(state_.sleepDisabled(), install, state_.lidRevert()), state_.sleepDisabled());
    // Buttons and support line exclude each other. Hidden buttons keep their old content, which is
    // replaced in the same call that shows them again.
    actions_->setVisible(row.showsActions);
    if (row.showsActions) actions_->set(KA::helperActions(install, state_.helperMessage(), frozen));
    support_->setVisible(!row.showsActions);
    support_->setText(Kit::qs(row.supportLine));
}

// ---- the popover's tab

KeepAwakeSection::KeepAwakeSection(AppState& state, QWidget* parent) : TabContentView(parent), state_(state) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    banner_ = new KeepAwakeBanner(this);
    column->addWidget(banner_);
    tiles_ = new KeepAwakeTiles(this);
    column->addWidget(tiles_);
    auto* card = new PopCard(this);
    enabled_ = new ToolSettingRow(
        QStringLiteral("Only while any AI agent is working"),
        [this](bool on) { KeepAwakeActions::setRule(state_, [on](KeepAwakeRules& r) { r.enabled = on; }); },
        card);
    enabled_->setObjectName("keepAwakeSwitch");
    card->addWidget(enabled_);
    // The kit's divider paints the card's stroke, which both themes tune to show.
    card->addWidget(new Divider(card));
    lid_ = new LidClosedRow(state, card);
    card->addWidget(lid_);
    card->addWidget(new Divider(card));
    auto* floorRow = new QWidget(card);
    auto* row = new QHBoxLayout(floorRow);
    row->setContentsMargins(0, 0, 0, 0);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    lines->addWidget(Kit::plainLabel(QStringLiteral("Battery floor"), Fonts::sans(12.5, QFont::Medium),
                                     ColorRole::primary, floorRow));
    lines->addWidget(Kit::plainLabel(QStringLiteral("Release below this"), Fonts::sans(10.5),
                                     ColorRole::secondary, floorRow));
    row->addLayout(lines);
    row->addStretch(1);
    floorText_ = Kit::plainLabel({}, Fonts::monospacedDigits(Fonts::sans(12, QFont::DemiBold)),
                                 ColorRole::primary, floorRow);
    row->addWidget(floorText_);
    // Moves the floor in steps of 5, for example from 20 to 25, within the limits of the rules.
    // Its own text is left empty because floorText_ beside it shows the figure.
    floor_ = new Kit::Stepper(
        {double(KeepAwakeRules::batteryFloorMin), double(KeepAwakeRules::batteryFloorMax), 5},
        [](double) { return QString(); }, floorRow);
    floor_->setAccessibleName(QStringLiteral("Battery floor"));
    floor_->setSpokenUnit("percent");
    row->addWidget(floor_);
    // The stepper works with doubles and the rule holds whole percent, so 25.0 is stored as 25.
    // The label is not touched here; it follows once refresh() reads the rule back.
    connect(floor_, &Kit::Stepper::stepped, this, [this](double v) {
        KeepAwakeActions::setRule(state_,
                                  [v](KeepAwakeRules& r) { r.batteryFloor = static_cast<std::int64_t>(v); });
    });
    card->addWidget(floorRow);
    column->addWidget(card);
    // Unlike the log views, this refreshes while hidden as well. The direct call after it fills
    // the parts for the first time, before any field has changed.
    watch(state_, KeepAwakeActions::watchedFields, this, [this] { refresh(); });
    refresh();
}

// Can run as often as the state changes, since parts that are costly to rebuild compare first: the
// tiles skip equal figures and the helper buttons stay while their list is the same.
void KeepAwakeSection::refresh() {
    const KeepAwakeRules rules = state_.settings().keepAwake;
    banner_->set(KA::banner(state_.keepAwakeStatus(), rules, state_.keepAwakeSince(), state_.time().now()));
    // Each tile gets its reading together with the rule's limit, so moving the battery floor can
    // change the tile while the charge stays the same.
    tiles_->set(KA::batteryTile(state_.power(), rules.batteryFloor),
                KA::thermalTile(state_.thermal(), rules.thermalLimit));
    enabled_->set(QStringLiteral("Starts and stops with sessions"), std::nullopt, rules.enabled, true);
    lid_->update();
    floorText_->setText(QString::number(rules.batteryFloor) + "%");
    // Label and stepper are both set from the stored rule, so they agree even when the rule was
    // changed elsewhere.
    floor_->setValue(double(rules.batteryFloor));
}

} // namespace havlorn
