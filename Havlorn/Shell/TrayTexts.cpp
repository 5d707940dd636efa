/*
 * Words the label by rank: ghosts come before the disk figure, and that before the bare name. With
 * 2 ghosts and a figure set, it says only "Havlorn, 2 ghosts"; keep-awake goes in the value
 * instead.
 */
#include "Havlorn/Shell/TrayTexts.h"

namespace havlorn::TrayTexts {

std::string label(const TrayIconInputs& inputs) {
    if (inputs.ghostCount >= 1)
        return "Havlorn, " + std::to_string(inputs.ghostCount) + " ghost" +
               (inputs.ghostCount == 1 ? "" : "s");
    if (inputs.diskFigure) return "Havlorn, " + *inputs.diskFigure + " of disk leftovers safe to clear";
    return "Havlorn";
}

std::string value(const TrayIconInputs& inputs) { return inputs.awake ? "Keeping your computer awake" : ""; }

std::string tooltip(const TrayIconInputs& inputs) {
    const std::string v = value(inputs);
    return v.empty() ? label(inputs) : label(inputs) + "\n" + v;
}

} // namespace havlorn::TrayTexts
