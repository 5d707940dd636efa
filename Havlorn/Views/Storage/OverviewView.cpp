/*
 * Shows the scanned tree one level at a time: a summary header, a bar of crumbs, the treemap and
 * its legend. The drill path, the ticks and the focused item live in DiskState, not here. Clicks
 * and keys change that state, and its changed signal leads back to the refresh method for the
 * field concerned. The constructor therefore connects first and then draws the current state once
 * by hand.
 */
#include "Havlorn/Views/Storage/OverviewView.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/Storage/StorageKit.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Model/Storage/StorageTexts.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/Storage/SummaryHeader.h"
#include "Havlorn/Views/Storage/TreemapView.h"
#include "HavlornCore/disk/DiskSize.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace havlorn {

namespace {

QFont crumbFont(bool last) {
    QFont f = Fonts::sans(TextStyle::callout);
    f.setWeight(last ? QFont::DemiBold : QFont::Normal);
    return f;
}

} // namespace

OverviewView::OverviewView(AppState& state, std::function<void()> close, QWidget* parent)
    : QWidget(parent), state_(state), close_(std::move(close)) {
    setObjectName("storageOverview");
    // The view itself must be able to hold the keyboard focus for Escape and Backspace to reach
    // keyPressEvent(). The back button and the crumbs refuse focus, so clicking them doesn't take
    // it away.
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    header_ = new SummaryHeader(this);
    column->addWidget(header_);

    auto* card = new Card(14, this);
    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(12, 12, 12, 12);
    inside->setSpacing(8);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(6);
    back_ = new QToolButton(card);
    back_->setAutoRaise(true);
    back_->setToolTip(QString::fromUtf8(StoragePaneText::backHelp));
    back_->setAccessibleName(QStringLiteral("Back"));
    back_->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(back_);
    crumbRow_ = new QHBoxLayout;
    crumbRow_->setSpacing(6);
    bar->addLayout(crumbRow_);
    bar->addStretch(1);
    size_ = Kit::plainLabel(QString(), Fonts::sans(TextStyle::callout), ColorRole::secondary, card);
    bar->addWidget(size_);
    bar->addWidget(Kit::plainLabel(QString::fromUtf8(StoragePaneText::openHint),
                                   Fonts::sans(TextStyle::caption), ColorRole::tertiary, card));
    inside->addLayout(bar);
    treemap_ = new TreemapView(card);
    treemap_->setMinimumHeight(treemapMinimumHeight);
    inside->addWidget(treemap_, 1);
    // The legend lists all categories and is built once, whatever the result holds.
    std::vector<DiskCategory> categories(allDiskCategories.begin(), allDiskCategories.end());
    legend_ = new CategoryLegend(categories, card);
    inside->addWidget(legend_);
    column->addWidget(card, 1);

    connect(back_, &QToolButton::clicked, this, [this] { state_.disk().drillUp(); });
    connect(treemap_, &TreemapView::selected, this, [this](const DiskTreeNode& node) { select(node); });
    connect(treemap_, &TreemapView::opened, this,
            [this](const DiskTreeNode& node) { state_.disk().open(node); });
    connect(&state_.disk(), &DiskState::changed, this, [this](DiskField f) {
        switch (f) {
        case DiskField::result:
        case DiskField::growth:
        case DiskField::volume:
            refreshHeader();
            // Growth and volume feed only the header; the treemap takes a new result here, with an
            // empty home when there is none. The level shown is redrawn on the tree and drillPath
            // fields instead.
            if (f == DiskField::result)
                treemap_->setResult(state_.disk().result(),
                                    state_.disk().result() ? state_.disk().result()->home : std::string());
            break;
        case DiskField::tree:
        case DiskField::drillPath:
            refreshLevel();
            break;
        case DiskField::ticked:
        case DiskField::focusedID:
        case DiskField::cleanupView:
            refreshMarks();
            break;
        default:
            break;
        }
    });
    // The back icon and the crumbs' colours are set, not painted, so a new theme redoes them.
    Kit::followAppearance(this, [this] {
        setBackIcon();
        refreshLevel();
    });
    setBackIcon();
    // State that was set before this view existed sends no signal, so every part is filled here
    // once.
    const auto& result = state_.disk().result();
    treemap_->setResult(result, result ? result->home : std::string());
    refreshHeader();
    refreshMarks();
    refreshLevel();
}

// The pixmap is rendered for the colour and pixel ratio of the moment, so it has to be made again
// when the appearance changes.
void OverviewView::setBackIcon() {
    back_->setIcon(QIcon(SymbolIcon::pixmap("chevron.backward", 14, Kit::color(ColorRole::secondary, this),
                                            devicePixelRatioF())));
}

