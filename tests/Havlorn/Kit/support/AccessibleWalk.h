// Reads a widget's accessible tree as a screen reader walks it: interface by
// interface through QAccessible, depth first, passing over the nodes that
// report invisible (and what lies under them).
// Not thread-safe: GUI thread.
#pragma once

#include <QAccessible>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

namespace havlorn::test {

struct ReadNode {
    QAccessibleInterface* node;
    QAccessible::Role role;
    QString name;
};

inline QAccessibleInterface* accessibleOf(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

// Every node under `root` (not `root` itself) that is read.
inline std::vector<ReadNode> readBelow(QAccessibleInterface* root) {
    std::vector<ReadNode> out;
    const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* parent) {
        for (int i = 0; i < parent->childCount(); ++i) {
            QAccessibleInterface* child = parent->child(i);
            if (!child || child->state().invisible) continue;
            out.push_back({child, child->role(), child->text(QAccessible::Name)});
            walk(child);
        }
    };
    if (root) walk(root);
    return out;
}

// The names of the read nodes under `node`, in order.
inline QStringList namesBelow(QAccessibleInterface* node) {
    QStringList names;
    for (const auto& read : readBelow(node))
        names << read.name;
    return names;
}

// Of the read nodes under `root`, those whose name holds `text`.
inline int nodesSaying(QAccessibleInterface* root, const QString& text) {
    int n = 0;
    for (const auto& read : readBelow(root))
        n += read.name.contains(text) ? 1 : 0;
    return n;
}

// The first read node under `root` called `name`; nullptr when none is.
inline QAccessibleInterface* findNamed(QAccessibleInterface* root, const QString& name) {
    for (const auto& read : readBelow(root))
        if (read.name == name) return read.node;
    return nullptr;
}

inline QStringList actionsOf(QAccessibleInterface* node) {
    auto* actions = node ? node->actionInterface() : nullptr;
    return actions ? actions->actionNames() : QStringList();
}

inline bool doAction(QAccessibleInterface* node, const QString& name) {
    auto* actions = node ? node->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(name)) return false;
    actions->doAction(name);
    return true;
}

} // namespace havlorn::test
