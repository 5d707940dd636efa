/*
 * Builds the system part of the Alerts pane, the list of past alerts, and the pane that stacks
 * both under the other alert sections. The switches and limits are read from the preferences once,
 * at construction, and each user change is written straight back under its "alerts." key. The
 * history goes the other way: it listens to the monitor and rebuilds its rows from the alerts'
 * recent list. In the pane, the binder must exist before the sections that take it, and it is
 * refreshed once they are built.
 */
#include "Havlorn/Views/Settings/SystemAlertsSection.h"

#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SettingsPage.h"
#include "Havlorn/Kit/Stepper.h"
#include "Havlorn/Model/DateTexts.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/Views/Settings/AlertsSections.h"
#include "Havlorn/Views/Settings/SettingsBinding.h"

#include "HavlornCore/vitals/SystemAlerts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace havlorn {

namespace {

using Kind = SystemAlerts::Kind;

// The fixed data of one switch. When limitKey is null, the range and the format are not read, so
// the row can leave them empty.
struct KindRow {
    Kind kind;
    const char* caption;
    const char* limitKey; // null: no limit
    StepperModel range;
    // Only %1 is replaced and the percent sign after it stays, so "Memory above %1%" with a value
    // of 90 reads "Memory above 90%".
    const char* format;
};

// The order here is the order on screen. A new kind with a limit also needs a case in limitOf, or
// its stepper starts from 0.
const KindRow kindRows[] = {
    {Kind::memory, "Memory stays above the limit.", "alerts.memoryLimit", {70, 98, 2}, "Memory above %1%"},
    {Kind::cpu, "The whole computer stays busy.", "alerts.cpuLimit", {50, 100, 5}, "CPU above %1%"},
    {Kind::leftBehind, "Any AI agent session that ends with processes still running.", nullptr, {}, nullptr},
    {Kind::disk,
     "Free space drops under the limit.",
     "alerts.diskLimitGB",
     {5, 200, 5},
     "Free space under %1 GB"},
};

// Gives a stepper its starting value through SystemAlerts rather than by reading the raw key. The
// default case is not reached from the table above, because a kind without a limit key gets no
// stepper.
double limitOf(const UserDefaults& d, Kind kind) {
    switch (kind) {
    case Kind::memory:
        return SystemAlerts::memoryLimit(d);
    case Kind::cpu:
        return SystemAlerts::cpuLimit(d);
    case Kind::disk:
        return SystemAlerts::diskLimitGB(d);
    default:
        return 0;
    }
}

using Kit::qs;

} // namespace

SystemAlertsSection::SystemAlertsSection(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    group_ = new SettingsGroup(QStringLiteral("System alerts"), this);
    column->addWidget(group_);
    auto& prefs = state_.preferences();
    // The lambdas below hold prefs by reference, so the AppState must outlive this widget. The key
    // is captured by value because it is a local of one pass through the loop.
    for (const auto& row : kindRows) {
        auto* line = new QWidget;
        auto* texts = new QVBoxLayout(line);
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(1);
        auto* toggle = new QCheckBox(qs(SystemAlerts::title(row.kind)));
        toggle->setObjectName(QStringLiteral("alert-") + qs(SystemAlerts::toString(row.kind)));
        toggle->setChecked(SystemAlerts::isEnabled(prefs, row.kind));
        texts->addWidget(toggle);
        texts->addWidget(Kit::plainLabel(QString::fromUtf8(row.caption), Fonts::sans(TextStyle::caption),
                                         ColorRole::secondary));
        group_->addRow(line);
        const std::string key = "alerts." + std::string(SystemAlerts::toString(row.kind));
        if (!row.limitKey) {
            // The clicked signal comes from the user only; a setChecked from code would not write
            // the preference.
            connect(toggle, &QCheckBox::clicked, this, [&prefs, key](bool on) { prefs.setBool(key, on); });
            continue;
        }
        const QString format = QString::fromUtf8(row.format);
        auto* stepper = new Kit::Stepper(row.range, [format](double v) {
            return format.arg(QString::fromStdString(StepperModel::wholeText(v)));
        });
        stepper->setObjectName(QStringLiteral("limit-") + qs(SystemAlerts::toString(row.kind)));
        stepper->setValue(limitOf(prefs, row.kind));
        auto* limitRow = group_->addRow(stepper);
        // The limit row is built even for an alert that is off and is only hidden, so switching
        // the alert on brings it back with its value.
        limitRow->setVisible(toggle->isChecked());
        connect(stepper, &Kit::Stepper::stepped, this,
                [&prefs, key = std::string(row.limitKey)](double v) { prefs.setDouble(key, v); });
        connect(toggle, &QCheckBox::clicked, this, [&prefs, key, limitRow](bool on) {
            prefs.setBool(key, on);
            limitRow->setVisible(on);
        });
    }
    group_->setFooter(QStringLiteral("Each alert waits for 3 readings in a row, then at most once an hour."));
}

