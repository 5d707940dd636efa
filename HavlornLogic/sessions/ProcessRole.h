// ProcessRole: what a process matched among the agent, IDE and terminal
// signatures. Filled by the application's sampler into TrackedProcess and read
// by the session builder (only agents start sessions).
// Thread-safe: plain value.
#pragma once

#include "HavlornLogic/foundation/Json.h"

#include <optional>
#include <string_view>

namespace havlorn {

enum class ProcessRole { agent, ide, terminal };

// The text form ("agent", "ide", "terminal"), also the JSON form.
std::string_view toString(ProcessRole role);
// nullopt for any other text.
std::optional<ProcessRole> processRoleFromString(std::string_view text);

Json toJson(ProcessRole role);
// Throws DecodeError (naming `what`) for a non-string or an unknown text.
ProcessRole processRoleFromJson(const Json& value, std::string_view what = "role");

} // namespace havlorn
