/*
 * Fetches a provider's model list over the injected HTTP service and hands the body to the
 * matching LocalModelAPI parser, or posts an unload request. Exceptions from the exchange end here
 * as nullopt or false.
 */
#include "HavlornCore/localmodels/LocalModelClient.h"

#include "HavlornCore/localmodels/LocalModelAPI.h"

namespace havlorn {

LocalModelClient::LocalModelClient(std::shared_ptr<const LocalHTTP> http, LocalModelPorts ports)
    : http_(std::move(http)), ports_(ports) {}

std::optional<std::vector<LoadedModel>> LocalModelClient::loaded(LocalModelProvider provider) const {
    const bool ollama = provider == LocalModelProvider::ollama;
    std::string body;
    try {
        body = http_->get(LocalModelAPI::url(ports_.port(provider),
                                             ollama ? LocalModelAPI::ollamaPS : LocalModelAPI::lmStudioModels));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return ollama ? LocalModelAPI::parseOllama(body) : LocalModelAPI::parseLMStudio(body);
}

bool LocalModelClient::unload(const LoadedModel& model) const {
    if (!canUnload(model.provider)) return false;
    try {
        // The Ollama port is fixed here because canUnload admits no other provider. The reply body
        // is ignored: true means only that the post did not throw.
        http_->post(LocalModelAPI::url(ports_.ollama, LocalModelAPI::ollamaGenerate),
                    LocalModelAPI::ollamaUnloadBody(model.name));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace havlorn
