/*
 * Derives a container's public port list and a group's text key from their plain fields.
 */
#include "HavlornCore/docker/DockerContainer.h"

#include <algorithm>

namespace havlorn {

std::vector<std::uint16_t> DockerContainer::publishedPorts() const {
    std::vector<std::uint16_t> out;
    for (const auto& port : ports)
        if (port.publicPort) out.push_back(*port.publicPort);
    std::sort(out.begin(), out.end());
    // unique removes adjacent repeats only, hence the sort first.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::string DockerGroup::id() const { return project.value_or("(no project)"); }

} // namespace havlorn
