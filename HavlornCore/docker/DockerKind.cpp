/*
 * Converts the four kinds to text and back; both functions must use the same strings or a round
 * trip fails.
 */
#include "HavlornCore/docker/DockerKind.h"

namespace havlorn {

std::string toString(DockerKind kind) {
    switch (kind) {
    case DockerKind::images: return "images";
    case DockerKind::buildCache: return "buildCache";
    case DockerKind::containers: return "containers";
    case DockerKind::volumes: return "volumes";
    }
    // Fallback for a value outside the enum.
    return "images";
}

std::optional<DockerKind> dockerKindFromString(std::string_view text) {
    if (text == "images") return DockerKind::images;
    if (text == "buildCache") return DockerKind::buildCache;
    if (text == "containers") return DockerKind::containers;
    if (text == "volumes") return DockerKind::volumes;
    // The match is exact: "Images" gives nullopt.
    return std::nullopt;
}

} // namespace havlorn
