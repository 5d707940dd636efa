/*
 * Builds the alert rule sections from a few shared helpers and ties their controls to
 * HavlornSettings through a SettingsBinder, so much of the code is wiring done once in
 * constructors. What the settings don't hold is refreshed separately: hook rows ask their
 * installers, the energy line watches the state, and the away caption also follows the desktop
 * probe. A hook row goes from preview() on the pool, through the sheet, to install() on the GUI
 * thread. After an install or uninstall the row is rebuilt and the state refreshes its hooked
 * agents.
 */
#include "Havlorn/Views/Settings/AlertsSections.h"

#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SettingsPage.h"
#include "Havlorn/Kit/Stepper.h"
#include "Havlorn/Model/Settings/AlertsTexts.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/Settings/DiffPreviewDialog.h"
#include "Havlorn/Views/Settings/SettingsBinding.h"

#include "HavlornCore/control/AgentToolText.h"
#include "HavlornLogic/agent-events/AgentEventParser.h"
#include "HavlornLogic/agent-events/AgentNotifyCopy.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace havlorn {

namespace {

using Kit::qs;

// What toggle() hands back: the row goes into a group, the box and caption to the binder. The
// caption is null when toggle() was called without a text.
struct Toggle {
    QWidget* row;
    QCheckBox* box;
    Label* caption;
};

// A switch with its title and, beneath it, an optional caption.
Toggle toggle(const QString& title, const QString& objectName,
              const std::optional<QString>& text = std::nullopt, QWidget* beside = nullptr) {
    // Made without a parent; the callers hand the row to a SettingsGroup.
    auto* row = new QWidget;
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* box = new QCheckBox(title);
    box->setObjectName(objectName);
    box->setAccessibleName(title);
    // The extra widget sits right after the switch's title; the stretch takes the spare width, so
    // the two stay together.
    if (beside) {
        auto* line = new QHBoxLayout;
        line->setSpacing(5);
        line->addWidget(box);
        line->addWidget(beside);
        line->addStretch(1);
        column->addLayout(line);
    } else {
        column->addWidget(box);
    }
    Label* under = nullptr;
    // This asks whether a text was given, not whether it has characters. A caller passing
    // QString() gets a blank caption label for a binding to fill, while one passing nothing gets
    // no label.
    if (text) {
        under = Kit::captionLabel(*text, row);
        column->addWidget(under);
    }
    return {row, box, under};
}

// Returns an empty box. The callers add the choices, each with its value as item data, before they
// bind it.
QComboBox* picker(const QString& accessible, const QString& objectName) {
    auto* box = new QComboBox;
    box->setObjectName(objectName);
    box->setAccessibleName(accessible);
    // The choices are added after this, so the width has to follow the contents.
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return box;
}

// Must run before addTo() on the same widget, because it creates the layout that addTo() looks up.
QWidget* column(QWidget* owner) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    return owner;
}

// The cast takes for granted that the owner's layout is the QVBoxLayout made by column().
void addTo(QWidget* owner, QWidget* child) { static_cast<QVBoxLayout*>(owner->layout())->addWidget(child); }

} // namespace

// ---- the hook row

