/*
 * Looks up the owner's window and accessible interface on each call, giving a null window once the
 * owner is gone.
 */
#include "Havlorn/Kit/LeafRowAccessible.h"

#include <QWindow>

namespace havlorn {

QWindow* LeafRowAccessible::window() const { return owner_ ? owner_->window()->windowHandle() : nullptr; }

QAccessibleInterface* LeafRowAccessible::parent() const {
    return QAccessible::queryAccessibleInterface(owner_.data());
}

void* LeafRowAccessible::interface_cast(QAccessible::InterfaceType type) {
    // The caller gets a bare void pointer, so the cast must pick the action base itself.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
}

} // namespace havlorn
