/*
 * Builds the keep-awake settings page once and from then on only refills it from the application
 * state. The constructor lays out the groups, connects the controls and registers a watch on the
 * state; refresh() then copies the stored rules and the live readings (power, heat, helper, lid)
 * into the widgets. Data flows one way round: a control's handler hands its new value to the state
 * through KeepAwakeActions, and the widgets show what the state holds when refresh() runs. The
 * rules and readings live in state_, and the pane keeps no copy of them between refreshes.
 */
#include "Havlorn/Views/Settings/KeepAwakePane.h"

#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SettingsPage.h"
#include "Havlorn/Kit/Stepper.h"
#include "Havlorn/Model/Settings/KeepAwakeTexts.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/KeepAwake/KeepAwakeViews.h"

#include "HavlornCore/keepawake/DisplayReader.h"
#include "HavlornLogic/agent-events/AgentNotifyCopy.h"
#include "HavlornLogic/keep-awake/LidSleepCopy.h"
#include "HavlornLogic/keep-awake/LidSleepLimits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace havlorn {

namespace KA = KeepAwakeTexts;

namespace {

// A switch whose label is a title over a caption; `titleLabel` gets the title.
QWidget* switchRow(QCheckBox* box, const QString& title, const QString& text, Label** titleLabel = nullptr) {
    // The box carries no text, so each caller sets an accessible name on it, or a screen reader
    // would find an unnamed switch. The text column has stretch 1 and the box 0, so the column
    // takes the spare width and the box keeps its size at the far edge.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    Label* shown = Kit::plainLabel(title, Fonts::sans(TextStyle::body), ColorRole::primary);
    if (titleLabel) *titleLabel = shown;
    lines->addWidget(shown);
    lines->addWidget(Kit::captionLabel(text));
    layout->addLayout(lines, 1);
    layout->addWidget(box, 0, Qt::AlignVCenter);
    return row;
}

// Picks the entry whose data equals the value; -1 for a value off the list.
void select(QComboBox* box, double value) {
    // The handlers listen to activated, which Qt emits for a user's choice and not for
    // setCurrentIndex. The blocker also silences currentIndexChanged, so showing a stored value is
    // not announced as a change.
    const QSignalBlocker block(box);
    int index = -1;
    // Exact comparison works because the stored value normally comes from this same item data, and
    // small whole numbers such as the thermal levels convert to double without loss. A value not
    // on the list leaves the box blank instead of showing a neighbouring choice, and the rule
    // itself stays as it is.
    for (int i = 0; i < box->count(); ++i)
        if (box->itemData(i).toDouble() == value) index = i;
    box->setCurrentIndex(index);
}

} // namespace

