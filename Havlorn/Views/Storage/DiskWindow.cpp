/*
 * Lays the storage workspace out in three columns, sidebar, content and inspector, and decides
 * which page each shows. Nearly all pages are built once and kept in stacked widgets; changes in
 * the storage state lead to route(), which picks the page, and from there to refreshInspector(),
 * which picks what stands beside it. The history page and the item detail are the exceptions,
 * replaced as needed. The window's title and the main window's filter belong to the workspace only
 * while it is shown, so the show and hide events claim them and give them back.
 */
#include "Havlorn/Views/Storage/DiskWindow.h"

#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Model/Storage/StorageTexts.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/Apps/AppInspector.h"
#include "Havlorn/Views/Apps/AppsListView.h"
#include "Havlorn/Views/Apps/OrphansView.h"
#include "Havlorn/Views/Main/MainWindow.h"
#include "Havlorn/Views/Storage/DiskDetailPane.h"
#include "Havlorn/Views/Storage/NotScannedList.h"
#include "Havlorn/Views/Storage/OverviewView.h"
#include "Havlorn/Views/Storage/RecommendationsList.h"
#include "Havlorn/Views/Storage/SelectionBar.h"
#include "Havlorn/Views/Storage/StorageBanners.h"
#include "Havlorn/Views/Storage/StorageHistoryView.h"
#include "Havlorn/Views/Storage/StorageSidebar.h"
#include "Havlorn/Views/Storage/StorageStates.h"
#include "Havlorn/Views/Storage/StorageToolbar.h"
#include "HavlornCore/disk/DiskSize.h"
#include "HavlornLogic/foundation/Text.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace havlorn {

