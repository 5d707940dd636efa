// The texts of keep-awake: the title and explanation of each status and the
// reason text of the idle-sleep inhibitor. Used by the interface and by
// KeepAwakeController.
// Thread-safe: pure functions.
#pragma once

#include "HavlornLogic/keep-awake/KeepAwakeRules.h"
#include "HavlornLogic/keep-awake/KeepAwakeStatus.h"

#include <string>
#include <vector>

namespace havlorn::KeepAwakeCopy {

// "A", "A and B", "A, B and C".
std::string list(const std::vector<std::string>& names);
// First occurrences only, in first-seen order.
std::vector<std::string> unique(const std::vector<std::string>& names);
std::string title(const KeepAwakeStatus& status);
std::string detail(const KeepAwakeStatus& status, const KeepAwakeRules& rules);
// "Havlorn: keeping awake while A and B work"; the verb follows the number of
// distinct names shown, not of sessions given.
std::string assertionReason(const std::vector<std::string>& agents);

} // namespace havlorn::KeepAwakeCopy
