/*
 * Builds the accessible elements of a tree view whose rows are drawn by a delegate. `attach`
 * stores the state pointer on the view and installs a factory; when Qt asks for the view's
 * interface, the factory recognises the view by that property and returns a list element. The list
 * makes row elements on demand, and a row element knows only its position: when queried it walks
 * the expanded rows again to find the model index now at that place, then reads the item or group
 * and the ticks live.
 */
#include "Havlorn/Views/Storage/RecommendationsAccessible.h"

#include "Havlorn/Kit/LeafRowAccessible.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/Storage/DiskRow.h"
#include "Havlorn/Views/Storage/RecommendationsModel.h"
#include "HavlornCore/disk/DiskSize.h"

#include <QAccessibleWidget>
#include <QTreeView>

#include <algorithm>

#include <vector>

namespace havlorn::RecommendationsAccessibility {

namespace {

// The view's state, kept on the view so the factory can find it.
constexpr const char* stateProperty = "havlornRecommendationsState";

// Null for a null tree and for one `attach` never saw, since an absent property converts to a null
// pointer.
AppState* stateOf(const QTreeView* tree) {
    return tree ? static_cast<AppState*>(tree->property(stateProperty).value<void*>()) : nullptr;
}

// The rows as shown, top to bottom: collapsed groups hide their items.
std::vector<QModelIndex> shownRows(const QTreeView* tree) {
    std::vector<QModelIndex> rows;
    const QAbstractItemModel* model = tree->model();
    if (!model) return rows;
    // Pre-order walk: a section, then its rows, with a group's items right after the group if it
    // is expanded. The lambda takes itself as an argument because it cannot call itself by name.
    const auto walk = [&](const auto& self, const QModelIndex& parent) -> void {
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex index = model->index(r, 0, parent);
            rows.push_back(index);
            if (tree->isExpanded(index)) self(self, index);
        }
    };
    walk(walk, {});
    return rows;
}

// A position rather than a stored index keeps the element usable across model resets: the element
// at position 3 describes whatever row is fourth now, and turns invalid when fewer than four rows
// are shown.
class RowAccessible : public LeafRowAccessible {
  public:
    RowAccessible(QTreeView* tree, std::size_t position) : LeafRowAccessible(tree), position_(position) {}

