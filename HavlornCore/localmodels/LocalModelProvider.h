// The local model servers the application watches: Ollama and LM Studio on
// 127.0.0.1. The raw value is the JSON form and the first half of a model's id.
// Thread-safe: plain value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace havlorn {

enum class LocalModelProvider { ollama, lmStudio };

inline constexpr std::array<LocalModelProvider, 2> allLocalModelProviders{LocalModelProvider::ollama,
                                                                          LocalModelProvider::lmStudio};

std::string toString(LocalModelProvider provider); // "ollama", "lmStudio"
// Exactly the two raw values, letter case included; else nullopt.
std::optional<LocalModelProvider> localModelProviderFromString(std::string_view raw);
std::string label(LocalModelProvider provider);    // "Ollama", "LM Studio"
std::uint16_t defaultPort(LocalModelProvider provider); // 11434, 1234
bool canUnload(LocalModelProvider provider);       // only Ollama

// The port each provider is reached on; the defaults are the servers' own.
struct LocalModelPorts {
    std::uint16_t ollama = 11434;
    std::uint16_t lmStudio = 1234;
    std::uint16_t port(LocalModelProvider provider) const {
        return provider == LocalModelProvider::ollama ? ollama : lmStudio;
    }
    bool operator==(const LocalModelPorts&) const = default;
};

} // namespace havlorn
