/*
 * Builds the settings window's panes and hands them out through makeSettingsPane(). A pane lays
 * out its controls in its constructor, as a rule in groups on the page that SettingsPageView makes
 * first, and fills them from AppState or Preferences. User edits go back through AppState's
 * setters or straight into a preference key, from signals such as clicked and activated, which
 * setting a control in code does not raise. Where rows come and go (panel items, tab order,
 * protection rules), a rebuild deletes the old widgets and makes new ones, so handlers carry
 * copies or indexes rather than references into the lists.
 */
#include "Havlorn/Views/Settings/SettingsPanes.h"

#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/FocusRing.h"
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
#include "Havlorn/Model/VitalsText.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/Views/PopoverControls.h"
#include "Havlorn/Views/Settings/DiskSettingsTab.h"
#include "Havlorn/Views/Settings/IntegrationsPane.h"
#include "Havlorn/Views/Settings/KeepAwakePane.h"
#include "Havlorn/Views/Settings/LaunchAgentsPane.h"
#include "Havlorn/Views/Settings/ReaperPane.h"
#include "Havlorn/Views/Settings/SystemAlertsSection.h"
#include "Havlorn/Views/Vitals/Segments.h"

#include "Havlorn/Views/History/LogSettings.h"
#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/foundation/Version.h"
#include "HavlornLogic/vitals/HistoryPolicy.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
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

// A combo box without its items: callers add them afterwards, and AdjustToContents widens the box
// as they come in. The accessible name is set here because the visible caption is a separate label
// in the row, not part of the box.
QComboBox* choiceBox(QWidget* parent, const QString& accessible) {
    auto* box = new QComboBox(parent);
    box->setAccessibleName(accessible);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return box;
}

// A choice of fixed values over one stored preference, as joined segments.
SegmentedPicker* preferencePicker(Preferences& prefs, std::string_view key, const char* fallback,
                                  std::initializer_list<std::pair<const char*, const char*>> choices,
                                  const QString& accessible) {
    // Titles and values run in parallel, so the segment's number is the link between what is shown
    // and what is stored: segment i shows titles[i], and a click on it stores values[i].
    std::vector<QString> titles;
    std::vector<std::string> values;
    for (const auto& [value, title] : choices) {
        values.emplace_back(value);
        titles.push_back(QString::fromUtf8(title));
    }
    auto* picker = new SegmentedPicker(titles);
    picker->setAccessibleName(accessible);
    // An unset key shows the fallback; a stored value outside the choices shows the first segment.
    // Neither writes anything. With the choices comfortable and compact, a stored "wide" is not
    // found, so at is values.end() and segment 0 is shown, while the preference stays "wide" until
    // a click.
    const std::string stored = prefs.string(key).value_or(fallback);
    const auto at = std::find(values.begin(), values.end(), stored);
    picker->setCurrent(at == values.end() ? 0 : static_cast<int>(at - values.begin()));
    for (std::size_t i = 0; i < values.size(); ++i)
        picker->button(static_cast<int>(i))->setObjectName(QString::fromStdString(values[i]));
    // The values are copied into the handler because the local vector ends with this function. The
    // key stays a view, so its characters must outlive the picker, as a string literal's do; prefs
    // is held by reference and must outlive it too.
    QObject::connect(picker->group(), &QButtonGroup::idClicked, picker, [&prefs, key, values](int id) {
        prefs.setString(key, values[static_cast<std::size_t>(id)]);
    });
    return picker;
}

// A borderless up or down chevron ("up", "down") that moves the row of `what`.
QToolButton* arrowButton(int offset, QWidget* row, const QString& what) {
    auto* arrow = new QToolButton(row);
    // TabOrderList::upButton() and downButton() find the arrows by these two names.
    arrow->setObjectName(offset < 0 ? "up" : "down");
    arrow->setAutoRaise(true);
    // Every row has the pair: each says whose row it moves.
    arrow->setAccessibleName(
        (offset < 0 ? QStringLiteral("Move %1 up") : QStringLiteral("Move %1 down")).arg(what));
    const char* name = offset < 0 ? "chevron.up" : "chevron.down";
    // A pixmap holds fixed colours and a fixed pixel ratio, so the drawing is a closure that can
    // run again: once below for the first icon, then through followAppearance(). It captures the
    // bare name pointer, which stays valid because both names are literals.
    const auto tint = [arrow, name] {
        const qreal ratio = arrow->devicePixelRatioF();
        QIcon icon(SymbolIcon::pixmap(name, 12, Kit::color(ColorRole::secondary, arrow), ratio));
        // The style's greyed copy of a grey chevron looks the same as the enabled one.
        icon.addPixmap(SymbolIcon::pixmap(name, 12, Kit::color(ColorRole::quaternary, arrow), ratio),
                       QIcon::Disabled);
        arrow->setIcon(icon);
    };
    tint();
    Kit::followAppearance(arrow, tint);
    return arrow;
}