AgentHookRow::AgentHookRow(AppState& state, const QString& agent, const QString& file, const QString& detail,
                           std::optional<Installer> installer, QWidget* parent)
    : QWidget(parent), state_(state), agent_(agent), file_(file), installer_(std::move(installer)) {
    // The agent's name is part of the object name, so the rows can be told apart when looked up.
    setObjectName(QStringLiteral("hookRow-") + agent);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    auto* header = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(Kit::plainLabel(agent, Fonts::sans(TextStyle::body), ColorRole::primary, this));
    names->addWidget(Kit::plainLabel(file, Fonts::mono(TextStyle::caption), ColorRole::secondary, this));
    header->addLayout(names, 1);
    // The note, the chip and both buttons are all created once here; rebuild() only switches which
    // of them are visible.
    unavailable_ = Kit::plainLabel(QStringLiteral("Needs the havlorn tool"), Fonts::sans(TextStyle::caption),
                                   ColorRole::secondary, this);
    unavailable_->setObjectName("hookUnavailable");
    chip_ = new Chip(QStringLiteral("Hooks installed"), ChipStyle::ok, this);
    uninstall_ = new QPushButton(QStringLiteral("Uninstall"), this);
    uninstall_->setObjectName("hookUninstall");
    install_ = new QPushButton(QStringLiteral("Install hooks…"), this);
    install_->setObjectName("hookInstall");
    // Each row's buttons say whose hooks they change: the titles repeat.
    install_->setAccessibleName(QStringLiteral("Install hooks for %1…").arg(agent));
    uninstall_->setAccessibleName(QStringLiteral("Uninstall hooks for %1").arg(agent));
    for (QWidget* w : {static_cast<QWidget*>(unavailable_), static_cast<QWidget*>(chip_),
                       static_cast<QWidget*>(uninstall_), static_cast<QWidget*>(install_)})
        header->addWidget(w, 0, Qt::AlignVCenter);
    stack->addLayout(header);
    stack->addWidget(Kit::captionLabel(detail, this));
    message_ = Kit::captionLabel({}, this);
    message_->setObjectName("hookMessage");
    // Hidden until the first outcome. setMessage() shows it, and from then on a later outcome
    // replaces the text.
    message_->hide();
    stack->addWidget(message_);
    connect(install_, &QPushButton::clicked, this, [this] { preview(); });
    connect(uninstall_, &QPushButton::clicked, this, [this] { uninstall(); });
    // Comes last because it sets the visibility of widgets created above.
    rebuild();
}

void AgentHookRow::rebuild() {
    // Without an installer the && stops before the optional is read. The generic lambda serves
    // both kinds of installer, so each type in the variant needs an isInstalled().
    const bool installed =
        installer_ && std::visit([](const auto& installer) { return installer.isInstalled(); }, *installer_);
    // Three cases: no installer shows only the note, an installed hook shows the chip with
    // Uninstall, and an installer whose hook is absent shows Install alone.
    unavailable_->setVisible(!installer_);
    chip_->setVisible(installer_ && installed);
    uninstall_->setVisible(installer_ && installed);
    install_->setVisible(installer_ && !installed);
}

void AgentHookRow::setMessage(const std::string& text) {
    message_->setText(qs(text));
    message_->show();
}

void AgentHookRow::preview() {
    // Another press while a preview is being made does nothing, so two jobs for one row don't
    // overlap.
    if (!installer_ || previewing_) return;
    previewing_ = true;
    // The job gets its own copy of the installer and so doesn't touch the row from the pool's
    // thread. The two callbacks do use the row, and they run in its thread.
    previewOnPool(
        this, state_.ioPool(),
        [installer = *installer_] {
            return std::visit([](const auto& i) { return i.preview().diff; }, installer);
        },
        [this](const QString& diff) {
            previewing_ = false;
            // A sheet from an earlier press may still be open. Closing it counts as a rejection,
            // so its install callback isn't run. The sheet deletes itself on close, and the
            // QPointer then reads as null.
            if (sheet_) sheet_->close();
            // The row is the sheet's parent and also the receiver of its accepted signal, so an
            // accepted install is dropped if the row is destroyed first.
            sheet_ = new DiffPreviewDialog(
                {QStringLiteral("This change will be made to ") + file_,
                 QStringLiteral(
                     "Havlorn keeps a backup, installs once however often you press it, and Uninstall puts "
                     "the file back."),
                 diff, QStringLiteral("Install hooks for ") + agent_, DiffPreviewDialog::notifySize},
                [this] { install(); }, this);
            // open() returns at once, unlike exec(), and the answer comes later through the
            // install callback.
            sheet_->open();
        },
        [this](const std::exception& error) {
            previewing_ = false;
            setMessage(AlertsTexts::hookErrorText(error));
        });
}

