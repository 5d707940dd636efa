// The Linux default of the Docker client: the engine's Unix socket, found
// among the candidates, spoken to over a plain Unix-domain stream socket.
#include "HavlornCore/docker/DockerClient.h"
#include "HavlornCore/docker/linux/UnixSocketTransport.h"

namespace havlorn {

std::optional<DockerClient> DockerClient::discover(const std::vector<std::string>& candidates,
                                                   double timeout) {
    auto path = firstSocket(candidates);
    if (!path) return std::nullopt;
    return DockerClient(std::make_shared<UnixSocketTransport>(*path, timeout));
}

std::optional<DockerClient> DockerClient::discover(const Environment& environment, const std::string& home,
                                                   double timeout) {
    return discover(socketCandidates(environment, home), timeout);
}

} // namespace havlorn
