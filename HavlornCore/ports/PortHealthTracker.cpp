/*
 * Folds probe outcomes into a health per process and port, held in three containers under the same
 * string key. record() is the only writer of new state, the two health() calls read it, and
 * forget() prunes all three together so that no strike or HTTP mark outlives its process.
 */
#include "HavlornCore/ports/PortHealthTracker.h"

#include "HavlornLogic/foundation/Text.h"

namespace havlorn {

std::string PortHealthTracker::portKey(const ProcessIdentity& identity, std::uint16_t port) {
    return identity.description() + ":" + text::formatUInt(port);
}

void PortHealthTracker::record(PortProbe::Outcome outcome, const ProcessIdentity& identity, std::uint16_t port,
                               bool expectsHTTP) {
    const std::string key = portKey(identity, port);
    switch (outcome) {
    case PortProbe::Outcome::http:
        strikes_[key] = 0;
        // This mark stays until forget(): a port that once spoke HTTP is held to it later, even
        // when expectsHTTP is false.
        spokeHTTP_.insert(key);
        health_[key] = Health::responding;
        break;
    case PortProbe::Outcome::tcpOnly:
        strikes_[key] = 0;
        health_[key] = Health::tcpOnly;
        break;
    case PortProbe::Outcome::noReply:
        if (expectsHTTP || spokeHTTP_.count(key)) {
            // A new key starts at 0. The first silence makes it 1 and leaves the health as it was;
            // the second makes it 2, reaches hungStrikes and marks the port hung. An http or
            // tcpOnly outcome in between starts the count again.
            int& count = strikes_[key];
            ++count;
            if (count >= hungStrikes) health_[key] = Health::hung;
        } else {
            health_[key] = Health::tcpOnly;
        }
        break;
    // An unreachable port keeps its last health and its strikes.
    case PortProbe::Outcome::unreachable:
        break;
    }
}

PortHealthTracker::Health PortHealthTracker::health(const ProcessIdentity& identity, std::uint16_t port) const {
    auto it = health_.find(portKey(identity, port));
    return it == health_.end() ? Health::unknown : it->second;
}

PortHealthTracker::Health PortHealthTracker::health(const ProcessIdentity& identity,
                                                    const std::vector<std::uint16_t>& ports) const {
    bool responding = false, tcp = false;
    for (std::uint16_t port : ports) {
        switch (health(identity, port)) {
        // Nothing outranks hung, so the walk can stop here. The other states wait for the end:
        // tcpOnly on one port and responding on another give responding.
        case Health::hung: return Health::hung;
        case Health::responding: responding = true; break;
        case Health::tcpOnly: tcp = true; break;
        case Health::unknown: break;
        }
    }
    if (responding) return Health::responding;
    if (tcp) return Health::tcpOnly;
    return Health::unknown;
}

void PortHealthTracker::forget(const std::unordered_set<ProcessIdentity>& alive) {
    std::set<std::string> keep;
    for (const auto& identity : alive) keep.insert(identity.description());
    // Cuts the key at its first colon, "412@1700:3000" to "412@1700", so it relies on
    // description() containing no colon.
    auto owner = [](const std::string& key) { return key.substr(0, key.find(':')); };
    std::erase_if(strikes_, [&](const auto& entry) { return !keep.count(owner(entry.first)); });
    std::erase_if(health_, [&](const auto& entry) { return !keep.count(owner(entry.first)); });
    std::erase_if(spokeHTTP_, [&](const std::string& key) { return !keep.count(owner(key)); });
}

std::string toString(PortHealthTracker::Health health) {
    switch (health) {
    case PortHealthTracker::Health::responding: return "responding";
    case PortHealthTracker::Health::hung: return "hung";
    case PortHealthTracker::Health::tcpOnly: return "tcpOnly";
    case PortHealthTracker::Health::unknown: return "unknown";
    }
    return "unknown";
}

} // namespace havlorn