    bool isValid() const override { return index().isValid(); }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name) return {};
        const QModelIndex at = index();
        const AppState* state = stateOf(tree());
        if (!at.isValid() || !state) return {};
        const auto& ticked = state->disk().ticked();
        if (const DiskItem* item = rows()->item(at))
            return QString::fromStdString(item->accessibilityLabel(ticked.contains(item->id)));
        if (const DiskItemGroup* group = rows()->group(at))
            return QString::fromStdString(group->title + ", " + DiskSize::spoken(group->uniqueBytes()) +
                                          (DiskRowDelegate::allTicked(*group, ticked) ? ", selected" : ""));
        return at.data(Qt::AccessibleTextRole).toString();
    }
    QRect rect() const override {
        const QModelIndex at = index();
        if (!at.isValid()) return {};
        const QRect local = tree()->visualRect(at);
        return QRect(tree()->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override {
        const QModelIndex at = index();
        return at.isValid() && rows()->kind(at) == RecommendationsModel::Kind::section
                   ? QAccessible::StaticText
                   : QAccessible::ListItem;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        const QModelIndex at = index();
        const AppState* state = stateOf(tree());
        if (!at.isValid() || !state) return s;
        if (const DiskItem* item = rows()->item(at)) {
            s.selectable = true;
            s.selected = state->disk().ticked().contains(item->id);
        }
        if (tree()->isExpanded(at)) s.expanded = true;
        return s;
    }

    QStringList actionNames() const override {
        const QModelIndex at = index();
        const AppState* state = stateOf(tree());
        if (!at.isValid() || !state) return {};
        const auto& ticked = state->disk().ticked();
        if (const DiskItem* item = rows()->item(at)) {
            if (!item->isActionable()) return {};
            return {QString::fromUtf8(ticked.contains(item->id) ? untickAction : tickAction)};
        }
        if (const DiskItemGroup* group = rows()->group(at)) {
            // One actionable item is enough for the group to offer an action; `allTicked` then
            // decides which of the two names it gets.
            const bool any = std::any_of(group->items.begin(), group->items.end(),
                                         [](const DiskItem& i) { return i.isActionable(); });
            if (!any) return {};
            return {QString::fromUtf8(DiskRowDelegate::allTicked(*group, ticked) ? untickAllAction
                                                                                 : tickAllAction)};
        }
        return {};
    }
    void doAction(const QString& name) override {
        // The check against the current names refuses a stale request: "Tick" sent after the item
        // was ticked does nothing, where a bare toggle would untick it. A name that passes also
        // proves that the index and the state are valid.
        if (!actionNames().contains(name)) return;
        AppState* state = stateOf(tree());
        const QModelIndex at = index();
        if (const DiskItem* item = rows()->item(at))
            state->disk().toggle(*item);
        else if (const DiskItemGroup* group = rows()->group(at))
            state->disk().toggleAll(group->items);
    }

  private:
    QTreeView* tree() const { return static_cast<QTreeView*>(owner()); }
    const RecommendationsModel* rows() const {
        // An unchecked cast: callers first make sure that `index()` is valid, which proves the
        // model's type.
        return static_cast<const RecommendationsModel*>(tree()->model());
    }
    QModelIndex index() const {
        if (!tree() || !dynamic_cast<const RecommendationsModel*>(tree()->model())) return {};
        const auto shown = shownRows(tree());
        return position_ < shown.size() ? shown[position_] : QModelIndex();
    }

    std::size_t position_;
};

// Owns the row elements through the ids Qt gave them. Slots fill lazily, so an id of 0 means that
// no element was made for that position yet.
class ListAccessible : public QAccessibleWidget {
  public:
    explicit ListAccessible(QTreeView* tree) : QAccessibleWidget(tree, QAccessible::List) {}
    ~ListAccessible() override {
        for (const QAccessible::Id id : children_)
            if (id) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return static_cast<int>(shownRows(tree()).size()); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        // The interface declares `child` const, but the cache must grow here. Asking for child 4
        // first resizes the list to 5 slots and leaves 0 to 3 at zero.
        auto& ids = const_cast<std::vector<QAccessible::Id>&>(children_);
        if (ids.size() <= static_cast<std::size_t>(index)) ids.resize(static_cast<std::size_t>(index) + 1, 0);
        QAccessible::Id& id = ids[static_cast<std::size_t>(index)];
        if (!id)
            id = QAccessible::registerAccessibleInterface(
                new RowAccessible(tree(), static_cast<std::size_t>(index)));
        return QAccessible::accessibleInterface(id);
    }
    // Only elements already handed out are searched, so a foreign interface yields -1 and no new
    // element is made.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (std::size_t i = 0; i < children_.size(); ++i)
            if (children_[i] && QAccessible::accessibleInterface(children_[i]) == child)
                return static_cast<int>(i);
        return -1;
    }
    // Screen coordinates become viewport coordinates, as `indexAt` expects; the index found is
    // then turned back into its position among the shown rows, because children are numbered that
    // way.
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = tree()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex at = tree()->indexAt(local);
        if (!at.isValid()) return nullptr;
        const auto shown = shownRows(tree());
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (shown[i] == at) return child(static_cast<int>(i));
        return nullptr;
    }

  private:
    QTreeView* tree() const { return static_cast<QTreeView*>(widget()); }
    std::vector<QAccessible::Id> children_;
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* tree = qobject_cast<QTreeView*>(object);
    // Null lets Qt go on to its other ways of making an interface, so tree views without the
    // property keep their standard one.
    if (tree && stateOf(tree)) return new ListAccessible(tree);
    return nullptr;
}

} // namespace

void attach(QTreeView* tree, AppState& state) {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
    // The property holds a bare pointer and takes no ownership: `state` has to outlive the tree's
    // use of it.
    tree->setProperty(stateProperty, QVariant::fromValue(static_cast<void*>(&state)));
}

} // namespace havlorn::RecommendationsAccessibility
