// The fixed paths, the URL builder and the reply parsers of the local model
// servers: Ollama's running models ("/api/ps"), its unload request
// ("/api/generate" with keep_alive 0) and LM Studio's model list
// ("/api/v0/models"). Used by LocalModelClient; the parsers are pure.
// Thread-safe: pure functions.
#pragma once

#include "HavlornCore/localmodels/LoadedModel.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn::LocalModelAPI {

inline constexpr std::string_view ollamaPS = "/api/ps";
inline constexpr std::string_view ollamaGenerate = "/api/generate";
inline constexpr std::string_view lmStudioModels = "/api/v0/models";

// "http://127.0.0.1:" + port + path.
std::string url(std::uint16_t port, std::string_view path);
std::string url(LocalModelProvider provider, std::string_view path); // at the provider's default port

// nullopt when the reply has the wrong shape; an empty list when it holds no model.
std::optional<std::vector<LoadedModel>> parseOllama(std::string_view body);
std::optional<std::vector<LoadedModel>> parseLMStudio(std::string_view body);

// {"keep_alive":0,"model":"<name>"}
std::string ollamaUnloadBody(const std::string& name);

// Ollama's "expires_at": RFC 3339, a fraction cut to milliseconds.
std::optional<Timestamp> parseOllamaExpiry(std::string_view text);

} // namespace havlorn::LocalModelAPI
