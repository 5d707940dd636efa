// MatchCache: remembers, per process identity, the signature engine's three
// answers about a process (agent root, ghost signature, dev-server framework),
// negative answers included, so a long-lived process is matched once per
// question for its life. A reused pid is another identity and is matched
// afresh; so is a process whose name changed since (an exec keeps the
// identity, and a child seen between fork and exec must not keep its
// parent's answer), and one whose arguments were unknown when matched and
// are known now (a young process is listed before they are read). Owned by the application's sampler and by the ghost scanner; lent
// to the ancestry recorder and the ghost classifier; pruned by its owner.
// Thread-safe: no. Lookups mutate; confine a cache to one thread.
#pragma once

#include "HavlornCore/process/ProcessIdentity.h"
#include "HavlornCore/process/ProcessRecord.h"
#include "HavlornCore/signatures/SignatureEngine.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace havlorn {

class MatchCache {
  public:
    explicit MatchCache(SignatureEngine engine) : engine_(std::move(engine)) {}

    const SignatureEngine& engine() const { return engine_; }

    std::optional<AgentRootMatch> agentRoot(const ProcessRecord& record);
    std::optional<GhostSignatureMatch> ghostSignature(const ProcessRecord& record);
    std::optional<std::string> framework(const ProcessRecord& record);

    // Keeps exactly the entries of the identities in `alive`, in all three tables.
    void prune(const std::unordered_set<ProcessIdentity>& alive);
    // Whether any table holds an entry for the identity.
    bool holds(const ProcessIdentity& identity) const;

  private:
    template <typename T> struct Entry {
        std::string name;           // the record's name when it was matched
        bool withArguments = false; // whether its arguments were known then
        std::optional<T> answer;
    };

    SignatureEngine engine_;
    std::unordered_map<ProcessIdentity, Entry<AgentRootMatch>> roots_;
    std::unordered_map<ProcessIdentity, Entry<GhostSignatureMatch>> ghosts_;
    std::unordered_map<ProcessIdentity, Entry<std::string>> frameworks_;
};

} // namespace havlorn