void OverviewView::refreshHeader() {
    const DiskState& disk = state_.disk();
    // The header needs a result to show figures, so without one it is hidden and keeps its old
    // content.
    header_->setVisible(disk.result().has_value());
    if (disk.result()) header_->set(*disk.result(), disk.growth(), disk.volume().space);
}

void OverviewView::refreshMarks() {
    const DiskState& disk = state_.disk();
    treemap_->setTicked(disk.ticked());
    treemap_->setSelectedID(disk.focusedID());
    treemap_->setCleanupView(disk.cleanupView());
}

// Rebuilds the crumbs from the state's breadcrumbs and hands the current node to the treemap. Runs
// for a new tree, a new drill path and a new theme.
void OverviewView::refreshLevel() {
    const DiskState& disk = state_.disk();
    back_->setEnabled(!disk.drillPath().empty());
    // Later, not now: the crumb being clicked may be the one that asked for this.
    const auto drop = [this](QWidget* w) {
        // Leaving the layout at once keeps the old crumbs from taking space beside the new ones
        // until they are deleted.
        crumbRow_->removeWidget(w);
        w->hide();
        w->deleteLater();
    };
    for (QWidget* w : chevrons_)
        drop(w);
    for (QWidget* w : crumbs_)
        drop(w);
    // The dropped widgets will be gone by the next call, so their pointers must not stay in the
    // lists.
    chevrons_.clear();
    crumbs_.clear();
    // These pointers are used only during this call. The crumbs capture an index rather than a
    // node, so a later change of the tree can't leave them pointing at a deleted one.
    const std::vector<const DiskTreeNode*> nodes = disk.breadcrumbs();
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        const bool last = k + 1 == nodes.size();
        // Chevrons stand between crumbs: three nodes give three crumbs and two chevrons, and only
        // the third crumb is drawn as the last.
        if (k > 0) {
            auto* chevron = new SymbolView("chevron.right", 9, ColorRef(ColorRole::tertiary), this);
            Kit::hideFromAccessibility(chevron);
            crumbRow_->addWidget(chevron);
            chevrons_.push_back(chevron);
        }
        // The first crumb carries a fixed text instead of the root node's name.
        const QString name =
            k == 0 ? QString::fromUtf8(StoragePaneText::rootCrumb) : Kit::outside(nodes[k]->name);
        auto* crumb = new QPushButton(name, this);
        crumb->setFlat(true);
        crumb->setFocusPolicy(Qt::NoFocus);
        crumb->setCursor(Qt::PointingHandCursor);
        crumb->setFont(crumbFont(last));
        QPalette pal = crumb->palette();
        pal.setColor(QPalette::ButtonText,
                     Kit::color(last ? ColorRole::primary : ColorRole::secondary, this));
        crumb->setPalette(pal);
        crumb->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 2px; }"));
        // Crumb k keeps the first k names of the path. With a path of a, b, c, crumb 0 empties it
        // (the root), crumb 1 leaves a, and crumb 3 changes nothing. The path is read at the click
        // and may be shorter by then; without std::min, resize() would pad it with empty names.
        connect(crumb, &QPushButton::clicked, this, [this, k] {
            std::vector<std::string> path = state_.disk().drillPath();
            path.resize(std::min(k, path.size()));
            state_.disk().setDrillPath(std::move(path));
        });
        crumbRow_->addWidget(crumb);
        crumbs_.push_back(crumb);
    }
    const DiskTreeNode* node = disk.currentNode();
    // Without a current node, the size and the treemap are hidden, and the treemap keeps the node
    // it had.
    size_->setVisible(node != nullptr);
    size_->setText(node ? Kit::qs(DiskSize::text(node->bytes)) : QString());
    treemap_->setVisible(node != nullptr);
    if (node) treemap_->setNode(*node);
}

// A node without an item ID leaves the focused item as it was.
void OverviewView::select(const DiskTreeNode& node) {
    if (node.itemID) state_.disk().setFocusedID(node.itemID);
}

QWidget* OverviewView::legend() const { return legend_; }

// isHidden() asks whether the label itself was hidden, so the text can be read even while the
// window isn't on screen.
QString OverviewView::sizeText() const { return size_->isHidden() ? QString() : size_->text(); }

// Both keys go up a level and differ when drillUp() returns false. Escape then calls close_, if
// one was given, and is accepted in either case; Backspace is ignored, so the parent widget gets
// it.
void OverviewView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (!state_.disk().drillUp() && close_) close_();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Backspace) {
        if (state_.disk().drillUp())
            event->accept();
        else
            event->ignore();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OverviewView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Takes the focus on each show, so the keys work without a click into the view first.
    setFocus(Qt::OtherFocusReason);
}

} // namespace havlorn