// A switch row: its title over a caption, the switch at the right end.
QWidget* toggleRow(const QString& title, const QString& caption, QCheckBox* toggle) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(Kit::plainLabel(title, Fonts::sans(13, QFont::Medium), ColorRole::primary, row));
    auto* under = Kit::plainLabel(caption, Fonts::sans(11), ColorRole::secondary, row);
    under->setWordWrap(true);
    texts->addWidget(under);
    line->addLayout(texts, 1);
    // The caller makes the switch without a parent; from here the row owns it. The visible title
    // is a separate label, so it is also given to the switch as its accessible name.
    toggle->setParent(row);
    toggle->setAccessibleName(title);
    line->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

class Swatches : public QWidget {
  public:
    static constexpr int side = 18, gap = 4;
    Swatches(ChartTheme::Set set, QWidget* parent) : QWidget(parent), set_(set) {
        // There is one gap fewer than there are squares. With 5 roles the width is 5 × 18 + 4 × 4
        // = 106 pixels, and paintEvent() starts the last square at 4 × 22 = 88, so it ends at 106,
        // the widget's edge.
        const int count = static_cast<int>(ChartTheme::allRoles.size());
        setFixedSize(count * side + (count - 1) * gap, side);
        // A press on the colours goes to the ThemeRow underneath, which is the button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // This row's own set, also while another is in use.
        for (std::size_t i = 0; i < ChartTheme::allRoles.size(); ++i) {
            p.setBrush(Kit::toQColor(ChartTheme::color(ChartTheme::allRoles[i], set_)));
            p.drawRoundedRect(QRectF(static_cast<int>(i) * (side + gap), 0, side, side), 3, 3);
        }
    }

  private:
    ChartTheme::Set set_;
};

} // namespace

ThemeRow::ThemeRow(ChartTheme::Set set, QWidget* parent) : QAbstractButton(parent), set_(set) {
    const QString name = qs(ChartTheme::title(set));
    setObjectName(QStringLiteral("theme-") + qs(ChartTheme::toString(set)));
    setAccessibleName(name);
    setCursor(Qt::PointingHandCursor);
    // One of the sets, as it looks: a radio button with its name and check,
    // nothing else read (the label repeats the name, the swatches are paint).
    setCheckable(true);
    Kit::combineAccessibleTexts(this);
    Kit::setAccessibleRole(this, QAccessible::RadioButton);
    Kit::addFocusRing(this, 6);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 2, 0, 2);
    mark_ = new SymbolView("circle", 13, ColorRole::accent, this);
    // The row itself is the button, so its children let the mouse through; Swatches does the same
    // for itself. A child that took the press would leave a dead spot in the row.
    mark_->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(mark_);
    auto* label = Kit::plainLabel(name, Fonts::sans(TextStyle::body), ColorRole::primary, this);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(label, 1);
    line->addWidget(new Swatches(set, this));
}

bool ThemeRow::marked() const { return mark_->symbol() == "largecircle.fill.circle"; }
// The symbol and the checked state must change together: marked() reads the symbol, while the
// button group goes by the check. An exclusive group refuses to uncheck its checked button, so
// setMarked(false) on that row changes just the symbol; the check moves when the newly chosen row
// is checked.
void ThemeRow::setMarked(bool on) {
    mark_->setSymbol(on ? "largecircle.fill.circle" : "circle");
    setChecked(on);
}
QSize ThemeRow::sizeHint() const { return layout()->sizeHint(); }