// Reached from the sheet's accepted signal. The diff that was shown isn't passed in: the installer
// is called afresh and does its own work on the file.
void AgentHookRow::install() {
    if (!installer_) return;
    try {
        std::visit([](const auto& installer) { installer.install(); }, *installer_);
        setMessage(AlertsTexts::hookInstalledMessage(file_.toStdString()));
    } catch (const std::exception& error) {
        // A failed install ends up as text in the row; the exception goes no further.
        setMessage(AlertsTexts::hookErrorText(error));
    }
    // Runs after a failure too, so the buttons reflect what the installer reports now and not what
    // was attempted.
    rebuild();
    // The state keeps its own view of which agents are hooked, so it is told separately from the
    // row.
    state_.refreshHookedAgents();
}

void AgentHookRow::uninstall() {
    if (!installer_) return;
    try {
        // std::visit needs one result type for all alternatives, so remove() has to return the
        // same type in both installers.
        const auto result = std::visit([](const auto& installer) { return installer.remove(); }, *installer_);
        setMessage(AlertsTexts::removalMessage(result));
    } catch (const std::exception& error) {
        setMessage(AlertsTexts::hookErrorText(error));
    }
    // As in install(), the row is read again whether or not the removal succeeded.
    rebuild();
    state_.refreshHookedAgents();
}

// ---- agent notifications

