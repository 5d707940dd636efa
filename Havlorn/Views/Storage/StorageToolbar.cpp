/*
 * Runs the storage workspace's toolbar. One set of controls serves both the disk sections and the
 * apps and orphans sections; refresh decides which are visible, whether they are enabled and what
 * they say. Presses call into DiskState, AppsState or AppState, and the change signals of those
 * objects lead back to refresh, so the controls follow the state and do not keep their own. Two
 * callbacks from the host tell whether the inspector is shown and toggle it. fitLabels runs on
 * each resize and at the end of refresh to choose between labelled and symbol-only buttons.
 */
#include "Havlorn/Views/Storage/StorageToolbar.h"

#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Model/Apps/AppsTexts.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/AppsState.h"

#include <QActionGroup>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

namespace havlorn {

namespace {

// The colour and pixel ratio are fixed in the pixmap at the moment of the call, so the icon does
// not follow the widget later and has to be made again.
QIcon symbol(const char* name, const QWidget* widget) {
    return QIcon(
        SymbolIcon::pixmap(name, 16, Kit::color(ColorRole::primary, widget), widget->devicePixelRatioF()));
}

} // namespace

// Both callbacks must be set, as they are called without a test. inspectorShown already runs
// during construction, through the refresh at the end, so it must work before the host has its
// pointer to the toolbar.
StorageToolbar::StorageToolbar(AppState& state, std::function<bool()> inspectorShown,
                               std::function<void()> toggleInspector, QWidget* parent)
    : QToolBar(parent), state_(state), inspectorShown_(std::move(inspectorShown)) {
    setObjectName("storageToolbar");
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(16, 16));
    // The search field is the last item: keep it off the window's edge.
    setContentsMargins(0, 0, 8, 0);

    scan_ = addAction(symbol("arrow.clockwise", this), QStringLiteral("Scan"));
    scan_->setObjectName("scan");
    // Scoped to the workspace: each host's workspace has its own, and no other Ctrl+R lives inside it.
    scan_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The meaning is chosen from the state at the press, not from the label. The apps test comes
    // first, so Refresh in an apps or orphans section reloads the list and leaves a running disk
    // scan alone.
    connect(scan_, &QAction::triggered, this, [this] {
        if (showsApps())
            state_.apps().reload();
        else if (state_.disk().scanning())
            state_.disk().stopScan();
        else
            state_.scanDisk();
    });

    // The expanding spacer takes the free width and pushes what follows to the far end of the bar.
    auto* spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(spacer);

    // The exclusive group unticks one view when the other is ticked; refresh relies on this and
    // ticks only the current one.
    viewGroup_ = new QActionGroup(this);
    viewGroup_->setExclusive(true);
    category_ = addAction(QStringLiteral("Category"));
    cleanup_ = addAction(QStringLiteral("Cleanup"));
    for (QAction* a : {category_, cleanup_}) {
        a->setCheckable(true);
        a->setToolTip(QStringLiteral("Cleanup view dims everything that isn't recommended"));
        viewGroup_->addAction(a);
    }
    // triggered comes from the user's choice and not from setChecked, so refresh can move the tick
    // without writing to the state.
    connect(category_, &QAction::triggered, this, [this] { state_.disk().setCleanupView(false); });
    connect(cleanup_, &QAction::triggered, this, [this] { state_.disk().setCleanupView(true); });
    viewSeparator_ = addSeparator();

