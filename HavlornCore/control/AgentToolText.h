// The words of the agent-tool watchdogs: runaway disk writers, process
// storms, the process-table fill, wrong-server warnings and unloaded local
// models. Rows, notifications and toasts all read them from here, so a figure
// reads the same wherever it is shown. Grouped figures follow the locale id
// the caller passes (the application's own).
// Thread-safe: pure functions.
#pragma once

#include "HavlornCore/control/DiskWriteWatchdog.h"
#include "HavlornCore/control/StormWatchdog.h"
#include "HavlornCore/devservices/WorktreeMap.h"
#include "HavlornCore/localmodels/LoadedModel.h"
#include "HavlornLogic/foundation/Time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace havlorn::AgentToolText {

// File-style byte count; at or below 0 counts as 0, fractions are dropped.
std::string byteText(double bytes);
// "under a minute", "12 min", "3 h", "2 d", from the rounded minutes.
std::string durationText(double seconds);
// "3.2 GB written in 4 min." and, with a time to full, " Free space drops to
// 0 in about 2 h."
std::string detailText(const DiskWriteAlert& alert, Timestamp now);
// "1,204 children, 310 more a minute. Process table is 83% full."
std::string stormDetailText(const StormAlert& storm, const std::optional<ProcessTableFill>& table,
                            std::string_view localeID);
// The fill in whole percent, as processTableText words it.
std::int64_t tablePercent(std::int64_t total, std::int64_t user, std::int64_t maxProc,
                          std::int64_t maxPerUser);
// "The process table is 90% full" (no full stop).
std::string processTableText(std::int64_t total, std::int64_t user, std::int64_t maxProc,
                             std::int64_t maxPerUser);
std::string wrongServerText(const WrongServerWarning& warning);
// "Unloaded llama3:8b, freed 4.7 GB. It loads again on the next request."
std::string unloadedModelText(const LoadedModel& model);

} // namespace havlorn::AgentToolText