AgentNotifySettings::AgentNotifySettings(AppState& state, SettingsBinder& binder, QWidget* parent)
    : QWidget(parent), state_(state) {
    setObjectName("agentNotifySettings");
    column(this);
    using R = AgentNotifyRules;
    // Shortens the bindings below: given a member of AgentNotifyRules, it yields the settings
    // field inside agentNotify.
    const auto field = [](auto member) { return settingsField(&HavlornSettings::agentNotify, member); };

    auto* main = new SettingsGroup(QStringLiteral("Agent notifications"), this);
    main->setHeaderCaption(QStringLiteral("Know when any AI agent is done or waiting on you."));
    // The blank caption is only a place for the text; the bindText() below derives it from the
    // current rules. The approval and guess rows work the same way.
    auto finished = toggle(QStringLiteral("Session finished"), "notifyFinished", QString());
    binder.bindSwitch(finished.box, field(&R::finished));
    binder.bindText(finished.caption,
                    [](const HavlornSettings& s) { return qs(AlertsTexts::finishedCaption(s.agentNotify)); });
    main->addRow(finished.row);
    auto approval = toggle(QStringLiteral("Needs approval"), "notifyApproval", QString());
    binder.bindSwitch(approval.box, field(&R::needsApproval));
    binder.bindText(approval.caption,
                    [](const HavlornSettings& s) { return qs(AlertsTexts::approvalCaption(s.agentNotify)); });
    main->addRow(approval.row);
    auto away = toggle(QStringLiteral("Only when I'm away from the terminal"), "notifyAway", QString());
    away_ = away.caption;
    away_->setObjectName("awayCaption");
    binder.bindSwitch(away.box, field(&R::onlyWhenAway));
    // Gathers two facts from the desktop probe: whether it knows the process in front, and whether
    // it lists any window's process. The caption is worded by the outcome, since being away from
    // the terminal can be judged only with such information.
    const auto knowable = [&state] {
        auto& desktop = state.desktop();
        return AlertsTexts::frontmostKnowable(desktop.frontmostPID().has_value(),
                                              !desktop.windowPIDs().empty());
    };
    // This caption depends on the desktop as well as the settings, so it has two triggers: any
    // settings change here, and a change of the front window in the connection below.
    binder.onChange([this, knowable](const HavlornSettings&) {
        away_->setText(qs(AlertsTexts::awayCaption(knowable())));
    });
    connect(&state.desktop(), &DesktopProbe::frontmostChanged, this,
            [this, knowable] { away_->setText(qs(AlertsTexts::awayCaption(knowable()))); });
    main->addRow(away.row);
    delay_ = picker(QStringLiteral("Wait before an approval alert"), "approvalDelay");
    // The number itself is the item's data and the text is only for show, so rewording a choice
    // doesn't alter what is stored.
    for (const double v : R::approvalDelayChoices)
        delay_->addItem(qs(AlertsTexts::approvalChoiceText(v)), v);
    binder.bindChoice(delay_, field(&R::approvalDelay));
    // The delay matters only while approval alerts are on. Switching them off greys the picker but
    // leaves the stored delay as it was.
    binder.onChange([this](const HavlornSettings& s) { delay_->setEnabled(s.agentNotify.needsApproval); });
    main->addRow(QStringLiteral("Wait before an approval alert"), delay_);
    addTo(this, main);

    auto* hooks = new SettingsGroup(QStringLiteral("Agent hooks"), this);
    const auto cli = state.bundledCLIPath();
    // Both stay empty when there is no path to the bundled tool, as the hooks would have nothing
    // to call. The rows are still created, and show the note in place of buttons.
    std::optional<AgentHookRow::Installer> claude, codex;
    if (cli) {
        claude = HookInstaller(HookInstaller::defaultSettingsURL(), *cli, HookInstaller::Purpose::notify);
        codex = CodexNotifyInstaller(CodexNotifyInstaller::defaultConfigURL(), *cli);
    }
    // The rows are kept in rows_ as well as in the group, so that appear() can go through them.
    rows_.push_back(new AgentHookRow(
        state, qs(AgentEventParser::claudeCodeName), QStringLiteral("~/.claude/settings.json"),
        QStringLiteral(
            "Stop and Notification hooks run havlorn notify, so finished and needs approval are exact."),
        claude));
    rows_.push_back(
        new AgentHookRow(state, qs(AgentEventParser::codexName), QStringLiteral("~/.codex/config.toml"),
                         QStringLiteral("The notify setting runs havlorn notify when a turn finishes. "
                                        "Codex sends no approval event, so approvals use the guess."),
                         codex));
    for (auto* row : rows_)
        hooks->addRow(row);
    // The chip beside the title marks this as an estimate, in contrast to the exact hooks above.
    auto guess = toggle(QStringLiteral("Guess from CPU for other agents"), "notifyGuess", QString(),
                        new Chip(QStringLiteral("guess"), ChipStyle::neutral));
    binder.bindSwitch(guess.box, field(&R::idleGuess));
    binder.bindText(guess.caption,
                    [](const HavlornSettings& s) { return qs(AlertsTexts::guessCaption(s.agentNotify)); });
    hooks->addRow(guess.row);
    quiet_ = picker(QStringLiteral("Quiet for"), "quietFor");
    for (const double v : R::idleChoices)
        quiet_->addItem(qs(AgentNotifyCopy::duration(v)), v);
    binder.bindChoice(quiet_, field(&R::idleAfter));
    // Follows the guess switch as the approval delay follows its own: greyed when off, value kept.
    binder.onChange([this](const HavlornSettings& s) { quiet_->setEnabled(s.agentNotify.idleGuess); });
    hooks->addRow(QStringLiteral("Quiet for"), quiet_);
    addTo(this, hooks);
}

// The rows don't watch their files, so a hook added or removed by another program while the pane
// was away is picked up here.
void AgentNotifySettings::appear() {
    for (auto* row : rows_)
        row->rebuild();
    state_.refreshHookedAgents();
}

// ---- disk writes

