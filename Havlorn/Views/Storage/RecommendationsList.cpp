/*
 * Keeps a tree view in step with the storage state, in both directions. State changes arrive
 * through the constructor's connections: some rebuild the model, a focus change moves the
 * selection, others only repaint. The user's selection goes the other way through `focusSelected`,
 * which writes the focused id to the state. `following_` separates the two: it is set while code
 * moves the selection, so that such moves are not written back as the user's choice.
 */
#include "Havlorn/Views/Storage/RecommendationsList.h"

#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Model/Storage/CommandPreview.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/Storage/DiskItemMenu.h"
#include "Havlorn/Views/Storage/DiskRow.h"
#include "Havlorn/Views/Storage/RecommendationsAccessible.h"
#include "Havlorn/Views/Storage/RecommendationsModel.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QVBoxLayout>

namespace havlorn {

namespace {

// Space and Copy act on the focused item; a right click opens its menu.
class RecommendationsTree : public QTreeView {
  public:
    RecommendationsTree(AppState& state, QWidget* parent) : QTreeView(parent), state_(state) {}

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Only a bare Space ticks; with a modifier it goes to the tree view's own handling.
        const bool space = event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier;
        const bool copy = event->matches(QKeySequence::Copy);
        if (space || copy) {
            const auto item = state_.disk().item(state_.disk().focusedID());
            // Without a focused item Copy is still swallowed, while Space is ignored so that a
            // parent widget may use it.
            if (!item) {
                if (copy)
                    event->accept();
                else
                    event->ignore();
                return;
            }
            if (space) {
                state_.disk().toggle(*item);
            } else {
                const std::string home =
                    state_.disk().result() ? state_.disk().result()->home : std::string();
                DiskItemMenu::copy(state_, commandPreview(*item, home));
            }
            event->accept();
            return;
        }
        QTreeView::keyPressEvent(event);
    }

    void contextMenuEvent(QContextMenuEvent* event) override {
        const auto* rows = static_cast<RecommendationsModel*>(model());
        const QModelIndex index = indexAt(event->pos());
        // Empty space gives an invalid index, and `item` answers null for it as for sections and
        // groups, so no menu opens there.
        const DiskItem* item = rows->item(index);
        if (!item || !state_.disk().result()) return;
        QMenu menu(this);
        DiskItemMenu::fill(menu, state_, *item, state_.disk().result()->home);
        menu.exec(event->globalPos());
    }

  private:
    AppState& state_;
};

} // namespace

RecommendationsList::RecommendationsList(AppState& state, RecommendationFilter filter, QWidget* parent)
    : QWidget(parent), state_(state), filter_(filter) {
    setObjectName("recommendations");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 0, 8, 0);
    column->setSpacing(0);
    empty_ = Kit::plainLabel({}, Fonts::sans(TextStyle::callout), ColorRole::secondary, this);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->setContentsMargins(0, 24, 0, 24);
    column->addWidget(empty_);
    tree_ = new RecommendationsTree(state_, this);
    tree_->setObjectName("recommendationsTree");
    // Before anything asks for the tree's accessible interface, which Qt then keeps.
    RecommendationsAccessibility::attach(tree_, state_);
    tree_->setAccessibleName(QStringLiteral("Recommendations"));
    tree_->setHeaderHidden(true);
    tree_->setFrameShape(QFrame::NoFrame);
    tree_->setUniformRowHeights(false);
    tree_->setRootIsDecorated(true);
    tree_->setIndentation(14);
    // The delegate draws the selection; the style's own would tint the indent beside it.
    QPalette rows = tree_->palette();
    // Both groups are set because the style takes the inactive colour once the window loses focus.
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        rows.setColor(group, QPalette::Highlight, Qt::transparent);
    tree_->setPalette(rows);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setMouseTracking(true);
    tree_->viewport()->setAttribute(Qt::WA_Hover);
    model_ = new RecommendationsModel(this);
    tree_->setModel(model_);
    tree_->setItemDelegate(new DiskRowDelegate(state_, tree_));
    column->addWidget(tree_, 1);

    // `setModel` gives the view a fresh selection model, so this has to come after it.
    connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { focusSelected(); });
    connect(&state_.disk(), &DiskState::changed, this, [this](DiskField f) {
        switch (f) {
        case DiskField::result:
        case DiskField::search:
            rebuild();
            break;
        case DiskField::focusedID:
            followFocus();
            break;
        // These alter what the delegate paints, not which rows there are, so a repaint is enough
        // and keeps expansion and scroll position.
        case DiskField::ticked:
        case DiskField::growth:
            tree_->viewport()->update();
            break;
        default:
            break;
        }
    });
    connect(&state_, &AppState::changed, this, [this](StateField f) {
        if (f == StateField::settings) rebuild();
    });
    rebuild();
}

void RecommendationsList::setFilter(RecommendationFilter filter) {
    if (filter == filter_) return;
    filter_ = filter;
    rebuild();
}

void RecommendationsList::rebuild() {
    ++rebuilds_;
    const auto& result = state_.disk().result();
    // Resetting the model and expanding rows can disturb the selection; the flag keeps that from
    // changing the focused id in the state.
    following_ = true;
    if (!result) {
        model_->setContent({});
        empty_->hide();
    } else {
        const DiskState& disk = state_.disk();
        const std::string home = result->home;
        model_->setContent(Recommendations::of(
            *result, filter_, disk.search(),
            [&disk, &home](const DiskItem& i) { return disk.matchesSearch(i, home); },
            state_.settings().disk.staleProjectDays));
        const auto& text = model_->content().emptyText;
        empty_->setVisible(text.has_value());
        if (text) empty_->setText(QString::fromStdString(*text));
    }
    // Depth 0 opens the sections and leaves the gathered groups inside them closed, whatever was
    // open before the reset.
    tree_->expandToDepth(0);
    following_ = false;
    followFocus();
}

void RecommendationsList::followFocus() {
    following_ = true;
    const auto& id = state_.disk().focusedID();
    const QModelIndex index = id ? model_->indexOf(*id) : QModelIndex();
    if (index.isValid()) {
        tree_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        // `scrollTo` also expands closed parents, so a focused item inside a collapsed group comes
        // into view.
        tree_->scrollTo(index);
    } else {
        // Either nothing is focused or the focused item is not among the rows. Only the highlight
        // goes; the state keeps its id, so the item is selected again once a rebuild brings it
        // back.
        tree_->selectionModel()->clearSelection();
    }
    following_ = false;
}

void RecommendationsList::focusSelected() {
    if (following_) return;
    const QModelIndexList selected = tree_->selectionModel()->selectedIndexes();
    const DiskItem* item = selected.isEmpty() ? nullptr : model_->item(selected.front());
    // Losing the selection clears the focus too. If the state answers with a change signal,
    // `followFocus` selects the same row again and the flag ends the round trip there.
    state_.disk().setFocusedID(item ? std::optional(item->id) : std::nullopt);
}

} // namespace havlorn
