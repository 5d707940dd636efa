/*
 * Maps each provider to its raw value, display label, default port and unload ability.
 */
#include "HavlornCore/localmodels/LocalModelProvider.h"

namespace havlorn {

std::string toString(LocalModelProvider provider) {
    return provider == LocalModelProvider::ollama ? "ollama" : "lmStudio";
}

// Must stay the inverse of toString: a raw value changed in one needs the same change in the
// other.
std::optional<LocalModelProvider> localModelProviderFromString(std::string_view raw) {
    if (raw == "ollama") return LocalModelProvider::ollama;
    if (raw == "lmStudio") return LocalModelProvider::lmStudio;
    return std::nullopt;
}

std::string label(LocalModelProvider provider) {
    return provider == LocalModelProvider::ollama ? "Ollama" : "LM Studio";
}

// Reads the member defaults of LocalModelPorts, so the port numbers are kept in one place.
std::uint16_t defaultPort(LocalModelProvider provider) { return LocalModelPorts{}.port(provider); }

bool canUnload(LocalModelProvider provider) { return provider == LocalModelProvider::ollama; }

} // namespace havlorn