DiskWriteSettings::DiskWriteSettings(SettingsBinder& binder, QWidget* parent) : QWidget(parent) {
    setObjectName("diskWriteSettings");
    column(this);
    auto* group = new SettingsGroup({}, this);
    auto on = toggle(QStringLiteral("Runaway disk writes"), "diskWrites");
    binder.bindSwitch(on.box, settingsField(&HavlornSettings::diskWrites, &DiskWriteRules::enabled));
    group->addRow(on.row);
    auto* over = picker(QStringLiteral("Alert over"), "diskAlertOver");
    // Stored as qulonglong, the same type the field below reads and writes, so that an item's data
    // and the setting can be compared.
    for (const auto v : DiskWriteRules::thresholdChoices)
        over->addItem(qs(AlertsTexts::thresholdText(v)), QVariant::fromValue<qulonglong>(v));
    // Spelled out by hand, because settingsField() would carry the member's own type and not the
    // qulonglong held by the items.
    binder.bindChoice(
        over, SettingsField<qulonglong>{
                  [](const HavlornSettings& s) { return qulonglong(s.diskWrites.bytesPerMinute); },
                  [](AppState& state, qulonglong v) {
                      state.updateSettings([v](HavlornSettings& s) { s.diskWrites.bytesPerMinute = v; });
                  }});
    group->addRow(QStringLiteral("Alert over"), over);
    auto* sustained = picker(QStringLiteral("Sustained for"), "diskSustained");
    for (const double v : DiskWriteRules::sustainChoices)
        sustained->addItem(qs(AgentToolText::durationText(v)), v);
    binder.bindChoice(sustained, settingsField(&HavlornSettings::diskWrites, &DiskWriteRules::sustained));
    group->addRow(QStringLiteral("Sustained for"), sustained);
    auto quit = toggle(
        QStringLiteral("Quit automatically"), "diskAutoQuit",
        QStringLiteral("Only processes left behind by an agent, exact origins only. Dry run applies."));
    binder.bindSwitch(quit.box,
                      settingsField(&HavlornSettings::diskWrites, &DiskWriteRules::autoQuitLeftBehind));
    group->addRow(quit.row);
    // The hour and the exceptions are written into this text and not read from the rules, so it
    // must be edited along with them.
    group->addRow(Kit::captionLabel(
        QStringLiteral("At most one alert per process an hour. Never the app you're using or build tools.")));
    addTo(this, group);
}

// ---- hogs

