/*
 * Builds the two origins that carry an agent name, each filling only its own payload so that the
 * defaulted comparison stays meaningful, and turns an origin into display text.
 */
#include "HavlornCore/ghosts/Origin.h"

namespace havlorn {

Origin Origin::exact(std::string agent, ProcessIdentity session) {
    Origin o(Kind::exact);
    o.agent_ = std::move(agent);
    o.session_ = session;
    return o;
}

Origin Origin::likely(std::string agent, std::string reason) {
    Origin o(Kind::likely);
    o.agent_ = std::move(agent);
    o.reason_ = std::move(reason);
    return o;
}

std::string Origin::label() const {
    switch (kind_) {
    case Kind::exact:
        return agent_;
    case Kind::likely:
        return "likely " + agent_;
    case Kind::unknownAgent:
        return "Unknown agent";
    case Kind::orphanedDevServer:
        return "Orphaned dev server (terminal closed)";
    }
    // Not reached for the four listed kinds; without a default case, a compiler can warn when a
    // new Kind has no label.
    return {};
}

std::optional<std::string> Origin::agentName() const {
    if (kind_ == Kind::exact || kind_ == Kind::likely) return agent_;
    return std::nullopt;
}

} // namespace havlorn
