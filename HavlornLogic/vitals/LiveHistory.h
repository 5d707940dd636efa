// Three short series kept by the application state's refresh: the bytes
// held by ghosts, the dev-server count and the agent-session count of each of
// the newest 120 refreshes, for the small live charts.
// Thread-safe: plain value.
#pragma once

#include <cstddef>
#include <vector>

namespace havlorn {

struct LiveHistory {
    static constexpr std::size_t limit = 120;

    std::vector<double> ghostBytes;
    std::vector<double> servers;
    std::vector<double> sessions;

    // Appends one value, keeping the newest `limit`.
    static void append(std::vector<double>& series, double value);

    bool operator==(const LiveHistory&) const = default;
};

} // namespace havlorn
