// Health of dev-server ports, folded from successive PortProbe outcomes: a
// port is responding, hung, plain TCP or not known yet, and a server takes the
// worst of its ports. One silent probe is forgiven; two in a row on a port
// that speaks (or is expected to speak) HTTP mark it hung. Keys carry the
// process start time, so a reused pid starts with no history.
// Owned by the application state; not thread-safe (one owner).
#pragma once

#include "HavlornCore/ports/PortProbe.h"
#include "HavlornCore/process/ProcessIdentity.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace havlorn {

class PortHealthTracker {
public:
    enum class Health { responding, hung, tcpOnly, unknown };

    static constexpr int hungStrikes = 2;

    PortHealthTracker() = default;

    // expectsHTTP is false for processes named in PortProbe::nonHTTPNames().
    void record(PortProbe::Outcome outcome, const ProcessIdentity& identity, std::uint16_t port, bool expectsHTTP);

    Health health(const ProcessIdentity& identity, std::uint16_t port) const;
    // The worst port: hung, then responding, then tcpOnly; unknown when none.
    Health health(const ProcessIdentity& identity, const std::vector<std::uint16_t>& ports) const;

    // Drops everything of processes not in `alive`.
    void forget(const std::unordered_set<ProcessIdentity>& alive);

    // "<pid>@<start>:<port>".
    static std::string portKey(const ProcessIdentity& identity, std::uint16_t port);

private:
    std::map<std::string, int> strikes_;
    std::map<std::string, Health> health_;
    std::set<std::string> spokeHTTP_;
};

std::string toString(PortHealthTracker::Health health);

} // namespace havlorn
