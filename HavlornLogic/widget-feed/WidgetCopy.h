// The short texts of the widget tiles for one snapshot. The widget program
// calls these for each tile it shows.
// Thread-safe: pure functions (planDetail reads the clock unless given `now`).
#pragma once

#include "HavlornLogic/foundation/Time.h"
#include "HavlornLogic/widget-feed/WidgetSnapshot.h"

#include <cstdint>
#include <string>

namespace havlorn::WidgetCopy {

// The memory-style byte text (ByteCountFormatter).
std::string bytes(std::uint64_t count);

// "All clear", or the ghosts' bytes with up to three ports (", ports 3000, 5173").
std::string ghostsDetail(const WidgetSnapshot& snapshot);
// "None running", or up to three distinct names and " working" / " idle".
std::string agentsDetail(const WidgetSnapshot& snapshot);
// Used of total in whole percent, halves away from zero; 0 without a total.
// A ratio too large for 64 bits gives the largest 64-bit number.
std::int64_t memoryPercent(const WidgetSnapshot& snapshot);
// "<used> of <total>", or the empty text without a total.
std::string memoryDetail(const WidgetSnapshot& snapshot);
// "Turn on in Havlorn Settings" without a plan block, else "empty <clock>",
// "on pace", "resets <clock>" or the empty text. Time zone and locale as in
// PlanForecast::clock; the overload with `now` pins the current time.
std::string planDetail(const WidgetSnapshot& snapshot, const std::string& timeZone,
                       const std::string& locale);
std::string planDetail(const WidgetSnapshot& snapshot, const std::string& timeZone, const std::string& locale,
                       Timestamp now);
// "1 process", "208 processes".
std::string freedDetail(const WidgetSnapshot& snapshot);

} // namespace havlorn::WidgetCopy
