#include "Havlorn/Views/Settings/SettingsPanes.h"

#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SettingsPage.h"
#include "Havlorn/Kit/Stepper.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Kit/SymbolTable.h"
#include "Havlorn/Model/ChartTheme.h"
#include "Havlorn/Model/MenuBarItemConfig.h"
#include "Havlorn/Model/PopoverTexts.h"
#include "Havlorn/Model/Settings/AboutTexts.h"
#include "Havlorn/Model/Settings/TabOrder.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/Views/Settings/DiskSettingsTab.h"
#include "Havlorn/Views/Settings/IntegrationsPane.h"
#include "Havlorn/Views/Settings/KeepAwakePane.h"
#include "Havlorn/Views/Settings/LaunchAgentsPane.h"
#include "Havlorn/Views/Settings/ReaperPane.h"
#include "Havlorn/Views/Settings/SystemAlertsSection.h"

#include "Havlorn/Views/History/LogSettings.h"
#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/foundation/Version.h"
#include "HavlornLogic/vitals/HistoryPolicy.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <unistd.h>

#ifndef HAVLORN_BUILD_ID
#define HAVLORN_BUILD_ID ""
#endif
#ifndef HAVLORN_WEBSITE_URL
#define HAVLORN_WEBSITE_URL ""
#endif
#ifndef HAVLORN_PRIVACY_URL
#define HAVLORN_PRIVACY_URL ""
#endif
#ifndef HAVLORN_DOC_DIR
#define HAVLORN_DOC_DIR ""
#endif

namespace havlorn {

namespace {

using Kit::qs;

QComboBox* choiceBox(QWidget* parent, const QString& accessible) {
    auto* box = new QComboBox(parent);
    box->setAccessibleName(accessible);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return box;
}

// A combo box over one stored preference with fixed choices (value, title).
QComboBox* preferenceBox(Preferences& prefs, const char* key, const QString& fallback,
                         std::initializer_list<std::pair<QString, QString>> choices, QWidget* parent,
                         const QString& accessible) {
    auto* box = choiceBox(parent, accessible);
    for (const auto& [value, text] : choices)
        box->addItem(text, value);
    const QString stored = QString::fromStdString(prefs.string(key).value_or(fallback.toStdString()));
    box->setCurrentIndex(std::max(0, box->findData(stored)));
    QObject::connect(box, &QComboBox::activated, box, [&prefs, key, box](int) {
        prefs.setString(key, box->currentData().toString().toStdString());
    });
    return box;
}

class Swatches : public QWidget {
  public:
    Swatches(ChartTheme::Set set, QWidget* parent) : QWidget(parent), set_(set) {
        setFixedSize(6 * 16 + 5 * 4, 14);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const auto& row = ChartTheme::palette[static_cast<std::size_t>(set_)];
        for (int i = 0; i < 6; ++i) {
            p.setBrush(QColor::fromRgb(row[i]));
            p.drawRoundedRect(QRectF(i * 20, 0, 16, 14), 4, 4);
        }
    }

