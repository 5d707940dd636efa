// A Docker container as the system shows it, and the containers of one compose
// project. Built by DockerClient from the engine's container list; the Docker
// views key containers by `id` and groups by DockerGroup::id().
// Thread-safe: plain values.
#pragma once

#include "HavlornLogic/foundation/Time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct DockerContainer {
    struct Port {
        std::uint16_t privatePort = 0;
        std::optional<std::uint16_t> publicPort; // absent when only exposed
        std::string type;                        // "tcp", "udp", ...
        bool operator==(const Port&) const = default;
    };

    std::string id;     // the engine's id, 64 hex digits
    std::string name;   // first name without "/" at either end, else id's first 12
    std::string image;
    std::string state;  // "running", ...
    std::string status; // the engine's human-readable line
    Timestamp created;
    std::vector<Port> ports;
    std::optional<std::string> composeProject;
    std::optional<std::string> composeService;

    // Distinct public ports, ascending.
    std::vector<std::uint16_t> publishedPorts() const;

    bool operator==(const DockerContainer&) const = default;
};

struct DockerGroup {
    std::optional<std::string> project; // nullopt gathers containers of no project
    std::vector<DockerContainer> containers;

    // The project, or "(no project)".
    std::string id() const;

    bool operator==(const DockerGroup&) const = default;
};

} // namespace havlorn
