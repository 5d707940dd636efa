// Turns the line the user typed at the idle `stop` confirmation into a
// decision, and refuses to go on when there is no terminal to ask.
// Thread-safe: pure function.
#pragma once

#include <optional>
#include <string>

namespace havlorn::StopConfirm {

enum class Decision { proceed, declined, needsTTY };

// needsTTY without a terminal; proceed for "y" or "yes" (trimmed, any case);
// declined for anything else, an absent answer included.
Decision decide(bool isTTY, const std::optional<std::string>& answer);

} // namespace havlorn::StopConfirm
