// The confirmation before a ghost is killed from the keyboard: the heading,
// the process's short label and what killing it frees.
// Thread-safe: pure functions.
#pragma once

#include "HavlornCore/ghosts/Ghost.h"

#include <string>

namespace havlorn {

struct KeyboardGhostSheetModel {
    std::string heading = "Kill this ghost?";
    std::string process;
    std::string effect;
    bool operator==(const KeyboardGhostSheetModel&) const = default;

    static KeyboardGhostSheetModel make(const Ghost& ghost);
};

} // namespace havlorn
