// A page showing every kit component with sample values, and every symbol of
// the SymbolTable: what the screenshot tool renders as kit-components in both
// themes, so the components are looked at as a user sees them.
// Thread-safety: GUI thread.
#pragma once

class QWidget;

namespace havlorn {

QWidget* buildKitGallery(QWidget* parent = nullptr);
// The standard and kit controls side by side, each row once enabled and once
// disabled; kit-focus renders it with every control in turn keyboard-focused.
QWidget* buildControlsGallery(QWidget* parent = nullptr);

} // namespace havlorn
