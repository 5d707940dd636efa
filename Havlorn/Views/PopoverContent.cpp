/*
 * Creates the popover's view; with no parent, the caller must delete it.
 */
#include "Havlorn/Views/PopoverContent.h"

#include "Havlorn/Views/PopoverView.h"

namespace havlorn {

QWidget* buildPopoverContent(AppState& state, PopoverOps& ops, QWidget* parent) {
    return new PopoverView(state, ops, parent);
}

} // namespace havlorn
