#include "Havlorn/Views/Storage/TreemapAccessible.h"

#include "Havlorn/Kit/Label.h"
#include "Havlorn/Views/Storage/TreemapView.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include <vector>

namespace havlorn::TreemapAccessibility {

namespace {

class TileAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    TileAccessible(TreemapView* view, std::size_t index) : view_(view), index_(index) {}

    bool isValid() const override { return view_ && index_ < view_->tiles().size(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QVector<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation) const override {
        return {};
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(view_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        const TreemapTile& tile = view_->tiles()[index_];
        if (t == QAccessible::Name) return view_->accessibleLabel(tile);
        if (t == QAccessible::Help || t == QAccessible::Description)
            return tile.node->children.empty() ? QStringLiteral("Selects this tile")
                                               : QStringLiteral("Opens this tile");
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const auto& r = view_->tiles()[index_].rect;
        const QRect local(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width),
                          static_cast<int>(r.height));
        return QRect(view_->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override { return {}; }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && isValid()) view_->press(index_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    QPointer<TreemapView> view_;
    std::size_t index_;
};

class ViewAccessible : public QAccessibleWidget {
  public:
    explicit ViewAccessible(TreemapView* view) : QAccessibleWidget(view, QAccessible::Grouping) {}
    ~ViewAccessible() override {
        for (const QAccessible::Id id : children_)
            if (id) QAccessible::deleteAccessibleInterface(id);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return QStringLiteral("Treemap of ") + Kit::qs(view()->node().name);
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return static_cast<int>(view()->tiles().size()); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        auto& ids = const_cast<std::vector<QAccessible::Id>&>(children_);
        if (ids.size() <= static_cast<std::size_t>(index)) ids.resize(static_cast<std::size_t>(index) + 1, 0);
        QAccessible::Id& id = ids[static_cast<std::size_t>(index)];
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
    std::vector<QAccessible::Id> children_;
};

QAccessibleInterface* factory(const QString&, QObject* object) {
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
