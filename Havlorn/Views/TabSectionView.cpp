/*
 * Shows one popover tab at a time under a clickable header. setTab records the tab, retitles the
 * header and has buildTab throw away the old content widget and make the new one, so only the
 * chosen tab's widgets exist. After that, update and drawnRows simply pass through to the current
 * content. The header and a click on the content's empty space both end in the same openMain_
 * callback.
 */
#include "Havlorn/Views/TabSectionView.h"

#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/PopoverKit.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/Agents/AgentTabs.h"
#include "Havlorn/Views/BigFiles/BigFilesDiskTab.h"
#include "Havlorn/Views/BigFiles/BigFilesSection.h"
#include "Havlorn/Views/Docker/DockerPopoverTab.h"
#include "Havlorn/Views/KeepAwake/KeepAwakeViews.h"
#include "Havlorn/Views/Plans/PlanViews.h"
#include "Havlorn/Views/PopoverOps.h"
#include "Havlorn/Views/Storage/FindSpaceRow.h"
#include "Havlorn/Views/TabContents.h"
#include "Havlorn/Views/Vitals/PopoverVitalsTab.h"

#include <QMouseEvent>
#include <QVBoxLayout>

namespace havlorn {

// state and ops are kept as references, so both must outlive this widget. buildTab comes last
// because it adds the content to column_, below the header.
TabSectionView::TabSectionView(AppState& state, PopoverOps& ops, std::function<void()> openMain,
                               std::function<void(std::string)> select, QWidget* parent)
    : QWidget(parent), state_(state), ops_(ops), openMain_(std::move(openMain)), select_(std::move(select)) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(10);
    header_ = new PopSectionHeader(
        Kit::qs(std::string(title(tab_))), [this] { openMain_(); }, this);
    header_->setObjectName("sectionHeader");
    column_->addWidget(header_);
    setToolTip("Open in Havlorn");
    setCursor(Qt::PointingHandCursor);
    buildTab();
}

void TabSectionView::setTab(PopoverTab tab) {
    // Without this check, choosing the shown tab again would destroy its widgets and whatever
    // state they hold, such as a scroll position.
    if (tab == tab_ && content_) return;
    tab_ = tab;
    header_->setTitle(Kit::qs(std::string(title(tab))));
    buildTab();
}

// Deletes the old content at once, so a pointer taken earlier from content() is no longer valid
// after a switch.
void TabSectionView::buildTab() {
    delete content_;
    TabContext context{state_, ops_, select_};
    switch (tab_) {
    case PopoverTab::overview:
        content_ = OverviewVitalsRows::insertInto(new OverviewTabView(context, this), state_);
        break;
    case PopoverTab::leftBehind:
        content_ = new LeftBehindTabView(context, this);
        break;
    case PopoverTab::agents:
        content_ = new AgentsTabView(context, this);
        break;
    case PopoverTab::projects:
        content_ = new ProjectsTabView(context, this);
        break;
    case PopoverTab::disk: {
        auto* body = new PopoverVitalsTab(context, tab_, this);
        // The row goes into the body's own card, while the tools view stands below it. The
        // finished body is then wrapped, so content_ is the wrapper and not the body.
        FindSpaceRow::append(body->card(), state_);
        body->addBelow(new DiskToolsTabView(context, body));
        content_ = new BigFilesDiskTab(body, BigFilesSection::forApp(state_), this);
        break;
    }
    case PopoverTab::memory: {
        auto* body = new PopoverVitalsTab(context, tab_, this);
        body->addBelow(new MemoryToolsTabView(context, body));
        content_ = body;
        break;
    }
    case PopoverTab::cpu:
    case PopoverTab::network:
    case PopoverTab::gpu:
    case PopoverTab::sound:
    case PopoverTab::bluetooth:
        content_ = new PopoverVitalsTab(context, tab_, this);
        break;
    case PopoverTab::docker:
        content_ = new DockerPopoverTab(context, this);
        break;
    case PopoverTab::awake:
        content_ = new KeepAwakeSection(state_, this);
        break;
    case PopoverTab::plans:
        content_ = new PlanPopoverSection(context, this);
        break;
    }
    // The length is passed along with the data because toString gives a view, which need not end
    // in a null. A tab named "disk" gets the object name "diskTab".
    content_->setObjectName(QString::fromUtf8(toString(tab_).data(), qsizetype(toString(tab_).size())) +
                            "Tab");
    column_->addWidget(content_);
}

// buildTab does not call this, so a switch of tab needs an update afterwards to hand over the
// selection. The name also hides QWidget::update() for callers of this class.
void TabSectionView::update(const std::optional<std::string>& selection) { content_->update(selection); }

PopoverController::Rows TabSectionView::drawnRows() const { return content_->drawnRows(); }

// Both the content's geometry and the event position are in this widget's coordinates. Testing
// against the content leaves out the header, which has its own callback, and the gap between the
// two.
void TabSectionView::mouseReleaseEvent(QMouseEvent* event) {
    // A click no inner control took: open the tab in the main window.
    if (event->button() == Qt::LeftButton && content_->geometry().contains(event->position().toPoint()))
        openMain_();
    QWidget::mouseReleaseEvent(event);
}

} // namespace havlorn