    options_ = new QToolButton(this);
    options_->setObjectName("scanOptions");
    options_->setText(QStringLiteral("Scan Options"));
    options_->setIcon(symbol("slider.horizontal.3", this));
    options_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    options_->setToolTip(QStringLiteral("What to scan"));
    // The button has no action of its own: a press opens the menu at once.
    options_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(options_);
    include_ = menu->addAction(QStringLiteral("Include Documents, Desktop and Downloads"));
    include_->setCheckable(true);
    // Qt has already flipped the tick when triggered arrives, so it is first put back to the
    // setting, while the argument still holds what was asked. With the setting off, a click gives
    // true: the tick goes back to off and access is requested. It turns on when the settings
    // change and refresh reads them.
    connect(include_, &QAction::triggered, this, [this](bool on) {
        // The toggle shows the setting: turning it on only asks.
        include_->setChecked(state_.settings().disk.includeProtectedFolders);
        if (on)
            Q_EMIT state_.disk().folderAccessRequested();
        else
            state_.excludeProtectedFolders();
    });
    options_->setMenu(menu);
    // A widget in a QToolBar is shown and hidden through the action addWidget returns, not through
    // its own setVisible, so the action is kept beside the widget.
    optionsAction_ = addWidget(options_);

    selectSafe_ = addAction(symbol("checkmark.circle", this), QStringLiteral("Select Safe"));
    selectSafe_->setToolTip(QStringLiteral("Ticks Safe items only. Agent chats are never ticked for you."));
    connect(selectSafe_, &QAction::triggered, this, [this] { state_.disk().tickRecommended(); });

    cleanUp_ = Kit::prominentButton(QStringLiteral("Clean Up\u2026"), ColorRole::accent, this);
    cleanUp_->setObjectName("cleanUp");
    cleanUp_->setToolTip(QStringLiteral("Review what will run and move to the Trash"));
    connect(cleanUp_, &QPushButton::clicked, this, [this] { state_.reviewCleanup(); });
    cleanUpAction_ = addWidget(cleanUp_);

    uninstall_ = Kit::prominentButton(QStringLiteral("Uninstall\u2026"), ColorRole::accent, this);
    uninstall_->setObjectName("uninstall");
    uninstall_->setToolTip(QStringLiteral("See every file that will move to the Trash first"));
    // The count is taken when pressed: two or more ticks plan the ticked apps.
    connect(uninstall_, &QPushButton::clicked, this,
            [this] { state_.apps().planUninstall(state_.apps().tickedApps().size() >= 2); });
    uninstallAction_ = addWidget(uninstall_);
    moveOrphans_ = Kit::prominentButton(QStringLiteral("Move to Trash\u2026"), ColorRole::accent, this);
    moveOrphans_->setObjectName("moveOrphans");
    moveOrphans_->setToolTip(QStringLiteral("See every file that will move to the Trash first"));
    connect(moveOrphans_, &QPushButton::clicked, this, [this] { state_.apps().planOrphanRemoval(); });
    moveOrphansAction_ = addWidget(moveOrphans_);

    inspector_ = addAction(symbol("sidebar.trailing", this), QStringLiteral("Inspector"));
    inspector_->setObjectName("inspector");
    // The tooltip depends on whether the inspector is shown, so the bar is refreshed after the
    // toggle, not before it.
    connect(inspector_, &QAction::triggered, this, [this, toggleInspector = std::move(toggleInspector)] {
        toggleInspector();
        refresh();
    });

    search_ = new QLineEdit(this);
    search_->setObjectName("storageSearch");
    search_->setPlaceholderText(QStringLiteral("Name or path"));
    // Qt reads a placeholder as a description only.
    search_->setAccessibleName(search_->placeholderText());
    search_->setClearButtonEnabled(true);
    search_->setMinimumWidth(searchMinimumWidth);
    search_->setMaximumWidth(220);
    // textChanged also follows setText, so a search written into the field by refresh comes back
    // here with the text the state already holds. The comparison in refresh then finds both equal
    // and the round ends.
    connect(search_, &QLineEdit::textChanged, this,
            [this](const QString& text) { state_.disk().setSearch(text.toStdString()); });
    addWidget(search_);