  private:
    ChartTheme::Set set_;
};

} // namespace

SettingsPageView::SettingsPageView(SettingsWindow& window)
    : window_(window), state_(window.state()), page_(new SettingsPage(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page_);
}

// ---- General

GeneralPane::GeneralPane(SettingsWindow& window) : SettingsPageView(window) {
    auto* group = page_->addGroup();
    launch_ = new QCheckBox(QStringLiteral("Launch at login"));
    launch_->setObjectName("launchAtLogin");
    launch_->setAccessibleName(QStringLiteral("Launch at login"));
    group->addRow(launch_);
    error_ = Kit::plainLabel({}, Fonts::sans(TextStyle::caption), ColorRole::secondary);
    error_->setObjectName("launchAtLoginError");
    error_->setWordWrap(true);
    errorRow_ = group->addRow(error_);
    other_ = Kit::plainLabel({}, Fonts::sans(TextStyle::caption), ColorRole::secondary);
    other_->setObjectName("launchAtLoginOther");
    other_->setWordWrap(true);
    otherRow_ = group->addRow(other_);

    interval_ = choiceBox(this, QStringLiteral("Check every"));
    interval_->setObjectName("checkEvery");
    for (const double seconds : HavlornSettings::samplingIntervals)
        interval_->addItem(QString::fromStdString(StepperModel::wholeText(seconds)) + QStringLiteral(" s"),
                           seconds);
    group->addRow(QStringLiteral("Check every"), interval_);

    grace_ = new Kit::Stepper({1, 15, 1}, [](double v) {
        return QStringLiteral("Grace period before SIGKILL: %1 s")
            .arg(QString::fromStdString(StepperModel::wholeText(v)));
    });
    grace_->setObjectName("gracePeriod");
    grace_->setAccessibleName(QStringLiteral("Grace period before SIGKILL"));
    group->addRow(grace_);
    page_->finish();

    connect(launch_, &QCheckBox::clicked, this, [this](bool on) { state_.setLaunchAtLogin(on); });
    connect(interval_, &QComboBox::activated, this,
            [this](int index) { state_.setSamplingInterval(interval_->itemData(index).toDouble()); });
    connect(grace_, &Kit::Stepper::stepped, this, [this](double value) { state_.setGracePeriod(value); });
    watch(state_,
          {StateField::launchAtLogin, StateField::launchAtLoginError, StateField::launchAtLoginOther,
           StateField::settings},
          this, [this] { refresh(); });
    refresh();
}

void GeneralPane::appear() {
    // The autostart file may have changed behind Havlorn's back.
    state_.readLaunchAtLogin();
    refresh();
}

void GeneralPane::refresh() {
    launch_->setChecked(state_.launchAtLogin());
    const auto& error = state_.launchAtLoginError();
    error_->setText(error ? QString::fromStdString(*error) : QString());
    errorRow_->setVisible(error.has_value());
    const auto& other = state_.launchAtLoginOther();
    other_->setText(other ? QString::fromStdString(*other) : QString());
    otherRow_->setVisible(other.has_value());
    // Off the list (a hand-edited file): no option is selected.
    interval_->setCurrentIndex(interval_->findData(state_.settings().samplingInterval));
    grace_->setValue(state_.settings().gracePeriod);
}

// ---- Menu bar

MenuBarPane::MenuBarPane(SettingsWindow& window) : SettingsPageView(window) {
    auto& prefs = state_.preferences();
    auto* items = page_->addGroup(QStringLiteral("Readings"));
    const auto list = MenuBarItemConfig::load(prefs);
    for (const auto& item : list) {
        auto* on = new QCheckBox(qs(title(item.metric)));
        on->setChecked(item.on);
        on->setObjectName(QStringLiteral("item-") + qs(toString(item.metric)));
        auto* style = choiceBox(this, qs(title(item.metric)) + QStringLiteral(" style"));
        for (const auto s : MenuBarItemConfig::allStyles)
            style->addItem(qs(title(s)), qs(toString(s)));
        style->setCurrentIndex(style->findData(qs(toString(item.style))));
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(on, 1);
        line->addWidget(style);
        items->addRow(row);
        itemOn_.push_back(on);
        itemStyle_.push_back(style);
        connect(on, &QCheckBox::clicked, this, [this] { saveItems(); });
        connect(style, &QComboBox::activated, this, [this] { saveItems(); });
    }

    auto* icon = page_->addGroup(QStringLiteral("Havlorn icon"));
    shown_ = new QCheckBox(QStringLiteral("Show in menu bar"));
    shown_->setObjectName("showInMenuBar");
    shown_->setChecked(window_.context().menuBarShown ? window_.context().menuBarShown() : true);
    icon->addRow(shown_);
    icon->addRow(Kit::plainLabel(QStringLiteral("Off: open Havlorn from widgets or your applications menu"),
                                 Fonts::sans(TextStyle::caption), ColorRole::secondary));
    icon->setFooter(
        QStringLiteral("While the icon is hidden, open Havlorn again from your applications menu and it "
                       "brings you back here. Widgets open Havlorn too."));
    connect(shown_, &QCheckBox::clicked, this, [this](bool on) {
        if (window_.context().setMenuBarShown) window_.context().setMenuBarShown(on);
    });

    restartButton_ = new QPushButton(QStringLiteral("Restart Havlorn"));
    restartButton_->setObjectName("restartHavlorn");
    connect(restartButton_, &QPushButton::clicked, this, [this] {
        if (window_.context().restart) window_.context().restart();
    });
    trayBanner_ = new Banner("exclamationmark.triangle.fill", ColorRole::warn, {}, {}, restartButton_, this);
    trayBanner_->setObjectName("trayBanner");
    trayBanner_->hide();
    page_->column()->insertWidget(0, trayBanner_);

    auto* widgets = page_->addGroup(QStringLiteral("Widgets"));
    widgets->addRow(
        Kit::plainLabel(QStringLiteral("Left behind, Agents, Memory, AI plan and Freed this week (small), "
                                       "and Havlorn (medium) for the desktop."),
                        Fonts::sans(TextStyle::body), ColorRole::primary));
    widgets->addRow(
        Kit::plainLabel(QStringLiteral("To add one: start \"Havlorn Widgets\" from the applications "
                                       "menu, then right-click a widget to add or remove one."),
                        Fonts::sans(TextStyle::body), ColorRole::secondary));
    widgetWarning_ = Kit::plainLabel(QStringLiteral("Havlorn can't write the folder the widgets read."),
                                     Fonts::sans(TextStyle::body), ColorRole::warn);
    widgetWarning_->setObjectName("widgetWarning");
    bool writable = false;
    try {
        const auto& folderOf = state_.services().widgetFolder;
        const auto folder = folderOf ? folderOf() : folders::ensureWidgetGroupDirectory();
        writable = ::access(folder.c_str(), W_OK) == 0;
    } catch (...) {
        writable = false;
    }
    // Always in the group (which owns it), its row hidden while the folder is writable.
    widgets->addRow(widgetWarning_)->setVisible(!writable);
    widgetWarning_->setVisible(!writable);
    widgets->setFooter(QStringLiteral(
        "Widgets only read a small summary Havlorn saves on this computer. They never go online."));
    for (const auto& label : findChildren<Label*>())
        label->setWordWrap(true);
    page_->finish();
}

void MenuBarPane::saveItems() {
    std::vector<MenuBarItemConfig> list;
    for (std::size_t i = 0; i < itemOn_.size(); ++i) {
        const auto metric = metricFromString(itemOn_[i]->objectName().mid(5).toStdString());
        const auto style = styleFromString(itemStyle_[i]->currentData().toString().toStdString());
        if (!metric || !style) continue;
        list.push_back({*metric, *style, itemOn_[i]->isChecked()});
    }
    MenuBarItemConfig::save(state_.preferences(), list);
}

void MenuBarPane::setTrayState(TrayState tray) {
    if (tray == TrayState::noTray) {
        trayBanner_->setTexts(
            QStringLiteral("No tray on this desktop"),
            QStringLiteral("On GNOME install gnome-shell-extension-appindicator, then log in again."));
        restartButton_->hide();
        trayBanner_->show();
    } else if (tray == TrayState::appearedLater) {
        trayBanner_->setTexts(QStringLiteral("A tray is here now"),
                              QStringLiteral("Restart Havlorn to move into it."));
        restartButton_->show();
        trayBanner_->show();
    } else {
        trayBanner_->hide();
    }
}

// ---- Customize

TabOrderList::TabOrderList(const QString& title, std::vector<MainTab> base, AppState& state, QWidget* parent)
    : QWidget(parent), base_(std::move(base)), state_(state) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(Kit::plainLabel(title, Fonts::sans(TextStyle::caption), ColorRole::secondary, this));
    rows_ = new QWidget(this);
    new QVBoxLayout(rows_);
    rows_->layout()->setContentsMargins(0, 0, 0, 0);
    rows_->layout()->setSpacing(2);
    column->addWidget(rows_);
    connect(&state_.preferences(), &Preferences::changed, this, [this](const QString& key) {
        if (key == QStringLiteral("customize.tabOrder")) rebuild();
    });
    rebuild();
}

