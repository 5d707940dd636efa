// Origin: where a left-behind process tree came from. Exact: the ancestry
// recorded at its birth names an agent or IDE root that has gone (agent name
// and that root's identity). Likely: nothing was recorded, but an environment
// or path hint of the signature file names an agent. Unknown agent: a ghost
// signature matched and no agent can be named. Orphaned dev server: a dev
// server that nothing else explains.
// Made by the ghost classifier; read by the rows, the reaper, the kill log and
// the command-line documents. Thread-safe: plain value.
#pragma once

#include "HavlornCore/process/ProcessIdentity.h"

#include <optional>
#include <string>

namespace havlorn {

class Origin {
  public:
    // In the order of the cases.
    enum class Kind { exact, likely, unknownAgent, orphanedDevServer };

    // The texts of a likely origin's reason.
    static constexpr const char* environmentReason = "environment";
    static constexpr const char* commandLineReason = "command line";

    static Origin exact(std::string agent, ProcessIdentity session);
    static Origin likely(std::string agent, std::string reason);
    static Origin unknownAgent() { return Origin(Kind::unknownAgent); }
    static Origin orphanedDevServer() { return Origin(Kind::orphanedDevServer); }

    Kind kind() const { return kind_; }
    // The session root's identity (exact only; {0, 0} otherwise).
    const ProcessIdentity& session() const { return session_; }
    // "environment" or "command line" (likely only; empty otherwise).
    const std::string& reason() const { return reason_; }

    // exact: the agent name; likely: "likely " + agent; "Unknown agent";
    // "Orphaned dev server (terminal closed)".
    std::string label() const;
    // The agent of exact and likely; absent otherwise.
    std::optional<std::string> agentName() const;
    bool isExact() const { return kind_ == Kind::exact; }

    // Same case and equal payloads (an exact session by pid and start time).
    bool operator==(const Origin&) const = default;

  private:
    explicit Origin(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::string agent_;
    ProcessIdentity session_;
    std::string reason_;
};

} // namespace havlorn