HogSettings::HogSettings(AppState& state, SettingsBinder& binder, QWidget* parent)
    : QWidget(parent), state_(state) {
    setObjectName("hogSettings");
    column(this);
    auto* a = new SettingsGroup({}, this);
    auto on = toggle(QStringLiteral("Hog alerts"), "hogAlerts");
    binder.bindSwitch(on.box, settingsField(&HavlornSettings::hogs, &HogRules::enabled));
    a->addRow(on.row);
    // The 3 checks and the hour are fixed words here, not taken from HogRules; a change to either
    // has to be made in this text too.
    a->addRow(Kit::captionLabel(QStringLiteral(
        "An alert fires after 3 checks in a row over a limit, at most once an hour per process.")));
    addTo(this, a);

    auto* b = new SettingsGroup(QStringLiteral("Limits"), this);
    cpu_ =
        new Kit::Stepper(AlertsTexts::hogCPURange, [](double v) { return qs(AlertsTexts::cpuLimitText(v)); });
    cpu_->setObjectName("hogCPU");
    cpu_->setAccessibleName(QStringLiteral("CPU limit"));
    cpu_->setSpokenUnit("percent");
    // cpuPercent lies one struct deeper, inside thresholds, where a plain pointer to a HogRules
    // member can't reach. The lambda returns a reference so the binder can both read and write it.
    binder.bindStepper(cpu_, settingsField(&HavlornSettings::hogs,
                                           [](HogRules& r) -> double& { return r.thresholds.cpuPercent; }));
    b->addRow(cpu_);
    memory_ = new Kit::Stepper(AlertsTexts::hogMemoryRange, [](double units) {
        return QStringLiteral("Memory above %1 GB").arg(qs(StepperModel::wholeText(units)));
    });
    memory_->setObjectName("hogMemory");
    memory_->setAccessibleName(QStringLiteral("Memory limit"));
    memory_->setSpokenUnit("gigabytes");
    // The stepper counts in the units shown in its label while the rule is kept in bytes.
    // memoryUnits() converts on the way in and memoryBytes() on the way out, so the two must stay
    // inverse to each other.
    binder.bindStepper(
        memory_, SettingsField<double>{[](const HavlornSettings& s) {
                                           return AlertsTexts::memoryUnits(s.hogs.thresholds.footprintBytes);
                                       },
                                       [](AppState& st, double units) {
                                           st.updateHogRules([units](HogRules& r) {
                                               r.thresholds.footprintBytes = AlertsTexts::memoryBytes(units);
                                           });
                                       }});
    b->addRow(memory_);
    // The wording depends on whether the machine has a battery, which is state and not a setting,
    // so watch() renews it instead of the binder.
    energy_ = Kit::captionLabel(qs(AlertsTexts::energyLine(state.hasBattery())));
    energy_->setObjectName("energyLine");
    watch(state, {StateField::hasBattery}, this,
          [this] { energy_->setText(qs(AlertsTexts::energyLine(state_.hasBattery()))); });
    b->addRow(energy_);
    auto terminal = toggle(QStringLiteral("Include processes running in a terminal"), "hogTerminal");
    binder.bindSwitch(terminal.box,
                      settingsField(&HavlornSettings::hogs, &HogRules::includeTerminalProcesses));
    b->addRow(terminal.row);
    addTo(this, b);

    auto* c = new SettingsGroup(QStringLiteral("Always allowed"), this);
    // The patterns get a container of their own, so rebuildAllowed() can clear it without
    // disturbing the group around it.
    allowed_ = new QWidget;
    allowed_->setObjectName("allowRules");
    auto* list = new QVBoxLayout(allowed_);
    list->setContentsMargins(0, 0, 0, 0);
    c->addRow(allowed_);
    addTo(this, c);
    // Called for changes to any setting; rebuildAllowed() itself sorts out those that leave the
    // patterns alone.
    binder.onChange([this](const HavlornSettings& s) { rebuildAllowed(s.hogs.allowRules); });
}

