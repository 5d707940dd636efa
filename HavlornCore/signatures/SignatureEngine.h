// SignatureEngine: the signature file compiled once, answering six questions
// about single processes, each by trying one list of rules in file order and
// stopping at the first match: agentRoot (agent, IDE or terminal),
// ghostSignature, framework (dev server), environmentHint, pathHint, and the
// typical dev ports. Patterns are ICU regular expressions, checked when the
// engine is built (but for the shipped file's, which the tests check),
// compiled case-insensitive on their first search and searched anywhere in
// their text.
// Built by the application's sampler and by the tool's signature loader; the
// match cache, the ancestry recorder, the ghost classifier and the session
// scan ask it (through the cache where they have one).
// Thread-safe: an immutable value; copies share the compiled expressions and
// any number of threads may query at once (each query makes its own matcher;
// a first search compiles its pattern once for all).
#pragma once

#include "HavlornCore/process/ProcessRecord.h"
#include "HavlornCore/signatures/SignatureFile.h"
#include "HavlornLogic/foundation/Json.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

// The answer of agentRoot; stored inside ancestry.json entries.
struct AgentRootMatch {
    std::string id;
    std::string agent;
    SignatureSet::AgentRoot::Kind kind = SignatureSet::AgentRoot::Kind::agent;

    // {"id", "agent", "kind"} in that order.
    Json toJson() const;
    // All three keys required; throws DecodeError (missing, null, unknown kind).
    static AgentRootMatch fromJson(const Json& value);

    bool operator==(const AgentRootMatch&) const = default;
};

// The answer of ghostSignature; never stored.
struct GhostSignatureMatch {
    std::string id;
    std::string label;
    bool requiresGhostAncestor = false;

    bool operator==(const GhostSignatureMatch&) const = default;
};

// A pattern that does not compile; the message names the rule and the pattern.
class SignatureCompileError : public HavlornError {
  public:
    explicit SignatureCompileError(const std::string& message) : HavlornError(ErrorCode::Decoding, message) {}
};

class SignatureEngine {
  public:
    // Checks every pattern; throws SignatureCompileError for the first one
    // that does not compile (agent roots, ghosts, dev servers, path hints, in
    // file order). A bad pattern is never skipped.
    explicit SignatureEngine(SignatureSet set);
    // SignatureSet::fromData, then compile; throws DecodeError or
    // SignatureCompileError. The shipped file's bytes (ShippedSignatures.h)
    // are decoded but not checked again.
    static SignatureEngine fromData(std::string_view bytes);

    const SignatureSet& set() const;

    // argv and environment lists: a record's SharedTextList, a vector, an
    // optional vector or std::nullopt (absent).
    std::optional<AgentRootMatch> agentRoot(std::string_view name, const std::optional<std::string>& path,
                                            const SharedTextList& argv) const;
    std::optional<AgentRootMatch> agentRoot(const ProcessRecord& record) const;

    // Over the record's command text (argv joined, or the name). A pattern
    // whose required text (RequiredText.h) the line lacks is not run.
    std::optional<GhostSignatureMatch> ghostSignature(const ProcessRecord& record) const;
    std::optional<std::string> framework(const ProcessRecord& record) const;
    // Over entries NAME=value; absent or empty gives nullopt.
    std::optional<std::string> environmentHint(const SharedTextList& environment) const;
    std::optional<std::string> pathHint(const SharedTextList& argv,
                                        const std::optional<std::string>& cwd) const;
    // Union of every dev server's ports.
    std::set<std::uint16_t> typicalDevPorts() const;

    // Opaque; defined in the implementation.
    struct Compiled;
    struct Impl;

  private:
    SignatureEngine(SignatureSet set, bool check);

    std::shared_ptr<const Impl> impl_;
};

} // namespace havlorn