void TabOrderList::rebuild() {
    for (auto* child : rows_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete child;
    const std::string stored = state_.preferences().string("customize.tabOrder").value_or("");
    const auto tabs = orderedTabs(base_, stored);
    for (int index = 0; index < static_cast<int>(tabs.size()); ++index) {
        auto* row = new QWidget(rows_);
        row->setObjectName(qs(toString(tabs[index])));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(
            new SymbolView(std::string(symbol(tabs[index])), 12.5, ColorRole::secondary, row, {18, 18}));
        line->addWidget(Kit::plainLabel(qs(title(tabs[index])), Fonts::sans(12.5), ColorRole::primary, row),
                        1);
        for (const int offset : {-1, +1}) {
            auto* arrow = new QToolButton(row);
            arrow->setObjectName(offset < 0 ? "up" : "down");
            arrow->setAutoRaise(true);
            arrow->setAccessibleName(offset < 0 ? QStringLiteral("Move up") : QStringLiteral("Move down"));
            const char* name = offset < 0 ? "chevron.up" : "chevron.down";
            QIcon icon(
                SymbolIcon::pixmap(name, 12, Kit::color(ColorRole::secondary, this), devicePixelRatioF()));
            // The style's greyed copy of a grey chevron looks the same as the enabled one.
            icon.addPixmap(
                SymbolIcon::pixmap(name, 12, Kit::color(ColorRole::quaternary, this), devicePixelRatioF()),
                QIcon::Disabled);
            arrow->setIcon(icon);
            arrow->setEnabled(offset < 0 ? index > 0 : index + 1 < static_cast<int>(tabs.size()));
            connect(arrow, &QToolButton::clicked, this, [this, tabs, index, offset] {
                const std::string now = state_.preferences().string("customize.tabOrder").value_or("");
                state_.preferences().setString("customize.tabOrder",
                                               TabOrder::move(tabs, index, offset, now));
            });
            line->addWidget(arrow);
        }
        rows_->layout()->addWidget(row);
    }
}

QToolButton* TabOrderList::upButton(int index) const {
    const auto rows = rows_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    return index < rows.size() ? rows[index]->findChild<QToolButton*>("up") : nullptr;
}

QToolButton* TabOrderList::downButton(int index) const {
    const auto rows = rows_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    return index < rows.size() ? rows[index]->findChild<QToolButton*>("down") : nullptr;
}

CustomizePane::CustomizePane(SettingsWindow& window) : SettingsPageView(window) {
    auto& prefs = state_.preferences();
    auto* look = page_->addGroup(QStringLiteral("Chart colours"));
    auto* colours = choiceBox(this, QStringLiteral("Chart colours"));
    colours->setObjectName("chartColours");
    for (const auto set : ChartTheme::allSets)
        colours->addItem(qs(ChartTheme::title(set)), qs(ChartTheme::toString(set)));
    colours->setCurrentIndex(static_cast<int>(ChartTheme::current(prefs.string(ChartTheme::storedKey))));
    connect(colours, &QComboBox::activated, this, [&prefs, colours](int) {
        prefs.setString(ChartTheme::storedKey, colours->currentData().toString().toStdString());
    });
    look->addRow(QStringLiteral("Palette"), colours);
    for (const auto set : ChartTheme::allSets)
        look->addRow(qs(ChartTheme::title(set)), new Swatches(set, nullptr));

    auto* numbers = page_->addGroup(QStringLiteral("Numbers"));
    numbers->addRow(QStringLiteral("Figures"),
                    preferenceBox(prefs, "customize.font", QStringLiteral("default"),
                                  {{QStringLiteral("default"), QStringLiteral("Standard")},
                                   {QStringLiteral("rounded"), QStringLiteral("Rounded")},
                                   {QStringLiteral("monospaced"), QStringLiteral("Monospaced")}},
                                  this, QStringLiteral("Figures")));
    numbers->setFooter(QStringLiteral("Rounded uses the standard face where no rounded one is installed."));

    auto* layout = page_->addGroup(QStringLiteral("Layout"));
    layout->addRow(QStringLiteral("Density"),
                   preferenceBox(prefs, "customize.density", QStringLiteral("comfortable"),
                                 {{QStringLiteral("comfortable"), QStringLiteral("Comfortable")},
                                  {QStringLiteral("compact"), QStringLiteral("Compact")}},
                                 this, QStringLiteral("Density")));
    layout->addRow(QStringLiteral("Chart style"),
                   preferenceBox(prefs, "customize.chartStyle", QStringLiteral("line"),
                                 {{QStringLiteral("line"), QStringLiteral("Line")},
                                  {QStringLiteral("bars"), QStringLiteral("Bars")}},
                                 this, QStringLiteral("Chart style")));

    auto* order = page_->addGroup(QStringLiteral("Tab order"));
    auto* lists = new QWidget;
    auto* side = new QHBoxLayout(lists);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(24);
    system_ = new TabOrderList(QStringLiteral("System"), MainTabs::systemTabs, state_, lists);
    system_->setObjectName("systemTabs");
    tools_ = new TabOrderList(QStringLiteral("Tools"), MainTabs::toolTabs, state_, lists);
    tools_->setObjectName("toolTabs");
    side->addWidget(system_, 1, Qt::AlignTop);
    side->addWidget(tools_, 1, Qt::AlignTop);
    order->addRow(lists);
    auto* reset = new QPushButton(QStringLiteral("Reset order"));
    reset->setObjectName("resetOrder");
    connect(reset, &QPushButton::clicked, this, [&prefs] { prefs.setString("customize.tabOrder", ""); });
    order->addRow(reset);
    order->setFooter(QStringLiteral("Use the arrows to reorder the main window tabs."));
    page_->finish();
}

// ---- Units

UnitsPane::UnitsPane(SettingsWindow& window) : SettingsPageView(window) {
    auto& prefs = state_.preferences();
    auto* group = page_->addGroup();
    group->addRow(QStringLiteral("Temperature"),
                  preferenceBox(prefs, "units.temperature", QStringLiteral("C"),
                                {{QStringLiteral("C"), QStringLiteral("Celsius (°C)")},
                                 {QStringLiteral("F"), QStringLiteral("Fahrenheit (°F)")}},
                                this, QStringLiteral("Temperature")));
    auto* network = preferenceBox(prefs, "units.network", QStringLiteral("bytes"),
                                  {{QStringLiteral("bytes"), QStringLiteral("Bytes per second (MB/s)")},
                                   {QStringLiteral("bits"), QStringLiteral("Bits per second (Mbps)")}},
                                  this, QStringLiteral("Network speed"));
    network->setObjectName("networkUnits");
    group->addRow(QStringLiteral("Network speed"), network);
    group->setFooter(QStringLiteral(
        "Bytes match your file manager and download sizes. Bits match what internet providers quote."));
    page_->finish();
}

// ---- Protected

ProtectedPane::ProtectedPane(SettingsWindow& window) : SettingsPageView(window) {
    watch(state_, {StateField::rules, StateField::rulesUnreadable}, this, [this] { rebuild(); });
    rebuild();
    page_->finish();
}

void ProtectedPane::rebuild() {
    auto* body = new QWidget;
    body->setObjectName("protectedBody");
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    if (state_.rulesUnreadable()) {
        const auto text = rulesUnreadableBanner(state_.rulesLoader().filePath().string(),
                                                state_.rulesLoader().mustRefuseStopping());
        auto* banner =
            new Banner("exclamationmark.triangle.fill", ColorRole::warn, QString::fromStdString(text.title),
                       QString::fromStdString(text.detail), nullptr, body);
        banner->setObjectName("rulesBanner");
        column->addWidget(banner);
    }
    const auto& rules = state_.rules();
    // The protections that have no switch.
    auto* always = new SettingsGroup(QStringLiteral("Always protected"), body);
    auto* alwaysText =
        Kit::plainLabel(QStringLiteral("System processes, other users' processes, Havlorn itself, "
                                       "the app you're using and your terminal shells."),
                        Fonts::sans(TextStyle::callout), ColorRole::secondary);
    alwaysText->setWordWrap(true);
    always->addRow(alwaysText);
    column->addWidget(always);
    auto* defaults = new SettingsGroup(QStringLiteral("Protected by default"), body);
    for (const auto& rule : ProtectedList::builtInDefaults()) {
        auto* toggle = new QCheckBox(QString::fromStdString(rule.label));
        toggle->setObjectName(QStringLiteral("default-") + QString::fromStdString(rule.id));
        toggle->setChecked(!rules.disabledDefaults.contains(rule.id));
        connect(toggle, &QCheckBox::clicked, this,
                [this, id = rule.id](bool on) { state_.setDefaultProtection(id, on); });
        defaults->addRow(toggle);
    }
    column->addWidget(defaults);
    auto* own = new SettingsGroup(QStringLiteral("Your rules"), body);
    if (rules.userRules.empty())
        own->addRow(Kit::plainLabel(QStringLiteral("Right-click a row and choose Protect to add one."),
                                    Fonts::sans(TextStyle::callout), ColorRole::secondary));
    for (const auto& rule : rules.userRules) {
        auto* remove = new QPushButton(QStringLiteral("Remove"));
        remove->setObjectName(QStringLiteral("remove-%1-%2")
                                  .arg(qs(toString(rule.kind)), QString::fromStdString(rule.pattern)));
        connect(remove, &QPushButton::clicked, this, [this, rule] { state_.removeProtectedRule(rule); });
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        // The pattern alone: the kind is how Havlorn matches it, not something to read.
        auto* pattern = Kit::plainLabel(QString::fromStdString(rule.pattern), Fonts::mono(TextStyle::callout),
                                        ColorRole::primary);
        pattern->setObjectName("rulePattern");
        pattern->setElide(Qt::ElideMiddle);
        line->addWidget(pattern, 1);
        line->addWidget(remove);
        own->addRow(row);
    }
    column->addWidget(own);
    if (body_) {
        // The layout hands back the old item; it is ours to delete.
        delete page_->column()->replaceWidget(body_, body);
        delete body_;
    } else {
        page_->addWidget(body);
    }
    body_ = body;
}

// ---- History

HistoryRetention::HistoryRetention(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName("historyRetention");
    setFixedHeight(height);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 14, 24, 0);
    auto* group = new SettingsGroup({}, this);
    keep_ = choiceBox(this, QStringLiteral("Keep history for"));
    keep_->setObjectName("keepHistory");
    for (const int days : HistoryPolicy::keepChoices)
        keep_->addItem(days == 365 ? QStringLiteral("1 year") : QStringLiteral("%1 days").arg(days), days);
    const auto stored = state_.preferences().intValue("history.keepDays");
    keep_->setCurrentIndex(
        keep_->findData(HistoryPolicy::keepDays(stored ? std::optional<int>(int(*stored)) : std::nullopt)));
    connect(keep_, &QComboBox::activated, this, [this](int index) {
        state_.preferences().setInt("history.keepDays", keep_->itemData(index).toInt());
    });
    group->addRow(QStringLiteral("Keep history for"), keep_);
    count_ = Kit::plainLabel({}, Fonts::sans(TextStyle::body), ColorRole::secondary);
    count_->setObjectName("readingsCount");
    delete_ = new QPushButton(QStringLiteral("Delete readings…"));
    delete_->setObjectName("deleteReadings");
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(count_, 1);
    line->addWidget(delete_);
    group->addRow(row);
    column->addWidget(group);
    column->addStretch(1);
    connect(delete_, &QPushButton::clicked, this, [this] {
        auto* box =
            new QMessageBox(QMessageBox::Warning, QStringLiteral("Delete readings?"),
                            QStringLiteral("Every saved vitals reading is deleted. This can't be undone."),
                            QMessageBox::Cancel, this);
        box->setObjectName("deleteReadingsConfirm");
        box->setAttribute(Qt::WA_DeleteOnClose);
        auto* remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
        connect(remove, &QPushButton::clicked, this, [this] {
            auto& store = state_.monitor().store();
            store.setPoints({});
            store.save();
            refresh();
        });
        box->open();
    });
    QObject::connect(&state_.monitor(), &SystemMonitor::changed, this, [this](MonitorField field) {
        if (field == MonitorField::tickCount) refresh();
    });
    refresh();
}

