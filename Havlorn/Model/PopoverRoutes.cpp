#include "Havlorn/Model/PopoverRoutes.h"

#include <algorithm>

namespace havlorn::PopoverRoutes {

std::string mainTab(std::string_view name) {
    if (name == "awake" || name == "plans") return "agents";
    if (std::find(mainTabs.begin(), mainTabs.end(), name) != mainTabs.end()) return std::string(name);
    return "overview";
}

} // namespace havlorn::PopoverRoutes