void HogSettings::rebuildAllowed(const std::vector<std::string>& rules) {
    // shownRules_ starts without a value, which differs even from an empty list. The first call
    // with no rules therefore still builds the hint, and later calls with the same list do
    // nothing.
    if (shownRules_ == rules) return;
    shownRules_ = rules;
    // Direct children only: each row takes its own label and button with it. The layout is not a
    // widget, so it remains for the new rows.
    for (auto* child : allowed_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete child;
    auto* list = allowed_->layout();
    if (rules.empty()) {
        auto* hint = Kit::plainLabel(QStringLiteral("Choose \"Always allow\" on an alert to add one."),
                                     Fonts::sans(TextStyle::callout), ColorRole::secondary, allowed_);
        hint->setObjectName("allowHint");
        list->addWidget(hint);
        return;
    }
    for (const auto& pattern : rules) {
        auto* row = new QWidget(allowed_);
        row->setObjectName("allowRule");
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* text = Kit::plainLabel(qs(pattern), Fonts::mono(TextStyle::callout), ColorRole::primary, row);
        // Patterns too long for the row lose their middle, which keeps both the beginning and the
        // end readable.
        text->setElide(Qt::ElideMiddle);
        line->addWidget(text, 1);
        auto* remove = new QPushButton(QStringLiteral("Remove"), row);
        remove->setObjectName("removeAllowRule");
        // The pattern is captured by value, since the click comes long after this loop has ended.
        // The handler changes only the rules; the list follows when rebuildAllowed() gets them.
        connect(remove, &QPushButton::clicked, this, [this, pattern] {
            state_.updateHogRules([pattern](HogRules& r) {
                r.allowRules = AlertsTexts::withoutAllowRule(std::move(r.allowRules), pattern);
            });
        });
        line->addWidget(remove);
        list->addWidget(row);
    }
}

// ---- storms

StormSettings::StormSettings(SettingsBinder& binder, QWidget* parent) : QWidget(parent) {
    setObjectName("stormSettings");
    column(this);
    auto* group = new SettingsGroup(QStringLiteral("Process storms"), this);
    auto on = toggle(QStringLiteral("Alert when a parent has too many children"), "stormAlerts");
    // The spoken name is shorter than the visible title and replaces the one toggle() set from it.
    // The two switches below do the same.
    on.box->setAccessibleName(QStringLiteral("Process storm alerts"));
    binder.bindSwitch(on.box, settingsField(&HavlornSettings::storms, &StormRules::enabled));
    group->addRow(on.row);
    limit_ = new Kit::Stepper(AlertsTexts::stormRange,
                              [](double v) { return qs(AlertsTexts::stormLimitText(v)); });
    limit_->setObjectName("stormLimit");
    limit_->setAccessibleName(QStringLiteral("Children limit"));
    // The stepper works in doubles but the threshold is a whole number, so it is converted both
    // ways: 200 is shown as 200.0, and any fraction would be cut off when stored.
    binder.bindStepper(limit_, SettingsField<double>{
                                   [](const HavlornSettings& s) { return double(s.storms.childThreshold); },
                                   [](AppState& st, double v) {
                                       st.updateSettings([v](HavlornSettings& s) {
                                           s.storms.childThreshold = static_cast<std::int64_t>(v);
                                       });
                                   }});
    group->addRow(limit_);
    auto tools =
        toggle(QStringLiteral("Leave build tools alone (make, ninja, gcc, clang, cargo)"), "stormBuildTools");
    tools.box->setAccessibleName(QStringLiteral("Leave build tools alone"));
    binder.bindSwitch(tools.box, settingsField(&HavlornSettings::storms, &StormRules::excludeBuildTools));
    group->addRow(tools.row);
    // The 80% is part of the title and isn't read from StormRules.
    auto table = toggle(QStringLiteral("Warn when the process table is 80% full"), "stormTable");
    table.box->setAccessibleName(QStringLiteral("Process table warning"));
    binder.bindSwitch(table.box, settingsField(&HavlornSettings::storms, &StormRules::tableWarning));
    group->addRow(table.row);
    addTo(this, group);
}

// ---- local models

LocalModelSettings::LocalModelSettings(SettingsBinder& binder, QWidget* parent) : QWidget(parent) {
    setObjectName("localModelSettings");
    column(this);
    auto* group = new SettingsGroup(QStringLiteral("Local models"), this);
    auto on = toggle(QStringLiteral("Show models loaded by Ollama and LM Studio"), "localModels");
    on.box->setAccessibleName(QStringLiteral("Show local models"));
    binder.bindSwitch(on.box, settingsField(&HavlornSettings::localModels, &LocalModelRules::enabled));
    group->addRow(on.row);
    auto* idle = picker(QStringLiteral("Idle after"), "modelIdleAfter");
    // The text is made from the same number that is stored as the item's data, so label and value
    // can't drift apart.
    for (const double v : LocalModelRules::idleChoices)
        idle->addItem(qs(AgentToolText::durationText(v)), v);
    binder.bindChoice(idle, settingsField(&HavlornSettings::localModels, &LocalModelRules::idleAfter));
    group->addRow(QStringLiteral("Idle after"), idle);
    auto unload = toggle(QStringLiteral("Unload idle Ollama models"), "modelAutoUnload");
    binder.bindSwitch(unload.box, settingsField(&HavlornSettings::localModels, &LocalModelRules::autoUnload));
    group->addRow(unload.row);
    // The ports and the LM Studio limit are plain text here; nothing in this section sets them.
    group->addRow(Kit::captionLabel(QStringLiteral(
        "Havlorn asks only servers listening on this computer (localhost:11434 and localhost:1234). LM "
        "Studio has "
        "no unload call, so its models are flagged only. A model loads again on its next request.")));
    addTo(this, group);
}

} // namespace havlorn
