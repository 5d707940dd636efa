// Short texts the kit's components show: elapsed and age texts of rows, the
// tile's accessibility label, the "more" link and the section header's help.
// Thread-safe: pure functions.
#pragma once

#include "HavlornLogic/foundation/Time.h"

#include <cstdint>
#include <optional>
#include <string>

namespace havlorn {

// Whole seconds from `since` to `now`, a negative span as 0: "45s", "59m",
// "1h 0m", "3d 7h".
std::string elapsedText(Timestamp since, Timestamp now);
// The popover's compact age: "0m" under a minute, "1h 5m", "2d 3h".
std::string ageText(Timestamp since, Timestamp now);

// "title, value unit, side": the space and the second comma stay when unit or side is empty.
std::string tileAccessibleLabel(const std::string& title, const std::string& value, const std::string& unit,
                                const std::string& side);
// "and 3 more in Havlorn"; nothing for a count of 0 or less.
std::optional<std::string> moreLinkText(std::int64_t count);
// "Open Memory in Havlorn".
std::string sectionHeaderHelp(const std::string& title);

} // namespace havlorn