void HistoryRetention::refresh() {
    auto& store = state_.monitor().store();
    // Until the load ends, points() would wait for it on this thread.
    if (!store.loaded()) {
        count_->setText(QStringLiteral("Loading readings…"));
        delete_->setEnabled(false);
        return;
    }
    const auto n = store.points().size();
    count_->setText(QStringLiteral("%1 reading%2 saved").arg(n).arg(n == 1 ? "" : "s"));
    delete_->setEnabled(true);
}

HistoryPane::HistoryPane(SettingsWindow& window) : SettingsPageView(window) {
    retention_ = new HistoryRetention(state_, this);
    // The page's own column is not used: the retention controls sit flush
    // above the kill log.
    page_->hide();
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->setSpacing(0);
    column->insertWidget(0, retention_);
    column->insertWidget(1, new LogSettings(state_, nullptr, this), 1);
}

// ---- About

AboutPane::AboutPane(SettingsWindow& window) : SettingsPageView(window) {
    auto* top = page_->addGroup();
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(14);
    auto* icon = new QLabel(row);
    icon->setObjectName("appIcon");
    icon->setPixmap(SymbolIcon::appIcon(64, devicePixelRatioF()));
    icon->setFixedSize(64, 64);
    line->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(
        Kit::plainLabel(QStringLiteral("Havlorn"), Fonts::sans(TextStyle::title2), ColorRole::primary));
    texts->itemAt(0)->widget()->setFont(Fonts::sans(pointSize(TextStyle::title2), QFont::DemiBold));
    texts->addWidget(
        Kit::plainLabel(qs(AboutTexts::tagline), Fonts::sans(TextStyle::body), ColorRole::secondary));
    auto* version =
        Kit::plainLabel(QString::fromStdString(AboutTexts::versionLine(havlorn::version, HAVLORN_BUILD_ID)),
                        Fonts::sans(TextStyle::caption), ColorRole::secondary);
    version->setObjectName("versionLine");
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(version);
    line->addLayout(texts, 1);
    top->addRow(row);

    auto* links = page_->addGroup();
    auto* update = new QPushButton(QStringLiteral("Check for updates…"));
    update->setObjectName("checkForUpdates");
    update->setEnabled(false);
    update->setToolTip(qs(AboutTexts::updateHelp));
    auto* updateRow = new QWidget;
    auto* updateLine = new QHBoxLayout(updateRow);
    updateLine->setContentsMargins(0, 0, 0, 0);
    updateLine->addWidget(update);
    updateLine->addWidget(
        Kit::plainLabel(qs(AboutTexts::updateHelp), Fonts::sans(TextStyle::caption), ColorRole::secondary),
        1);
    links->addRow(updateRow);
    const auto open = [](const char* url, const char* file) {
        return [url, file] { QDesktopServices::openUrl(linkTarget(url, file)); };
    };
    for (const auto& [text, name, handler] :
         {std::tuple{QStringLiteral("Website"), "website",
                     std::function<void()>(open(HAVLORN_WEBSITE_URL, "README.md"))},
          std::tuple{QStringLiteral("Privacy policy"), "privacy",
                     std::function<void()>(open(HAVLORN_PRIVACY_URL, "PRIVACY.md"))}}) {
        auto* link = new QPushButton(text);
        link->setObjectName(name);
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setStyleSheet(QStringLiteral("text-align: left; padding: 0;"));
        QPalette palette = link->palette();
        palette.setColor(QPalette::ButtonText, Kit::color(ColorRole::accent, this));
        link->setPalette(palette);
        connect(link, &QPushButton::clicked, this, handler);
        links->addRow(link);
    }
    auto* privacy =
        Kit::plainLabel(qs(AboutTexts::privacy), Fonts::sans(TextStyle::caption), ColorRole::secondary);
    privacy->setObjectName("privacyStatement");
    privacy->setWordWrap(true);
    links->addRow(privacy);

    auto* thanks = page_->addGroup(QStringLiteral("Acknowledgements"));
    for (const auto& a : AboutTexts::acknowledgements) {
        auto* license = Kit::plainLabel(qs(a.license), Fonts::sans(TextStyle::body), ColorRole::secondary);
        thanks->addRow(qs(a.name), license);
    }
    page_->finish();
}

