// What the tray icon says to a screen reader and in its tooltip: the label
// ("Havlorn, 3 ghosts", "Havlorn, 12 GB of disk leftovers safe to clear",
// "Havlorn") and the value ("Keeping your computer awake" or empty).
// Thread-safe: pure functions.
#pragma once

#include "Havlorn/Shell/TrayIconPainter.h"

#include <string>

namespace havlorn::TrayTexts {

std::string label(const TrayIconInputs& inputs);
std::string value(const TrayIconInputs& inputs);
// The tooltip: the label, then the value on its own line when there is one.
std::string tooltip(const TrayIconInputs& inputs);

} // namespace havlorn::TrayTexts
