// What a screen reader reads of a widget tree, walked through the
// QAccessible interfaces as the AT-SPI bridge walks them: every node's role,
// name, states and actions, depth first. A node that reports itself
// invisible is passed over with all it holds, as a screen reader passes it.
// Not thread-safe: the test's main thread.
#pragma once

#include <QAccessible>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <vector>

namespace havlorn::test {

struct ReadNode {
    QAccessibleInterface* node = nullptr;
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QAccessible::State state;
    QStringList actions;
    int children = 0;
};

inline std::vector<ReadNode> readAloud(QWidget* root) {
    std::vector<ReadNode> out;
    const auto walk = [&](const auto& self, QAccessibleInterface* node) -> void {
        if (!node || !node->isValid() || node->state().invisible) return;
        ReadNode read{node,          node->role(), node->text(QAccessible::Name),
                      node->state(), {},           node->childCount()};
        if (QAccessibleActionInterface* actions = node->actionInterface())
            read.actions = actions->actionNames();
        out.push_back(read);
        for (int i = 0; i < read.children; ++i)
            self(self, node->child(i));
    };
    walk(walk, QAccessible::queryAccessibleInterface(root));
    return out;
}

// The names read under `root`, in order, leaving out nodes without one.
inline QStringList namesRead(QWidget* root) {
    QStringList names;
    for (const ReadNode& n : readAloud(root))
        if (!n.name.isEmpty()) names << n.name;
    return names;
}

// The first node read under `root` whose name is `name`; null when none is.
inline ReadNode nodeNamed(QWidget* root, const QString& name) {
    for (const ReadNode& n : readAloud(root))
        if (n.name == name) return n;
    return {};
}

// Whether a screen reader meets `widget` (or anything it holds) under `root`.
inline bool isRead(QWidget* root, const QWidget* widget) {
    for (const ReadNode& n : readAloud(root))
        if (auto* w = qobject_cast<QWidget*>(n.node->object()); w && (w == widget || widget->isAncestorOf(w)))
            return true;
    return false;
}

// Whether a screen reader meets, under `root`, a widget that `pick` chooses.
inline bool readsAny(QWidget* root, const std::function<bool(const QWidget*)>& pick) {
    for (const ReadNode& n : readAloud(root))
        if (auto* w = qobject_cast<QWidget*>(n.node->object()); w && pick(w)) return true;
    return false;
}

// A label that shows a picture (an icon, a symbol) rather than a text.
inline bool isPicture(const QWidget* widget) {
    const auto* label = qobject_cast<const QLabel*>(widget);
    return label && !label->pixmap().isNull();
}

// Runs `action` on the node read as `name`, as a screen reader would; false
// when no such node offers it.
inline bool act(QWidget* root, const QString& name, const QString& action) {
    const ReadNode n = nodeNamed(root, name);
    if (!n.node || !n.actions.contains(action)) return false;
    n.node->actionInterface()->doAction(action);
    return true;
}

} // namespace havlorn::test
