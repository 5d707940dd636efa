// What can be done with one storage item outside the cleanup: show it in
// the file manager, copy its path or command, protect its folder. The list's
// rows and the inspector's "More" menu share it.
// Thread-safety: GUI thread.
#pragma once

#include "HavlornCore/disk/DiskItem.h"

#include <string>

class QMenu;
class QWidget;

namespace havlorn {

class AppState;

namespace DiskItemMenu {

inline constexpr const char* showText = "Show in File Manager";
inline constexpr const char* copyPathText = "Copy Path";
inline constexpr const char* copyCommandText = "Copy Command";
inline constexpr const char* protectText = "Protect";

// Filled for the item as it is now (whether its path exists is asked here).
void fill(QMenu& menu, AppState& state, const DiskItem& item, const std::string& home);
// Through the shell's clipboard, so tests record it.
void copy(AppState& state, const std::string& text);
// Protects the item's folder in its "~" form and says whether it lasts.
void protect(AppState& state, const DiskItem& item);

} // namespace DiskItemMenu

} // namespace havlorn
