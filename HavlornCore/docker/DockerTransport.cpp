/*
 * Sends the paths in turn through request(), keeping replies in path order.
 */
#include "HavlornCore/docker/DockerTransport.h"

namespace havlorn {

std::vector<std::optional<DockerReply>> DockerTransport::requestAll(std::string_view method,
                                                                    const std::vector<std::string>& paths,
                                                                    const DockerCallLimits& limits) const {
    std::vector<std::optional<DockerReply>> replies;
    replies.reserve(paths.size());
    for (const auto& path : paths) {
        try {
            replies.emplace_back(request(method, path, limits));
        } catch (const DockerError&) {
            // A failure takes its slot too: DockerClient::stats() matches replies to ids by index,
            // and a gap would shift the later ones.
            replies.emplace_back(std::nullopt);
        }
    }
    return replies;
}

} // namespace havlorn