QString AboutPane::installedDocDir() { return QStringLiteral(HAVLORN_DOC_DIR); }

QString AboutPane::documentPath(const QString& file, const QString& programDir) {
    // Beside the program in a build, else the installed copy.
    const QString beside = QDir(programDir).filePath(file);
    return QFile::exists(beside) ? beside : QDir(installedDocDir()).filePath(file);
}

QUrl AboutPane::linkTarget(const char* url, const char* file) {
    const QUrl target(QString::fromUtf8(url));
    if (!target.isEmpty()) return target;
    return QUrl::fromLocalFile(documentPath(QString::fromUtf8(file), QCoreApplication::applicationDirPath()));
}

// ---- later panes

PendingPane::PendingPane(SettingsWindow& window, SettingsPane pane) : SettingsPageView(window) {
    const QString what = pane == SettingsPane::disk
                             ? QStringLiteral("These settings arrive with the Storage workspace.")
                             : QStringLiteral("These settings arrive in a later version.");
    auto* line = Kit::plainLabel(what, Fonts::sans(TextStyle::body), ColorRole::secondary);
    line->setObjectName("pendingLine");
    page_->addWidget(line);
    page_->finish();
}

SettingsPaneView* makeSettingsPane(SettingsPane pane, SettingsWindow& window) {
    switch (pane) {
    case SettingsPane::general:
        return new GeneralPane(window);
    case SettingsPane::menuBar:
        return new MenuBarPane(window);
    case SettingsPane::customize:
        return new CustomizePane(window);
    case SettingsPane::units:
        return new UnitsPane(window);
    case SettingsPane::alerts:
        return new AlertsPane(window);
    case SettingsPane::protectedList:
        return new ProtectedPane(window);
    case SettingsPane::history:
        return new HistoryPane(window);
    case SettingsPane::launchAgents:
        return new LaunchAgentsPane(window);
    case SettingsPane::about:
        return new AboutPane(window);
    case SettingsPane::disk:
        return new DiskSettingsTab(window);
    case SettingsPane::reaper:
        return new ReaperPane(window);
    case SettingsPane::keepAwake:
        return new KeepAwakePane(window);
    case SettingsPane::integrations:
        return new IntegrationsPane(window);
    }
    return new PendingPane(window, pane);
}

} // namespace havlorn
