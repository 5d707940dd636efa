// How much disk space Docker holds that could be given back, from the engine's
// "/system/df" report: unused images, build cache not in use, stopped
// containers and volumes, each with bytes held, bytes a removal would free and
// a count. Read by the disk scanner through DockerClient::diskUsage().
// Thread-safe: plain values, pure functions.
#pragma once

#include "HavlornCore/docker/DockerKind.h"

#include <cstdint>
#include <string_view>

namespace havlorn {

struct DockerDiskUsage {
    struct Figure {
        std::uint64_t bytes = 0;
        std::uint64_t reclaimableBytes = 0;
        std::int64_t count = 0;
        bool operator==(const Figure&) const = default;
    };

    Figure unusedImages;
    Figure buildCache;
    Figure stoppedContainers;
    Figure volumes;

    const Figure& figure(DockerKind kind) const;

    // Decodes and reduces a "/system/df" body; throws DockerError::badResponse
    // when it is not JSON, not an object, or a member has the wrong type.
    // Sums saturate at the largest unsigned 64-bit value.
    static DockerDiskUsage parse(std::string_view body);

    bool operator==(const DockerDiskUsage&) const = default;
};

} // namespace havlorn
