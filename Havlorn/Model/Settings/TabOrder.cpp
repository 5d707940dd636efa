#include "Havlorn/Model/Settings/TabOrder.h"

#include <algorithm>
#include <utility>

namespace havlorn::TabOrder {

std::string move(const std::vector<MainTab>& tabs, int index, int offset, std::string_view storedOrder) {
    auto changed = tabs;
    const int target = index + offset;
    const int size = static_cast<int>(changed.size());
    if (index >= 0 && index < size && target >= 0 && target < size)
        std::swap(changed[index], changed[target]);
    // A list counts as the system group only when it holds exactly those tabs
    // in that order, as shown before the move.
    const bool system = std::is_permutation(tabs.begin(), tabs.end(), MainTabs::systemTabs.begin(),
                                            MainTabs::systemTabs.end());
    const auto other = orderedTabs(system ? MainTabs::toolTabs : MainTabs::systemTabs, storedOrder);
    std::vector<MainTab> combined = system ? changed : other;
    const auto& tail = system ? other : changed;
    combined.insert(combined.end(), tail.begin(), tail.end());
    std::string text;
    for (const auto tab : combined) {
        if (!text.empty()) text += ',';
        text += toString(tab);
    }
    return text;
}

} // namespace havlorn::TabOrder
