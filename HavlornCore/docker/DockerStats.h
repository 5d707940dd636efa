// One resource sample of one container from the engine's one-shot statistics:
// CPU percent (100 = one CPU busy), memory without inactive file cache and its
// limit, network and block I/O byte counters since the container started.
// DockerClient::stats() samples many containers at once; the Docker monitor
// derives rates from two samples.
// Thread-safe: plain value, pure parser.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace havlorn {

struct DockerStats {
    double cpuPercent = 0;
    std::uint64_t memory = 0;
    std::uint64_t memoryLimit = 0;
    std::uint64_t netIn = 0;
    std::uint64_t netOut = 0;
    std::uint64_t diskRead = 0;
    std::uint64_t diskWrite = 0;

    // nullopt only when the body is not a JSON object; missing or odd members
    // count as 0. Counts that do not fit an unsigned 64-bit field are clamped
    // (negative or not finite to 0, too large to the maximum).
    static std::optional<DockerStats> parse(std::string_view body);

    bool operator==(const DockerStats&) const = default;
};

} // namespace havlorn