namespace {

using Kit::qs;

// A pane that lays itself out in one column: filling the height while it fits,
// scrolling when the window is shorter than the pane's least height.
QScrollArea* scrolling(QWidget* pane, QWidget* parent) {
    // The area is named after the pane, so the pane needs its object name before it comes here.
    // The area takes the pane over as its child, and sectionView() unwraps it again.
    auto* area = new QScrollArea(parent);
    area->setObjectName(pane->objectName() + QStringLiteral("Scroll"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    pane->setAutoFillBackground(false);
    area->setWidget(pane);
    return area;
}

} // namespace

// Every page exists before the signals are connected and the first route() runs, since that call
// may choose any of them.
DiskWindow::DiskWindow(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName("diskWindow");
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    split_ = new QSplitter(Qt::Horizontal, this);
    split_->setChildrenCollapsible(false);
    root->addWidget(split_);

    sidebar_ = new StorageSidebar(state_, split_);
    sidebar_->setMinimumWidth(210);
    sidebar_->setMaximumWidth(280);
    split_->addWidget(sidebar_);

    auto* column = new QWidget(split_);
    column->setObjectName("storageContent");
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    // The first callback tells the toolbar whether the inspector is wanted, the second flips that
    // wish. The second also touches the inspector, which is built further down, so it may run only
    // once the constructor is through.
    toolbar_ = new StorageToolbar(
        state_, [this] { return showInspector_; },
        [this] {
            showInspector_ = !showInspector_;
            refreshInspector();
        },
        column);
    columnLayout->addWidget(toolbar_);
    // Ctrl+R reaches the scan from anywhere in the workspace, not only the toolbar.
    addAction(toolbar_->scanAction());
    caption_ = Kit::plainLabel({}, Fonts::sans(TextStyle::caption), ColorRole::secondary, column);
    caption_->setObjectName("storageCaption");
    caption_->setContentsMargins(12, 0, 12, 6);
    // A long scan root must not widen the column past the window.
    caption_->setElide(Qt::ElideMiddle);
    columnLayout->addWidget(caption_);

    content_ = new QStackedWidget(column);
    columnLayout->addWidget(content_, 1);
    auto* rulesOff = new StorageMessage("exclamationmark.triangle", QString::fromUtf8(rulesOffTitle),
                                        QString::fromUtf8(rulesOffText), content_);
    rulesOff->setObjectName("rulesOff");
    rulesOff_ = rulesOff;
    auto* empty = new EmptyStorageState(state_, content_);
    // The toolbar's Scan owns Ctrl+R here: two shortcuts on one key would both stay silent.
    for (auto* shortcut : empty->findChildren<QShortcut*>())
        shortcut->setEnabled(false);
    empty->scanButton()->setToolTip(QStringLiteral("Scan (Ctrl+R)"));
    empty_ = empty;
    scanning_ = new ScanningState(state_, content_);
    nothing_ = new NothingLeftState(state_, content_);

    // The banners and the selection bar frame the inner stack, so they stay in place while the
    // sections with scan results change between them.
    results_ = new QWidget(content_);
    auto* resultsColumn = new QVBoxLayout(results_);
    resultsColumn->setContentsMargins(0, 0, 0, 0);
    resultsColumn->setSpacing(0);
    resultsColumn->addWidget(new StorageBanners(state_.disk(), results_));
    sections_ = new QStackedWidget(results_);
    resultsColumn->addWidget(sections_, 1);
    resultsColumn->addWidget(new SelectionBar(state_, results_));
    overview_ = new OverviewView(
        state_,
        [this] {
            // Hides the window around the workspace. When the workspace is itself the top window,
            // nothing is hidden.
            if (QWidget* top = window(); top && top != this) top->hide();
        },
        sections_);
    list_ = new RecommendationsList(state_, RecommendationFilter::all(), sections_);
    // Before the first scan the list starts from an empty result; the handler for changes hands it
    // the real one.
    notScannedList_ = new NotScannedList(
        state_.disk().result().value_or(DiskScanResult{}),
        [this] { Q_EMIT state_.disk().folderAccessRequested(); }, sections_);
    notScanned_ = notScannedList_;
    history_ = new StorageHistoryView(state_, sections_);
    // The list and the history scroll themselves; these two do not.
    overviewScroll_ = scrolling(overview_, sections_);
    notScannedScroll_ = scrolling(notScanned_, sections_);
    for (QWidget* w : {static_cast<QWidget*>(overviewScroll_), static_cast<QWidget*>(list_),
                       static_cast<QWidget*>(notScannedScroll_), history_})
        sections_->addWidget(w);
    // The apps sections answer before the rules: they need no scan.
    apps_ = new QStackedWidget(content_);
    apps_->setObjectName("appsSections");
    appsList_ = new AppsListView(state_, apps_);
    orphans_ = new OrphansView(state_, apps_);
    apps_->addWidget(appsList_);
    apps_->addWidget(orphans_);
    for (QWidget* w : {rulesOff_, empty_, scanning_, nothing_, results_, static_cast<QWidget*>(apps_)})
        content_->addWidget(w);
    split_->addWidget(column);

    inspector_ = new QWidget(split_);
    inspector_->setObjectName("storageInspector");
    inspector_->setMinimumWidth(280);
    inspector_->setMaximumWidth(460);
    auto* inspectorLayout = new QVBoxLayout(inspector_);
    inspectorLayout->setContentsMargins(0, 0, 0, 0);
    inspectorStack_ = new QStackedWidget(inspector_);
    noSelection_ =
        new StorageMessage("sidebar.trailing", QString::fromUtf8(DetailPaneModel::noSelectionTitle),
                           QString::fromUtf8(DetailPaneModel::noSelectionText), inspectorStack_);
    noSelection_->setObjectName("noSelection");
    inspectorStack_->addWidget(noSelection_);
    appInspector_ = new AppInspector(state_, inspectorStack_);
    inspectorStack_->addWidget(appInspector_);
    inspectorLayout->addWidget(inspectorStack_);
    split_->addWidget(inspector_);
    // Only the middle column takes up extra width; the sidebar and the inspector keep theirs when
    // the window grows.
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    split_->setStretchFactor(2, 0);
    split_->setSizes({240, 700, 340});

    connect(&state_.disk(), &DiskState::changed, this, [this](DiskField f) {
        switch (f) {
        case DiskField::section:
        case DiskField::result:
            // The list gets the new result before route() can show it. When the result has gone
            // there is nothing to hand over, and route() leaves the results page anyway.
            if (state_.disk().result()) notScannedList_->setResult(*state_.disk().result());
            route();
            refreshTexts();
            break;
        // Starting or ending a scan changes the page only while there is no result; with one, the
        // old results stay up during a new scan.
        case DiskField::scanning:
            route();
            refreshTexts();
            break;
        case DiskField::progress:
        case DiskField::volume:
            refreshTexts();
            break;
        case DiskField::focusedID:
            refreshInspector();
            break;
        default:
            break;
        }
    });
    connect(&state_, &AppState::changed, this, [this](StateField f) {
        if (f == StateField::homeFreeBytes) refreshTexts();
    });
    // Signals report only later changes, so the state found at construction is applied by hand.
    route();
    refreshTexts();
}

QWidget* DiskWindow::content() const { return content_->currentWidget(); }
// Null unless results are on show. For a section wrapped by scrolling() the answer is the pane
// inside, not the scroll area.
QWidget* DiskWindow::sectionView() const {
    if (content_->currentWidget() != results_) return nullptr;
    QWidget* shown = sections_->currentWidget();
    if (auto* area = qobject_cast<QScrollArea*>(shown)) return area->widget();
    return shown;
}

QScrollArea* DiskWindow::sectionScroll() const {
    return content_->currentWidget() == results_ ? qobject_cast<QScrollArea*>(sections_->currentWidget())
                                                 : nullptr;
}

// The order of the cases matters: the apps sections come first because they need neither rules nor
// a scan, then missing rules, then a missing result, then a result with nothing in it. Only past
// all of these does the section choose among the result pages, with the overview as the fallback.
void DiskWindow::route() {
    const DiskState& disk = state_.disk();
    const StorageSection section = disk.section();
    QWidget* show = nullptr;
    bool inspectable = false;
    if (section == StorageSection::apps() || section == StorageSection::orphans()) {
        show = apps_;
        apps_->setCurrentWidget(section == StorageSection::apps() ? static_cast<QWidget*>(appsList_)
                                                                  : orphans_);
        inspectable = section == StorageSection::apps();
    } else if (!disk.rulesLoaded()) {
        show = rulesOff_;
    } else if (!disk.result()) {
        // An empty item list alone is not enough for this page: a result that still has context is
        // shown as results.
        show = disk.scanning() ? scanning_ : empty_;
    } else if (disk.result()->items.empty() && disk.result()->context.empty()) {
        show = nothing_;
    } else {
        show = results_;
        // onHistory_ still holds the answer of the previous call here. On the first visit the pane
        // from the constructor is used; a new result while it is open keeps it, since onHistory_
        // is true; leaving and coming back replaces it.
        if (section == StorageSection::history()) {
            // Selected again, the pane is made anew: its notes go, both lists are read again.
            if (!onHistory_ && historyUsed_) newHistoryPane();
            historyUsed_ = true;
            sections_->setCurrentWidget(history_);
        } else if (section == StorageSection::of(DiskCategory::notScanned)) {
            sections_->setCurrentWidget(notScannedScroll_);
        } else if (const auto filter = RecommendationFilter::forSection(section)) {
            // The four result sections share one list, so the filter is set before the list is
            // brought to the front.
            list_->setFilter(*filter);
            sections_->setCurrentWidget(list_);
            inspectable = true;
        } else {
            sections_->setCurrentWidget(overviewScroll_);
            inspectable = true;
        }
    }
    content_->setCurrentWidget(show);
    // Written last, because the test for a new history pane needs the old value.
    onHistory_ = show == results_ && section == StorageSection::history();
    // Kept on the widget because refreshInspector() also runs alone, after a new focus or the
    // toolbar's toggle, and needs the section's answer then.
    inspector_->setProperty("sectionHasInspector", inspectable);
    refreshInspector();
}

// The index is read before the removal so that the new pane takes the same place. Removing a page
// does not delete it, and the deletion is deferred in case one of its own handlers is still
// running. The caller brings the new pane to the front.
void DiskWindow::newHistoryPane() {
    const int index = sections_->indexOf(history_);
    sections_->removeWidget(history_);
    history_->hide();
    history_->deleteLater();
    history_ = new StorageHistoryView(state_, sections_);
    sections_->insertWidget(index, history_);
}

// The inspector shows only if the section has one and the user has not switched it off. Its
// content is brought up to date even while hidden, so switching it on again shows the current
// item.
void DiskWindow::refreshInspector() {
    const bool wanted = inspector_->property("sectionHasInspector").toBool() && showInspector_;
    inspector_->setVisible(wanted);
    // A reading of Claude Code's setting lasts while item panes follow one another.
    if (!wanted) claudeDays_.reset();
    if (state_.disk().section() == StorageSection::apps()) {
        claudeDays_.reset();
        inspector_->setMinimumWidth(300);
        inspector_->setMaximumWidth(480);
        inspectorStack_->setCurrentWidget(appInspector_);
        // Done once, the first time the apps inspector is shown, so widths the user drags later
        // are kept. The middle column pays for the change: 700 and 340 become 680 and 360, with
        // the sum unchanged.
        if (wanted && !appsSized_) {
            appsSized_ = true;
            auto sizes = split_->sizes();
            if (sizes.size() == 3) {
                sizes[1] += sizes[2] - 360;
                sizes[2] = 360;
                split_->setSizes(sizes);
            }
        }
        return;
    }
    // The limits are set on each call because the apps inspector, with its range of 300 to 480,
    // uses the same widget.
    inspector_->setMinimumWidth(280);
    inspector_->setMaximumWidth(460);
    const auto item = state_.disk().item(state_.disk().focusedID());
    if (!item || !state_.disk().result()) {
        claudeDays_.reset();
        inspectorStack_->setCurrentWidget(noSelection_);
        // The pointer and the ID are dropped together with the pane, so the next focused item
        // builds a new one and never meets the deleted one.
        if (detail_) {
            detail_->deleteLater();
            detail_ = nullptr;
            detailID_.clear();
        }
        return;
    }
    // The pane is kept while both the item and its figure are the same. If a new scan gives the
    // focused item another figure, a new pane replaces the old one although the ID matches.
    if (detail_ && detailID_ == item->id &&
        detail_->model().figure == DetailPaneModel::of(*item, state_.disk().result()->home).figure) {
        inspectorStack_->setCurrentWidget(detail_);
        return;
    }
    // Deferred, since this call may come from a signal raised inside the old pane. The new pane is
    // given the address of claudeDays_, which lets a reading pass from one pane to the next.
    if (detail_) detail_->deleteLater();
    detail_ = new DiskDetailPane(state_, *item, state_.disk().result()->home, inspectorStack_, &claudeDays_);
    detailID_ = item->id;
    inspectorStack_->addWidget(detail_);
    inspectorStack_->setCurrentWidget(detail_);
}

// The free space noted by the scan wins over the home folder's current figure, which serves until
// a scan has one. With neither, the title is the plain name without volume or size.
std::string DiskWindow::title() const {
    const DiskState& disk = state_.disk();
    std::optional<std::uint64_t> free;
    if (disk.result() && disk.result()->freeBytes)
        free = disk.result()->freeBytes;
    else
        free = state_.homeFreeBytes();
    if (!free) return "Havlorn Storage";
    return text::terminalSafe(disk.volume().name) + ", " + DiskSize::text(*free) + " free";
}

// A running scan is asked about first, so a rescan reports its progress even while an older result
// is on show. Until the first progress arrives, the text names no folder.
std::string DiskWindow::subtitle() const {
    const DiskState& disk = state_.disk();
    if (disk.scanning()) {
        if (!disk.progress()) return "Scanning\u2026";
        return "Scanning " + disk.progress()->root + "\u2026 " + DiskSize::text(disk.progress()->bytesSoFar) +
               " so far";
    }
    if (!disk.result()) return "Read only: sizes and metadata, never file contents";
    const std::string when =
        text::relativeDate(disk.result()->finishedAt, state_.time().now(), state_.localeID());
    return (disk.result()->complete ? "Last scan " : "Partial scan, ") + when + ", read only";
}

void DiskWindow::refreshTexts() {
    caption_->setText(qs(subtitle()));
    // The window's title is shared with the other tabs, so it is written only while this workspace
    // is visible. As a top window of its own it leaves the title alone.
    if (isVisible() && window() != this) window()->setWindowTitle(qs(title()));
}

// Does nothing when the workspace is not inside the main window.
void DiskWindow::setMainFilterHidden(bool hidden) {
    if (auto* main = dynamic_cast<MainWindow*>(window())) main->setFilterHidden(hidden);
}

void DiskWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Title changes are skipped while hidden, so the current one is applied now.
    refreshTexts();
    setMainFilterHidden(true);
}

void DiskWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The window closed (not another tab shown): the next pane reads anew.
    if (!window()->isVisible()) claudeDays_.reset();
    // Runs on a tab change as well as on closing, so the filter returns for whatever is shown
    // next.
    setMainFilterHidden(false);
    // Its title goes with it, else another tab would carry the workspace's name.
    if (auto* main = dynamic_cast<MainWindow*>(window())) main->updateTitle();
}

} // namespace havlorn
