// One model a local model server holds in memory, as listed by
// LocalModelClient. `id` ("ollama:llama3:8b") keys the idle tracker's memory
// and the views' rows.
// Thread-safe: plain value.
#pragma once

#include "HavlornCore/localmodels/LocalModelProvider.h"
#include "HavlornLogic/foundation/Time.h"

#include <cstdint>
#include <optional>
#include <string>

namespace havlorn {

struct LoadedModel {
    LocalModelProvider provider = LocalModelProvider::ollama;
    std::string name;                      // as the server reports it
    std::optional<std::uint64_t> sizeBytes; // memory taken, when reported
    std::optional<Timestamp> expiresAt;     // when the server unloads it by itself

    // Provider raw value, ":", the name unchanged.
    std::string id() const { return toString(provider) + ":" + name; }

    bool operator==(const LoadedModel&) const = default;
};

} // namespace havlorn