SystemAlertHistory::SystemAlertHistory(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    rows_ = new QWidget(this);
    rows_->setObjectName("alertHistory");
    // rebuild() adds to this layout, so it has to be in place before the first call at the end of
    // the constructor.
    new QVBoxLayout(rows_);
    rows_->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(rows_);
    connect(&state_.monitor(), &SystemMonitor::changed, this, [this](MonitorField field) {
        if (field == MonitorField::tickCount) rebuild();
    });
    // Draws the list at once; otherwise it would stay blank until the next tick.
    rebuild();
}

void SystemAlertHistory::rebuild() {
    auto& alerts = state_.monitor().alerts();
    const auto recent = alerts.recentHistory();
    // drawn_ holds nothing before the first call, which differs from an empty list, so a history
    // with no alerts still gets its "No alerts yet." row.
    if (drawn_ == recent) return;
    drawn_ = recent;
    // Only direct children are listed: deleting the old group deletes all that is inside it, and a
    // recursive list would then hold pointers to widgets already gone.
    for (auto* child : rows_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete child;
    auto* group = new SettingsGroup(QStringLiteral("Recent alerts"), rows_);
    rows_->layout()->addWidget(group);
    if (recent.empty())
        group->addRow(Kit::plainLabel(QStringLiteral("No alerts yet."), Fonts::sans(TextStyle::callout),
                                      ColorRole::secondary));
    // The comparison above covers the whole list, but at most shown rows are drawn: of 45 entries,
    // the first 30.
    for (std::size_t i = 0; i < recent.size() && i < shown; ++i) {
        const auto& entry = recent[i];
        auto* row = new QWidget;
        row->setObjectName("alertRow");
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* time =
            Kit::plainLabel(DateTexts::abbreviatedDateTime(entry.time),
                            Fonts::monospacedDigits(Fonts::sans(TextStyle::body)), ColorRole::secondary);
        time->setObjectName("alertTime");
        // One width for every row keeps the alert texts in a straight column.
        time->setFixedWidth(140);
        // A locale's longer date goes on two lines rather than under the column's edge.
        time->setWordWrap(true);
        line->addWidget(time, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(Kit::plainLabel(qs(SystemAlerts::title(entry.kind)), Fonts::sans(13, QFont::Medium),
                                         ColorRole::primary));
        auto* text = Kit::plainLabel(QString::fromStdString(entry.text), Fonts::sans(TextStyle::caption),
                                     ColorRole::secondary);
        text->setWordWrap(true);
        texts->addWidget(text);
        line->addLayout(texts, 1);
        group->addRow(row);
    }
    if (!recent.empty()) {
        auto* clear = new QPushButton(QStringLiteral("Clear"));
        clear->setObjectName("clearAlerts");
        connect(clear, &QPushButton::clicked, this, [this] {
            auto& a = state_.monitor().alerts();
            a.history.clear();
            a.save();
            rebuild();
        });
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addStretch(1);
        line->addWidget(clear);
        group->addRow(row);
    }
}

AlertsPane::AlertsPane(SettingsWindow& window) : SettingsPageView(window) {
    binder_ = new SettingsBinder(state_, this);
    agentNotify_ = new AgentNotifySettings(state_, *binder_, this);
    page_->addWidget(agentNotify_);
    page_->addWidget(new DiskWriteSettings(*binder_, this));
    hogs_ = new HogSettings(state_, *binder_, this);
    page_->addWidget(hogs_);
    page_->addWidget(new StormSettings(*binder_, this));
    page_->addWidget(new LocalModelSettings(*binder_, this));
    // Fills the sections bound so far. The two added after this take no binder and read their own
    // values as they are built.
    binder_->refresh();
    page_->addWidget(new SystemAlertsSection(state_, this));
    page_->addWidget(new SystemAlertHistory(state_, this));
    page_->finish();
}

// Only the agent notifications are told that the pane came on screen; the history keeps up through
// the monitor's signal.
void AlertsPane::appear() { agentNotify_->appear(); }

} // namespace havlorn