// The page exists, still empty, before a derived constructor's body runs, so a pane can add groups
// at once. The panes below that use the page call page_->finish() after their last group.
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
    // addRow() gives back the row that holds the label. refresh() hides that row as a whole, so no
    // empty line stays in the group while there is no error.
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
    grace_->setSpokenUnit("seconds");
    group->addRow(grace_);
    page_->finish();

    // clicked comes from a user's action. With toggled, the setChecked() in refresh() would come
    // back here and write the setting again.
    connect(launch_, &QCheckBox::clicked, this, [this](bool on) { state_.setLaunchAtLogin(on); });
    connect(interval_, &QComboBox::activated, this,
            [this](int index) { state_.setSamplingInterval(interval_->itemData(index).toDouble()); });
    connect(grace_, &Kit::Stepper::stepped, this, [this](double value) { state_.setGracePeriod(value); });
    // These are the fields refresh() reads. A value added there needs its field in this list, or
    // the pane keeps showing the old one until it appears again.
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

// Copies the state into the controls and writes nothing back. The two messages are optional:
// without a value the label is emptied and its whole row hidden, so an old message can't linger
// after its cause has gone.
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

// ---- Panel

MenuBarPane::MenuBarPane(SettingsWindow& window) : SettingsPageView(window) {
    restartButton_ = new QPushButton(QStringLiteral("Restart Havlorn"));
    restartButton_->setObjectName("restartHavlorn");
    connect(restartButton_, &QPushButton::clicked, this, [this] {
        // The restart callback may be unset; the click then does nothing. The switch below tests
        // setMenuBarShown in the same way.
        if (window_.context().restart) window_.context().restart();
    });
    trayBanner_ = new Banner("exclamationmark.triangle.fill", ColorRole::warn, {}, {}, restartButton_, this);
    trayBanner_->setObjectName("trayBanner");
    trayBanner_->hide();
    page_->column()->insertWidget(0, trayBanner_);

    // "Show in Dock" has no meaning here: the switch is left out, its key kept.
    auto* icon = page_->addGroup(QStringLiteral("Havlorn in the panel"), SettingsGroup::Look::card);
    shown_ = new QCheckBox;
    shown_->setObjectName("showInMenuBar");
    shown_->setChecked(window_.context().menuBarShown ? window_.context().menuBarShown() : true);
    icon->addRow(toggleRow(QStringLiteral("Show in panel"),
                           QStringLiteral("Off: open Havlorn from widgets or your applications menu"),
                           shown_));
    icon->setFooter(
        QStringLiteral("While the icon is hidden, open Havlorn again from your applications menu and it "
                       "brings you back here. Widgets open Havlorn too."));
    connect(shown_, &QCheckBox::clicked, this, [this](bool on) {
        if (window_.context().setMenuBarShown) window_.context().setMenuBarShown(on);
    });

    auto* widgets = page_->addGroup(QStringLiteral("Widgets"), SettingsGroup::Look::card);
    widgets->addRow(
        Kit::plainLabel(QStringLiteral("Left behind, Agents, Memory, AI plan and Freed this week (small), "
                                       "and Havlorn (medium) for the desktop."),
                        Fonts::sans(12), ColorRole::primary));
    widgets->addRow(
        Kit::plainLabel(QStringLiteral("To add one: start \"Havlorn Widgets\" from the applications "
                                       "menu, then right-click a widget to add or remove one."),
                        Fonts::sans(11), ColorRole::secondary));
    widgetWarning_ = Kit::plainLabel(QStringLiteral("Havlorn can't write the folder the widgets read."),
                                     Fonts::sans(11), ColorRole::warn);
    widgetWarning_->setObjectName("widgetWarning");
    // writable turns true in one case: a folder was found and access() allows writing to it. A
    // missing folder makes access() return −1, and an exception from either folder function is
    // caught, so both end in the warning and the pane still opens. widgetFolder, when set, takes
    // the place of the default folder.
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
    // Covers the labels that exist so far; the panel items are built further down, so their labels
    // keep their own setting.
    for (const auto& label : findChildren<Label*>())
        label->setWordWrap(true);

    // The pane edits its own copy, made once: a change made elsewhere shows when the pane is made anew.
    items_ = MenuBarItemConfig::load(state_.preferences());
    auto* group = page_->addGroup(QStringLiteral("Panel items"), SettingsGroup::Look::card);
    // The rows get a container of their own, so rebuildItems() can delete everything in it and
    // leave the card and its footer alone.
    itemRows_ = new QWidget;
    itemRows_->setObjectName("panelItems");
    auto* rows = new QVBoxLayout(itemRows_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    group->addRow(itemRows_);
    group->setFooter(
        QStringLiteral("Each item shows next to the Havlorn icon and opens its tab when clicked. "
                       "They update every 2 seconds."));
    rebuildItems();
    page_->finish();
}

// Direct children come in the order they were added, and rebuildItems() adds rows by item index,
// so a child's place is its item's index. Deeper widgets must stay out of the search, or a row's
// own checkbox would shift the count. Out of range gives null.
QWidget* MenuBarPane::itemRow(int index) const {
    const auto rows = itemRows_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    return index >= 0 && index < rows.size() ? rows[index] : nullptr;
}

// Makes one row for each entry of items_ in place of the old rows. Those are deleted at once, not
// later, so itemRow() doesn't count an old row among the new ones; that is also why a row's own
// signal handler must not call this directly.
void MenuBarPane::rebuildItems() {
    for (auto* child : itemRows_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete child;
    const int count = static_cast<int>(items_.size());
    for (int index = 0; index < count; ++index) {
        // This reference serves the building of the row. The handlers keep the index instead,
        // since a swap moves the entries; a rebuild after the swap gives the rows their new
        // indexes.
        const auto& item = items_[static_cast<std::size_t>(index)];
        const QString name = qs(title(item.metric));
        auto* row = new QWidget(itemRows_);
        row->setObjectName(QStringLiteral("item-") + qs(toString(item.metric)));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        auto* on = new QCheckBox(row);
        on->setObjectName("on");
        on->setAccessibleName(name);
        on->setChecked(item.on);
        line->addWidget(on);
        line->addWidget(
            new SymbolView(std::string(symbolName(item.metric)), 12.5, ColorRole::secondary, row, {18, 18}));
        auto* label = Kit::plainLabel(name, Fonts::sans(TextStyle::body), ColorRole::primary, row);
        label->setFixedWidth(110);
        line->addWidget(label);
        std::vector<QString> styles;
        for (const auto s : MenuBarItemConfig::allStyles)
            styles.push_back(qs(title(s)));
        auto* style = new SegmentedPicker(styles, row);
        style->setObjectName("style");
        style->setAccessibleName(name + QStringLiteral(" style"));
        style->setFixedWidth(220);
        // The enum's value serves as the segment number here, while a click turns the number back
        // through allStyles[id]. The two agree only as long as the enum and allStyles have the
        // same order.
        style->setCurrent(static_cast<int>(item.style));
        style->setEnabled(item.on);
        line->addWidget(style);
        line->addStretch(1);
        auto* up = arrowButton(-1, row, name);
        // The first row can't go up and the last can't go down, which keeps index + offset inside
        // items_ in the swap below. With 3 items, row 0 has its up arrow disabled and row 2 its
        // down arrow, as 2 + 1 < 3 is false.
        up->setEnabled(index > 0);
        line->addWidget(up);
        auto* down = arrowButton(+1, row, name);
        down->setEnabled(index + 1 < count);
        line->addWidget(down);
        itemRows_->layout()->addWidget(row);

        connect(on, &QCheckBox::clicked, this, [this, index, style](bool checked) {
            items_[static_cast<std::size_t>(index)].on = checked;
            style->setEnabled(checked);
            MenuBarItemConfig::save(state_.preferences(), items_);
        });
        connect(style->group(), &QButtonGroup::idClicked, this, [this, index](int id) {
            items_[static_cast<std::size_t>(index)].style =
                MenuBarItemConfig::allStyles[static_cast<std::size_t>(id)];
            MenuBarItemConfig::save(state_.preferences(), items_);
        });
        // One handler serves both arrows; the offset is worked out when it is connected. Up on row
        // 2 has offset −1, so entries 2 and 1 change places, the new order is saved and the rows
        // are made again with fresh indexes.
        for (auto* arrow : {up, down})
            connect(arrow, &QToolButton::clicked, this, [this, index, offset = arrow == up ? -1 : +1] {
                // Later: the row the click came from goes with the rebuild.
                QMetaObject::invokeMethod(
                    this,
                    [this, index, offset] {
                        std::swap(items_[static_cast<std::size_t>(index)],
                                  items_[static_cast<std::size_t>(index + offset)]);
                        MenuBarItemConfig::save(state_.preferences(), items_);
                        rebuildItems();
                    },
                    Qt::QueuedConnection);
            });
    }
}

// Can be called again as the tray state changes. The two branches that show the banner also set
// the button, since its visibility carries over from the last call. The button is shown just for
// appearedLater, where a restart moves Havlorn into the tray.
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
    // Both lists share this one key, so either rebuilds when it changes, whether through its own
    // arrows, the other list's or the reset button.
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
            auto* arrow = arrowButton(offset, row, qs(title(tabs[index])));
            arrow->setEnabled(offset < 0 ? index > 0 : index + 1 < static_cast<int>(tabs.size()));
            // The handler keeps a copy of the tabs as this row shows them, so index fits the list
            // it was made for. The stored string is read at click time, because the key is shared
            // with the other list and move() is given its current text along with the tabs.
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

// The index must not be negative; past the last row the answer is null. The arrow is found by the
// name arrowButton() gave it, and the row by its place among the direct children, which rebuild()
// adds in tab order.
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
    auto* colours = page_->addGroup(QStringLiteral("Chart colours"), SettingsGroup::Look::card);
    // One stop for Tab, on the set in use; the arrows choose another.
    auto* sets = new QButtonGroup(this);
    for (const auto set : ChartTheme::allSets) {
        auto* row = new ThemeRow(set, colours);
        sets->addButton(row);
        connect(row, &QAbstractButton::clicked, this, [this, set] {
            state_.preferences().setString(ChartTheme::storedKey, std::string(ChartTheme::toString(set)));
            markTheme();
        });
        colours->addRow(row);
        themeRows_.push_back(row);
    }
    markTheme();

    auto* look = page_->addGroup(QStringLiteral("Look"), SettingsGroup::Look::card);
    numbers_ = choiceBox(this, QStringLiteral("Numbers"));
    numbers_->setObjectName("numbers");
    // The item data is the text that gets stored. The items must come in the order of
    // FigureDesign, because setCurrentIndex() below takes the enum's value as the row.
    for (const auto& [design, value] :
         {std::pair{FigureDesign::standard, "default"}, std::pair{FigureDesign::rounded, "rounded"},
          std::pair{FigureDesign::monospaced, "monospaced"}})
        numbers_->addItem(Fonts::figureFace(design), QString::fromLatin1(value));
    const auto design = figureDesign(prefs.string(figureDesignKey));
    numbers_->setCurrentIndex(static_cast<int>(design));
    look->addRow(QStringLiteral("Numbers"), numbers_);
    preview_ = Kit::plainLabel(QStringLiteral("42%"), Fonts::figure(30, design), ColorRole::primary);
    preview_->setObjectName("figurePreview");
    look->addRow(preview_);
    connect(numbers_, &QComboBox::activated, this, [this](int) {
        const std::string value = numbers_->currentData().toString().toStdString();
        state_.preferences().setString(figureDesignKey, value);
        preview_->setFont(Fonts::figure(30, figureDesign(value)));
    });
    density_ =
        preferencePicker(prefs, "customize.density", "comfortable",
                         {{"comfortable", "Comfortable"}, {"compact", "Compact"}}, QStringLiteral("Density"));
    density_->setObjectName("density");
    look->addRow(QStringLiteral("Density"), density_);
    charts_ = preferencePicker(prefs, "customize.chartStyle", "line", {{"line", "Line"}, {"bars", "Bars"}},
                               QStringLiteral("Charts"));
    charts_->setObjectName("chartStyle");
    look->addRow(QStringLiteral("Charts"), charts_);

    auto* order = page_->addGroup(QStringLiteral("Tab order"), SettingsGroup::Look::card);
    system_ = new TabOrderList(QStringLiteral("System"), MainTabs::systemTabs, state_);
    system_->setObjectName("systemTabs");
    order->addRow(system_);
    order->addRow(new Divider);
    tools_ = new TabOrderList(QStringLiteral("Havlorn"), MainTabs::toolTabs, state_);
    tools_->setObjectName("toolTabs");
    order->addRow(tools_);
    auto* reset = new QPushButton(QStringLiteral("Reset order"));
    reset->setObjectName("resetOrder");
    // prefs refers to the Preferences object itself, not to a local, so the handler may use it
    // after the constructor has ended. The lists aren't touched here: they hear the key change and
    // rebuild themselves.
    connect(reset, &QPushButton::clicked, this, [&prefs] { prefs.setString("customize.tabOrder", ""); });
    auto* resetRow = new QWidget;
    auto* resetLine = new QHBoxLayout(resetRow);
    resetLine->setContentsMargins(0, 0, 0, 0);
    resetLine->addWidget(reset);
    resetLine->addStretch(1);
    order->addRow(resetRow);
    // The rows move by their arrows, not by dragging.
    order->setFooter(QStringLiteral("Use the arrows to reorder the main window tabs."));
    page_->finish();
}

// Compares the stored name with the set of each row, so the marks follow what was saved, not what
// was clicked. An unset key counts as "default".
void CustomizePane::markTheme() {
    const auto stored = state_.preferences().string(ChartTheme::storedKey).value_or("default");
    for (auto* row : themeRows_)
        row->setMarked(stored == ChartTheme::toString(row->set()));
}

// ---- Units

UnitsPane::UnitsPane(SettingsWindow& window) : SettingsPageView(window) {
    auto& prefs = state_.preferences();
    auto* temperature = page_->addGroup(QStringLiteral("Temperature"), SettingsGroup::Look::card);
    temperature_ = preferencePicker(prefs, temperatureUnitKey, "C", {{"C", "Celsius"}, {"F", "Fahrenheit"}},
                                    QStringLiteral("Temperature"));
    temperature_->setObjectName("temperatureUnits");
    temperature->addRow(QStringLiteral("Show in"), temperature_);
    auto* network = page_->addGroup(QStringLiteral("Network speed"), SettingsGroup::Look::card);
    network_ =
        preferencePicker(prefs, networkUnitKey, "bytes", {{"bytes", "Bytes (MB/s)"}, {"bits", "Bits (Mbps)"}},
                         QStringLiteral("Network speed"));
    network_->setObjectName("networkUnits");
    network->addRow(QStringLiteral("Show in"), network_);
    network->setFooter(QStringLiteral(
        "Bytes match the file manager and download sizes. Bits match what internet providers quote."));
    page_->finish();
}

// ---- Protected

ProtectedPane::ProtectedPane(SettingsWindow& window) : SettingsPageView(window) {
    // Both fields shape the body: the rules fill the switches and rows, and the unreadable state
    // adds the banner. The first rebuild() comes before finish(), so the body is on the page by
    // then; later ones replace it there.
    watch(state_, {StateField::rules, StateField::rulesUnreadable}, this, [this] { rebuild(); });
    rebuild();
    page_->finish();
}

// Builds a complete new body from the current rules, then puts it where the old one was. Nothing
// is updated in place, so the switches and rows show the stored rules also after a change made
// outside this pane.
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
        // The rules list the defaults that are switched off, so the test is reversed: an id
        // missing from disabledDefaults is on. A newly added default therefore starts out
        // protected without a stored entry.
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
        // The kind is part of the name so that two rules with the same pattern but different kinds
        // get buttons that can be told apart.
        remove->setObjectName(QStringLiteral("remove-%1-%2")
                                  .arg(qs(toString(rule.kind)), QString::fromStdString(rule.pattern)));
        // Rows of Remove buttons alike: each says whose rule it removes.
        remove->setAccessibleName(QStringLiteral("Remove ") + QString::fromStdString(rule.pattern));
        // The rule is captured by value: removing it changes the list that the loop's reference
        // points into.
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
    // From the second rebuild on, the new body takes the old one's place in the column and so
    // keeps its position on the page. The first time there is no old body, and the new one is
    // simply appended.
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
    auto* group = new SettingsGroup(QStringLiteral("System readings"), this);
    keep_ = choiceBox(this, QStringLiteral("Keep history for"));
    keep_->setObjectName("keepHistory");
    for (const int days : HistoryPolicy::keepChoices)
        keep_->addItem(days == 365 ? QStringLiteral("1 year") : QStringLiteral("%1 days").arg(days), days);
    // A stored value that is no choice (a hand-edited file) selects none;
    // the monitor keeps a year meanwhile.
    const auto stored = state_.preferences().intValue("history.keepDays");
    // Unset selects 365. A stored value from 1 to 365 is looked up and selects its item, or none
    // when it isn't listed, as findData() then gives −1. Zero, a negative number or 400 goes
    // straight to −1. Nothing is written until the user picks.
    int chosen = keep_->findData(365);
    if (stored) chosen = *stored > 0 && *stored <= 365 ? keep_->findData(int(*stored)) : -1;
    keep_->setCurrentIndex(chosen);
    connect(keep_, &QComboBox::activated, this, [this](int index) {
        state_.preferences().setInt("history.keepDays", keep_->itemData(index).toInt());
    });
    group->addRow(QStringLiteral("Keep history for"), keep_);
    count_ = Kit::captionLabel({});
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
        // The box lives on the heap and deletes itself on closing, since open() returns at once
        // and the answer comes later through the button's signal. Cancel is the one standard
        // button, so Escape closes the box and deletes nothing.
        auto* box =
            new QMessageBox(QMessageBox::Warning, QStringLiteral("Delete readings"),
                            QStringLiteral("Delete every saved system reading?"), QMessageBox::Cancel, this);
        box->setObjectName("deleteReadingsConfirm");
        box->setAttribute(Qt::WA_DeleteOnClose);
        auto* remove = box->addButton(QStringLiteral("Delete readings"), QMessageBox::DestructiveRole);
        connect(remove, &QPushButton::clicked, this, [this] {
            // The empty list replaces the points in memory, and save() follows at once so that the
            // deletion doesn't stay in memory alone. refresh() then shows the new count without
            // waiting for the next tick.
            auto& store = state_.monitor().store();
            store.setPoints({});
            store.save();
            refresh();
        });
        box->open();
    });
    // The tick does two jobs here: it notices that the load has ended, which swaps the loading
    // text for the count, and it keeps the count current afterwards.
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
        // No deleting before the load has ended; the first refresh() after that turns the button
        // on again.
        delete_->setEnabled(false);
        return;
    }
    const auto n = static_cast<std::int64_t>(store.points().size());
    count_->setText(Kit::qs(text::counted(n, "reading") + " saved, one every 5 minutes."));
    delete_->setEnabled(true);
}