    // Progress is not among the listed fields, so the steps of a running scan do not make the
    // icons and go through the items again each time.
    connect(&state_.disk(), &DiskState::changed, this, [this](DiskField f) {
        switch (f) {
        case DiskField::section:
        case DiskField::scanning:
        case DiskField::result:
        case DiskField::ticked:
        case DiskField::planning:
        case DiskField::cleanupView:
        case DiskField::search:
            refresh();
            break;
        default:
            break;
        }
    });
    connect(&state_, &AppState::changed, this, [this](StateField f) {
        if (f == StateField::settings) refresh();
    });
    // A change that arrives while a disk section is shown is skipped; switching to apps or orphans
    // raises a section change, and that refresh reads the current values.
    connect(&state_.apps(), &AppsState::changed, this, [this](AppsField f) {
        switch (f) {
        case AppsField::loading:
        case AppsField::selectedPath:
        case AppsField::listing:
        case AppsField::tickedApps:
        case AppsField::loadingReport:
        case AppsField::tickedOrphans:
            if (showsApps()) refresh();
            break;
        default:
            break;
        }
    });
    // The symbols are tinted pixmaps: a new theme makes them again (refresh does the scan's).
    Kit::followAppearance(this, [this] {
        options_->setIcon(symbol("slider.horizontal.3", this));
        selectSafe_->setIcon(symbol("checkmark.circle", this));
        inspector_->setIcon(symbol("sidebar.trailing", this));
        refresh();
    });
    // Comes last, because refresh uses the actions and widgets made above.
    refresh();
}

void StorageToolbar::resizeEvent(QResizeEvent* event) {
    QToolBar::resizeEvent(event);
    fitLabels();
}

void StorageToolbar::fitLabels() {
    // Labels beside the symbols while everything fits; the symbols alone (the
    // labels stay their accessible names, the tooltips say what they do) before
    // the search field would be squeezed or pushed off the bar.
    const auto apply = [this](Qt::ToolButtonStyle style) {
        // The bar passes its style on to the buttons it made for its actions, the View pair
        // included, so that pair is set back to words afterwards. The options button was added as
        // a widget and does not follow the bar, so it is set by hand.
        setToolButtonStyle(style);
        options_->setToolButtonStyle(style);
        // The View segment has no symbols: its words are all it has.
        for (QAction* a : {category_, cleanup_})
            if (auto* button = qobject_cast<QToolButton*>(widgetForAction(a)))
                button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    };
    // The labels go on before measuring, because the hint of a symbol-only bar would not tell
    // whether they fit. If the labelled bar needs 900 px, a width of 800 gives symbols alone, and
    // widening to 950 brings the labels back.
    apply(Qt::ToolButtonTextBesideIcon);
    if (layout()->sizeHint().width() > width()) apply(Qt::ToolButtonIconOnly);
}

// Orphans count as apps here: both sections hide the disk controls and turn Scan into Refresh.
bool StorageToolbar::showsApps() const {
    const auto kind = state_.disk().section().kind;
    return kind == StorageSection::Kind::apps || kind == StorageSection::Kind::orphans;
}

