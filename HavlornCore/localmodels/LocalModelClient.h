// Asks the local model servers which models they hold in memory and asks
// Ollama to unload one. Every failure is a plain value: nullopt from loaded()
// (no usable answer; an empty list means the server answered and holds none)
// and false from unload(). The application state holds one, built on
// CurlLocalHTTP, and calls it from its own worker; nothing here retries or logs.
// Thread-safe: immutable; the HTTP service allows concurrent exchanges.
#pragma once

#include "HavlornCore/localmodels/LoadedModel.h"
#include "HavlornCore/localmodels/LocalHTTP.h"

#include <memory>
#include <optional>
#include <vector>

namespace havlorn {

class LocalModelClient {
public:
    explicit LocalModelClient(std::shared_ptr<const LocalHTTP> http, LocalModelPorts ports = {});

    std::optional<std::vector<LoadedModel>> loaded(LocalModelProvider provider) const;
    // False at once, with nothing sent, for a provider that cannot unload.
    bool unload(const LoadedModel& model) const;

    const LocalModelPorts& ports() const { return ports_; }

private:
    std::shared_ptr<const LocalHTTP> http_;
    LocalModelPorts ports_;
};

} // namespace havlorn
