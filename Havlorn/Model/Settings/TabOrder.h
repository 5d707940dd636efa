// Moving one tab of the main window's tab strip: the whole order of both
// groups, as "customize.tabOrder" stores it (system tabs first).
// Thread-safe: pure functions.
#pragma once

#include "Havlorn/Model/MainTab.h"

#include <string>
#include <string_view>
#include <vector>

namespace havlorn::TabOrder {

// `tabs` is one group in its shown order; the tab at `index` trades places
// with the one `offset` away. The other group keeps its order under
// `storedOrder`. An index or target outside the list leaves the order as shown.
std::string move(const std::vector<MainTab>& tabs, int index, int offset, std::string_view storedOrder);

} // namespace havlorn::TabOrder