// The order matters at the end: refresh() touches nearly every member widget, so the watch and the
// first refresh() come after all of them exist.
KeepAwakePane::KeepAwakePane(SettingsWindow& window) : SettingsPageView(window) {
    using KeepAwakeActions::setRule;
    auto* status = page_->addGroup();
    banner_ = new KeepAwakeBanner;
    status->addRow(banner_);
    tiles_ = new KeepAwakeTiles;
    status->addRow(tiles_);

    auto* awake = page_->addGroup();
    enabled_ = new QCheckBox;
    enabled_->setObjectName("keepAwakeEnabled");
    enabled_->setAccessibleName(QStringLiteral("Keep awake while agents work"));
    awake->addRow(
        switchRow(enabled_, QStringLiteral("Only while any AI agent is working"),
                  QStringLiteral("Holds the computer awake while an agent session works, and lets go "
                                 "when it stops.")));
    idle_ = new QComboBox;
    idle_->setAccessibleName(QStringLiteral("Let go after a quiet session"));
    // The text is for reading and the raw seconds travel as item data. The handler reads that data
    // back and select() searches by it, so the wording can change without touching the stored
    // rule.
    for (const double seconds : KeepAwakeRules::idleChoices)
        idle_->addItem(Kit::qs(AgentNotifyCopy::duration(seconds)), seconds);
    awake->addRow(QStringLiteral("Let go after a quiet session"), idle_);
    awake->addRow(Kit::captionLabel(
        QStringLiteral("A session counts as working while it uses CPU. An agent left open and "
                       "idle doesn't keep your computer up.")));

    auto* limits = page_->addGroup(QStringLiteral("Safety limits"));
    // The stepper works in doubles while the rule is a whole number, hence the casts here, in the
    // stepped handler and in refresh(). The cast cuts off any fraction, so bounds and step should
    // stay whole numbers.
    floor_ = new Kit::Stepper(
        {double(KeepAwakeRules::batteryFloorMin), double(KeepAwakeRules::batteryFloorMax), 5},
        [](double v) { return Kit::qs(KA::floorLabel(static_cast<std::int64_t>(v))); });
    floor_->setAccessibleName(QStringLiteral("Battery floor"));
    floor_->setSpokenUnit("percent");
    limits->addRow(floor_);
    thermal_ = new QComboBox;
    thermal_->setAccessibleName(QStringLiteral("Let go when the computer is"));
    // The level is stored as an int because QVariant takes that directly. The handler casts it
    // back to ThermalLevel, and refresh() passes the same int to select(), which compares it as a
    // double.
    for (const auto level : KeepAwakeRules::thermalChoices)
        thermal_->addItem(Kit::qs(thermal::label(level)), static_cast<int>(level));
    limits->addRow(QStringLiteral("Let go when the computer is"), thermal_);
    limits->addRow(Kit::captionLabel(
        QStringLiteral("Thermal state comes from the system's thermal sensors (Cool, Fair, "
                       "Serious, Critical). Havlorn holds the computer again when it cools or "
                       "you plug in.")));

    auto* lid = page_->addGroup(QStringLiteral("Lid closed"));
    lid_ = new QCheckBox;
    lid_->setObjectName("lidClosedOnBattery");
    lid_->setAccessibleName(QStringLiteral("Lid closed on battery"));
    // The title label is kept in lidTitle_ because the text is not part of the checkbox: disabling
    // the box would not dim it, so refresh() recolours it.
    lid->addRow(
        switchRow(lid_, QStringLiteral("Lid closed on battery"),
                  QStringLiteral("Keeps the computer awake with the lid closed, on battery too, while "
                                 "any AI agent works."),
                  &lidTitle_));
    sleep_ = new SleepDisabledLine;
    lid->addRow(sleep_);
    helper_ = Kit::plainLabel({}, Fonts::sans(TextStyle::body), ColorRole::secondary);
    helper_->setObjectName("helperState");
    lid->addRow(QStringLiteral("Helper"), helper_);
    actions_ = new HelperActionsView(state_, false);
    // The row is kept as well as the view in it, since refresh() hides the whole row when the
    // helper has nothing to offer.
    actionsRow_ = lid->addRow(actions_);
    maxDuration_ = new QComboBox;
    maxDuration_->setAccessibleName(QStringLiteral("Turn sleep back on after"));
    for (const double seconds : LidSleepLimits::maxDurationChoices)
        maxDuration_->addItem(Kit::qs(KA::hoursText(seconds)), seconds);
    lid->addRow(QStringLiteral("Turn sleep back on after"), maxDuration_);
    lidDetail_ = Kit::captionLabel({});
    lidDetail_->setObjectName("lidDetail");
    lid->addRow(lidDetail_);
    lid->addRow(Kit::captionLabel(
        QStringLiteral("The helper only ever holds or releases a logind lid-switch "
                       "inhibitor, and only for Havlorn. Sleep turns "
                       "back on when agents finish, at the battery floor or heat limit, when "
                       "Havlorn quits or stops responding "
                       "for 90 s, when the helper starts, and after the max duration. "
                       "Uninstall turns sleep back on first.")));

    auto* without = page_->addGroup(QStringLiteral("Without the helper"));
    rightNow_ = Kit::plainLabel({}, Fonts::sans(TextStyle::body), ColorRole::secondary);
    rightNow_->setObjectName("rightNow");
    rightNow_->setWordWrap(true);
    // Title over value: the verdict is a sentence and wraps.
    auto* now = new QWidget;
    auto* nowColumn = new QVBoxLayout(now);
    nowColumn->setContentsMargins(0, 0, 0, 0);
    nowColumn->setSpacing(2);
    nowColumn->addWidget(
        Kit::plainLabel(QStringLiteral("Right now"), Fonts::sans(TextStyle::body), ColorRole::primary));
    nowColumn->addWidget(rightNow_);
    without->addRow(now);
    without->addRow(
        Kit::captionLabel(QStringLiteral("With the lid open Havlorn only holds an idle-sleep inhibitor, "
                                         "which needs no helper, and the system lets "
                                         "go of it at once when Havlorn quits. With the lid closed and no "
                                         "helper, the computer stays awake only "
                                         "while an external display is connected.")));
    without->addRow(Kit::captionLabel(
        QStringLiteral("The display can still sleep. Check what holds your computer awake with "
                       "systemd-inhibit --list in a terminal.")));
    page_->finish();

    // clicked comes from the user and not from setChecked(), so a refresh() cannot write the rule
    // back. The same reasoning holds for the lid switch below.
    connect(enabled_, &QCheckBox::clicked, this,
            [this](bool on) { setRule(state_, [on](KeepAwakeRules& r) { r.enabled = on; }); });
    connect(idle_, &QComboBox::activated, this, [this](int i) {
        // The value is read before setRule() and captured by copy, so the edit does not depend on
        // the combo box if a refresh moves its index meanwhile.
        const double v = idle_->itemData(i).toDouble();
        setRule(state_, [v](KeepAwakeRules& r) { r.idleRelease = v; });
    });
    connect(floor_, &Kit::Stepper::stepped, this, [this](double v) {
        setRule(state_, [v](KeepAwakeRules& r) { r.batteryFloor = static_cast<std::int64_t>(v); });
    });
    connect(thermal_, &QComboBox::activated, this, [this](int i) {
        const auto level = static_cast<ThermalLevel>(thermal_->itemData(i).toInt());
        setRule(state_, [level](KeepAwakeRules& r) { r.thermalLimit = level; });
    });
    connect(lid_, &QCheckBox::clicked, this, [this](bool on) { KeepAwakeActions::setLidClosed(state_, on); });
    connect(maxDuration_, &QComboBox::activated, this, [this](int i) {
        const double v = maxDuration_->itemData(i).toDouble();
        setRule(state_, [v](KeepAwakeRules& r) { r.maxDuration = v; });
    });
    // The widgets are built without values, so after registering the watch the pane fills them
    // once by hand instead of waiting for a first change.
    watch(state_, KeepAwakeActions::watchedFields, this, [this] { refresh(); });
    refresh();
}