// Copies state to controls and can be called again at any time. The apps half returns early, so
// what both halves need, such as the search text and the final fitLabels, stands in each of them;
// a change to one usually belongs in the other.
void StorageToolbar::refresh() {
    const DiskState& disk = state_.disk();
    const StorageSection section = disk.section();
    const auto& result = disk.result();

    const bool apps = showsApps();
    for (QAction* a : {optionsAction_, selectSafe_, cleanUpAction_})
        a->setVisible(!apps);
    // Each of these buttons belongs to a single section, so they are never visible together.
    uninstallAction_->setVisible(section == StorageSection::apps());
    moveOrphansAction_->setVisible(section == StorageSection::orphans());
    if (apps) {
        const AppsState& model = state_.apps();
        scan_->setText(QStringLiteral("Refresh"));
        scan_->setIcon(symbol("arrow.clockwise", this));
        scan_->setToolTip(QStringLiteral("List the apps again (Ctrl+R)"));
        // Set on each refresh, because the disk half takes the shortcut away while a scan runs.
        scan_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
        scan_->setEnabled(!model.loading());
        // There may be no selected app; uninstallEnabled then gets a null pointer along with the
        // number of ticks and whether a report is loading.
        const auto selected = model.app(model.selectedPath());
        const std::size_t ticked = model.tickedApps().size();
        uninstall_->setText(Kit::qs(AppsTexts::uninstallTitle(ticked)));
        uninstall_->setEnabled(
            AppsTexts::uninstallEnabled(selected ? &*selected : nullptr, ticked, model.loadingReport()));
        moveOrphans_->setEnabled(!model.tickedOrphans().empty());
        category_->setVisible(false);
        cleanup_->setVisible(false);
        viewSeparator_->setVisible(false);
        // Within this half only the apps section offers the inspector; orphans hides it.
        inspector_->setVisible(section == StorageSection::apps());
        inspector_->setToolTip(inspectorShown_() ? QStringLiteral("Hide the inspector")
                                                 : QStringLiteral("Show the inspector"));
        const QString search = QString::fromStdString(disk.search());
        // Written only when it differs: setText moves the cursor to the end, which would disturb
        // someone typing in the middle of the text.
        if (search_->text() != search) search_->setText(search);
        fitLabels();
        return;
    }
    if (disk.scanning()) {
        scan_->setText(QStringLiteral("Stop"));
        scan_->setIcon(symbol("stop.fill", this));
        scan_->setToolTip(QStringLiteral("Stop the scan and keep what was found"));
        // Without a shortcut during the scan, pressing Ctrl+R a second time does not stop the scan
        // the first press started.
        scan_->setShortcut({});
        scan_->setEnabled(true);
    } else {
        scan_->setText(result ? QStringLiteral("Scan Again") : QStringLiteral("Scan"));
        scan_->setIcon(symbol("arrow.clockwise", this));
        scan_->setToolTip(QStringLiteral("Measure leftovers again (Ctrl+R)"));
        scan_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
        // Starting a scan needs the rules loaded; Stop, in the branch above, stays enabled without
        // regard to them.
        scan_->setEnabled(disk.rulesLoaded());
    }

    // Both conditions are needed: the view choice is hidden before there is a result and in the
    // other sections, yet its tick below still follows the state.
    const bool viewPicker = section == StorageSection::overview() && result.has_value();
    category_->setVisible(viewPicker);
    cleanup_->setVisible(viewPicker);
    viewSeparator_->setVisible(viewPicker);
    (disk.cleanupView() ? cleanup_ : category_)->setChecked(true);

    include_->setChecked(state_.settings().disk.includeProtectedFolders);

    // One item that may be ticked in advance is enough, so the search ends at the first. No
    // result, or one without such items, leaves Select Safe disabled.
    bool anyPreTickable = false;
    if (result)
        for (const DiskItem& item : result->items)
            if (item.isPreTickable()) {
                anyPreTickable = true;
                break;
            }
    selectSafe_->setEnabled(anyPreTickable);
    // Needs at least one tick, and is off while a plan is being made, so a second press cannot ask
    // for another meanwhile.
    cleanUp_->setEnabled(!disk.ticked().empty() && !disk.planning());

    // The history and not-scanned sections go without an inspector button; the other disk sections
    // show it.
    const bool noInspector =
        section == StorageSection::history() || section == StorageSection::of(DiskCategory::notScanned);
    inspector_->setVisible(!noInspector);
    inspector_->setToolTip(inspectorShown_() ? QStringLiteral("Hide the inspector")
                                             : QStringLiteral("Show the inspector"));

    const QString search = QString::fromStdString(disk.search());
    if (search_->text() != search) search_->setText(search);
    // Comes last, since the texts and visibility set above decide how much width the labels need.
    fitLabels();
}

} // namespace havlorn
