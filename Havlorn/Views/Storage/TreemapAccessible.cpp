/*
 * Gives the tiles of a treemap, which are plain data and not widgets, their own accessible
 * objects. `install` registers a factory with Qt, which makes a `ViewAccessible` for a
 * `TreemapView`; that object creates a `TileAccessible` the first time a child is asked for and
 * keeps its id. A tile object stores just an index and reads the view's current tiles on each
 * query, so after a new layout it describes whatever tile now has that index.
 */
#include "Havlorn/Views/Storage/TreemapAccessible.h"

#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/LeafRowAccessible.h"
#include "Havlorn/Views/Storage/TreemapView.h"

#include <QAccessibleWidget>

#include <vector>

namespace havlorn::TreemapAccessibility {

namespace {

class TileAccessible : public LeafRowAccessible {
  public:
    TileAccessible(TreemapView* view, std::size_t index) : LeafRowAccessible(view), index_(index) {}

    // The tile list can shrink while this object lives: index 7 is invalid once five tiles are
    // left. `text`, `rect` and `doAction` check this first, as `tiles()[index_]` itself checks
    // nothing.
    bool isValid() const override { return view() && index_ < view()->tiles().size(); }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        const TreemapTile& tile = view()->tiles()[index_];
        if (t == QAccessible::Name) return view()->accessibleLabel(tile);
        if (t == QAccessible::Help || t == QAccessible::Description)
            return tile.node->children.empty() ? QStringLiteral("Selects this tile")
                                               : QStringLiteral("Opens this tile");
        return {};
    }
    QRect rect() const override {
        if (!isValid()) return {};
        const auto& r = view()->tiles()[index_].rect;
        // Fractions are cut off, so x = 10.7 and width 20.9 become 10 and 20. Accessibility
        // clients expect screen coordinates, hence the mapping below.
        const QRect local(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width),
                          static_cast<int>(r.height));
        return QRect(view()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override { return {}; }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && isValid()) view()->press(index_);
    }

  private:
    TreemapView* view() const { return static_cast<TreemapView*>(owner()); }

    std::size_t index_;
};

class ViewAccessible : public QAccessibleWidget {
  public:
    explicit ViewAccessible(TreemapView* view) : QAccessibleWidget(view, QAccessible::Grouping) {}
    // Qt's registry owns the tile objects, not this class. Left registered, they would outlive the
    // object that handed them out. An id of 0 marks a tile that was never asked for.
    ~ViewAccessible() override {
        for (const QAccessible::Id id : children_)
            if (id) QAccessible::deleteAccessibleInterface(id);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return QStringLiteral("Treemap of ") + Kit::outside(view()->node().name);
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return static_cast<int>(view()->tiles().size()); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        // Qt declares `child` const, but the ids are filled in on demand. Asking first for child 4
        // makes five slots and creates only the last.
        auto& ids = const_cast<std::vector<QAccessible::Id>&>(children_);
        if (ids.size() <= static_cast<std::size_t>(index)) ids.resize(static_cast<std::size_t>(index) + 1, 0);
        QAccessible::Id& id = ids[static_cast<std::size_t>(index)];
        // Registering once per index means repeated calls return the same object, which the
        // pointer comparison in `indexOfChild` relies on.
        if (!id)
            id = QAccessible::registerAccessibleInterface(
                new TileAccessible(view(), static_cast<std::size_t>(index)));
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (std::size_t i = 0; i < children_.size(); ++i)
            if (children_[i] && QAccessible::accessibleInterface(children_[i]) == child)
                return static_cast<int>(i);
        return -1;
    }

  private:
    TreemapView* view() const { return static_cast<TreemapView*>(widget()); }
    // Never shrinks, so it can be longer than the current tile list; `child` checks its range
    // against the tiles, not against this.
    std::vector<QAccessible::Id> children_;
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    // Null for any other object lets Qt go on to its other factories.
    if (auto* view = qobject_cast<TreemapView*>(object)) return new ViewAccessible(view);
    return nullptr;
}

} // namespace

void install() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

} // namespace havlorn::TreemapAccessibility