// The helper's status is asked for first, so whatever that call has updated by the time it returns
// is already in the drawing that follows.
void KeepAwakePane::appear() {
    state_.refreshHelperStatus();
    refresh();
}

// Reads the state and writes only to widgets, which lets it run at any time and any number of
// times. The rules are copied once at the top, so every row of one pass shows the same set.
void KeepAwakePane::refresh() {
    const KeepAwakeRules rules = state_.settings().keepAwake;
    const auto install = state_.helperInstall();
    const bool frozen = state_.lidFrozen();
    banner_->set(KA::banner(state_.keepAwakeStatus(), rules, state_.keepAwakeSince(), state_.time().now()));
    tiles_->set(KA::batteryTile(state_.power(), rules.batteryFloor),
                KA::thermalTile(state_.thermal(), rules.thermalLimit));
    {
        // setChecked() emits toggled when the value changes; the blockers keep that quiet, and the
        // braces end them before the rest of the pass.
        const QSignalBlocker a(enabled_), b(lid_);
        enabled_->setChecked(rules.enabled);
        lid_->setChecked(rules.lidClosedOnBattery);
    }
    // One reading serves both the switch and the "Right now" sentence at the end, so the two
    // cannot disagree within a pass.
    const auto support = DisplayReader::lidSupport(state_.power());
    // Whether the switch can be used is separate from whether it is on: a disabled switch still
    // shows the stored rule.
    const bool lidEnabled = KA::lidRow(rules, install, frozen, support).switchEnabled;
    lid_->setEnabled(lidEnabled);
    // The switch's title fades with its box.
    lidTitle_->setColor(ColorRef(lidEnabled ? ColorRole::primary : ColorRole::tertiary));
    select(idle_, rules.idleRelease);
    floor_->setValue(double(rules.batteryFloor));
    select(thermal_, static_cast<int>(rules.thermalLimit));
    select(maxDuration_, rules.maxDuration);
    sleep_->set(KA::sleepLine(state_.sleepDisabled(), install, state_.lidRevert()), state_.sleepDisabled());
    helper_->setText(Kit::qs(helperInstallState::label(install)));
    const auto actions = KA::helperActions(install, state_.helperMessage(), frozen);
    actions_->set(actions);
    // A message without buttons still needs the row, and so do buttons without a message. Only
    // when both are missing is it hidden, which avoids an empty line in the group.
    actionsRow_->setVisible(!actions.buttons.empty() || actions.message);
    lidDetail_->setText(Kit::qs(
        LidSleepCopy::detail(install, rules.lidClosedOnBattery, state_.sleepDisabled(), rules.maxDuration)));
    rightNow_->setText(Kit::qs(lidClosedSupport::label(support)));
}

} // namespace havlorn
