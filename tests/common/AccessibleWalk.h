// What a screen reader reads of a widget tree, walked through the
// QAccessible interfaces as the AT-SPI bridge walks them: every node's role,
// name, states and actions, depth first. A node that reports itself
// invisible is passed over with all it holds, as a screen reader passes it.
// `readAloud` and its kin start at a widget and read it too; `readBelow` and
// its kin start at an interface and read only what lies under it.
// Not thread-safe: the test's main thread.
#pragma once

#include <QAccessible>
#include <QLabel>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <ostream>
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

inline ReadNode readNodeOf(QAccessibleInterface* node) {
    return {node,          node->role(),    node->text(QAccessible::Name),
            node->state(), actionsOf(node), node->childCount()};
}

inline void readInto(std::vector<ReadNode>& out, QAccessibleInterface* node) {
    if (!node || !node->isValid() || node->state().invisible) return;
    const ReadNode read = readNodeOf(node);
    out.push_back(read);
    for (int i = 0; i < read.children; ++i)
        readInto(out, node->child(i));
}

inline std::vector<ReadNode> readAloud(QWidget* root) {
    std::vector<ReadNode> out;
    readInto(out, QAccessible::queryAccessibleInterface(root));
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
    return doAction(nodeNamed(root, name).node, action);
}

inline QAccessibleInterface* accessibleOf(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

// Every node under `root` (not `root` itself) that is read.
inline std::vector<ReadNode> readBelow(QAccessibleInterface* root) {
    std::vector<ReadNode> out;
    if (root)
        for (int i = 0; i < root->childCount(); ++i)
            readInto(out, root->child(i));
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

// Of the read nodes under `root`, those of `role` called `name`.
inline int nodesCalled(QAccessibleInterface* root, QAccessible::Role role, const QString& name) {
    int n = 0;
    for (const auto& read : readBelow(root))
        n += read.role == role && read.name == name ? 1 : 0;
    return n;
}

// The first read node under `root` called `name`; nullptr when none is.
inline QAccessibleInterface* findNamed(QAccessibleInterface* root, const QString& name) {
    for (const auto& read : readBelow(root))
        if (read.name == name) return read.node;
    return nullptr;
}

// The names of the labels that name `node` (its buddies, shown or not).
inline QStringList labelsOf(QAccessibleInterface* node) {
    QStringList names;
    if (node)
        for (const auto& [label, relation] : node->relations(QAccessible::Label))
            names << label->text(QAccessible::Name);
    return names;
}

// All of a node's text (a spin box's spoken value); empty without a text interface.
inline QString fullText(QAccessibleInterface* node) {
    auto* text = node ? node->textInterface() : nullptr;
    return text ? text->text(0, text->characterCount()) : QString();
}

// A picker or stepper as Orca announces it on focus: its label (the labels
// naming it, else its own name) and its value (a combo box's current item, a
// spin box's text).
struct ReadControl {
    QAccessible::Role role;
    QString label;
    QString value;
    bool operator==(const ReadControl&) const = default;
};

inline void PrintTo(const ReadControl& c, std::ostream* os) {
    *os << (c.role == QAccessible::ComboBox ? "combo box " : "spin box ") << '"' << c.label.toStdString()
        << "\": \"" << c.value.toStdString() << '"';
}

inline std::vector<ReadControl> readControls(QAccessibleInterface* root) {
    std::vector<ReadControl> out;
    for (const auto& read : readBelow(root)) {
        if (read.role != QAccessible::ComboBox && read.role != QAccessible::SpinBox) continue;
        const QStringList labels = labelsOf(read.node);
        const bool combo = read.role == QAccessible::ComboBox;
        out.push_back({read.role, labels.isEmpty() ? read.name : labels.join(' '),
                       combo ? read.node->text(QAccessible::Value) : fullText(read.node)});
    }
    return out;
}

} // namespace havlorn::test