HistoryPane::HistoryPane(SettingsWindow& window) : SettingsPageView(window) {
    retention_ = new HistoryRetention(state_, this);
    // The page's own column is not used: the retention controls sit flush
    // above the kill log.
    page_->hide();
    // SettingsPageView's constructor made this layout as a QVBoxLayout, which the static_cast
    // relies on without a check. The hidden page stays in it, after the two widgets inserted
    // below.
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->setSpacing(0);
    column->insertWidget(0, retention_);
    auto* log = new LogSettings(state_, nullptr, this);
    // The table's edges line up with the cards above it and the header.
    const QMargins standard = log->layout()->contentsMargins();
    // The 24 on the left and right is the margin HistoryRetention uses for its own column, so a
    // change there needs one here.
    log->layout()->setContentsMargins(24, standard.top(), 24, standard.bottom() + 8);
    column->insertWidget(1, log, 1);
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
    Kit::hideFromAccessibility(icon);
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
    // Makes the click handler for one link. The target is worked out when the link is clicked, so
    // a local document is looked for at that moment. The closure keeps two bare pointers, which is
    // right for string literals but not for text made at run time.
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
        Kit::tintButtonText(link, ColorRole::accent);
        Kit::setAccessibleRole(link, QAccessible::Link);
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

// Existence is checked for the first place only: the installed path is returned whether or not the
// file is there. With the program in /opt/app, README.md gives /opt/app/README.md if that exists,
// else README.md in installedDocDir().
QString AboutPane::documentPath(const QString& file, const QString& programDir) {
    // Beside the program in a build, else the installed copy.
    const QString beside = QDir(programDir).filePath(file);
    return QFile::exists(beside) ? beside : QDir(installedDocDir()).filePath(file);
}

// A given URL wins; an empty one falls back to the local document, turned into a file URL.
// documentPath() is asked just in that case, so a web link needs no look at the disk.
QUrl AboutPane::linkTarget(const char* url, const char* file) {
    const QUrl target(QString::fromUtf8(url));
    if (!target.isEmpty()) return target;
    return QUrl::fromLocalFile(documentPath(QString::fromUtf8(file), QCoreApplication::applicationDirPath()));
}

// Makes the widget for a pane, still without a parent, so the caller has to give it one or delete
// it. The switch has no default: a compiler that warns about unhandled enum values can then point
// out a new pane without a case. nullptr comes back just for a value that matches no case.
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
    return nullptr; // every pane has its body above
}

} // namespace havlorn
