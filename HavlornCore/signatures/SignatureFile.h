// SignatureSet: signatures.json in memory. The rule file that says which
// processes are agents, IDEs and terminals (agent roots), which command lines
// are typical left-behind processes (ghosts), which are dev servers of a known
// framework, and which environment variables or paths betray an agent. Data
// only: SignatureEngine compiles and matches it. Decoding is strict and all or
// nothing (a missing required key, a wrong type, an unknown kind or a port
// outside 0...65535 anywhere fails the whole file); unknown keys are ignored;
// arrays keep file order, which is the order rules are tried in.
// Callers: the signature loader (the tool), the application's sampler, tests.
// Thread-safe: plain values.
#pragma once

#include "HavlornLogic/foundation/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

struct SignatureSet {
    struct AgentRoot {
        enum class Kind { agent, ide, terminal };

        std::string id;
        std::string agent;
        Kind kind = Kind::agent;
        std::vector<std::string> exeBasenames;    // compared case-insensitively
        std::vector<std::string> exePathContains; // case-sensitive substrings of the path
        std::vector<std::string> argvPatterns;    // ICU regexes over the joined argv
        bool verified = false;

        bool operator==(const AgentRoot&) const = default;
    };

    struct Ghost {
        std::string id;
        std::string label;
        std::vector<std::string> patterns;
        std::optional<std::vector<std::string>> exePatterns;
        std::optional<bool> requiresGhostAncestor;
        bool verified = false;

        bool operator==(const Ghost&) const = default;
    };

    struct DevServer {
        std::string id;
        std::string framework;
        std::vector<std::string> patterns;
        std::vector<std::uint16_t> ports;

        bool operator==(const DevServer&) const = default;
    };

    struct EnvHint {
        struct ValueContains {
            std::string namePrefix;
            std::string text;

            bool operator==(const ValueContains&) const = default;
        };

        std::string agent;
        std::vector<std::string> variables; // NAME (is set) or NAME=value (exact entry)
        std::vector<std::string> prefixes;  // prefixes of variable names
        std::optional<std::vector<std::string>> requireAll;
        std::optional<ValueContains> anyValueContains;
        bool verified = false;

        bool operator==(const EnvHint&) const = default;
    };

    struct PathHint {
        std::string agent;
        std::vector<std::string> patterns; // over the joined argv and the cwd

        bool operator==(const PathHint&) const = default;
    };

    std::int64_t version = 0;
    std::vector<AgentRoot> agentRoots;
    std::vector<Ghost> ghosts;
    std::vector<DevServer> devServers;
    std::vector<EnvHint> envHints;
    std::vector<PathHint> pathHints;

    // The raw bytes of a signature file. Throws DecodeError (bad JSON, a top
    // level that is not an object, or any field error).
    static SignatureSet fromData(std::string_view bytes);
    // Throws DecodeError.
    static SignatureSet fromJson(const Json& value);
    // The keys in table order; absent optionals are left out, never null.
    Json toJson() const;

    bool operator==(const SignatureSet&) const = default;
};

// "agent", "ide", "terminal" (also the session model's role texts).
std::string_view toString(SignatureSet::AgentRoot::Kind kind);
// nullopt for any other text; case-sensitive ("Agent" is not a kind).
std::optional<SignatureSet::AgentRoot::Kind> agentRootKindFromString(std::string_view text);

Json toJson(const SignatureSet::AgentRoot& root);
Json toJson(const SignatureSet::Ghost& ghost);
Json toJson(const SignatureSet::DevServer& server);
Json toJson(const SignatureSet::EnvHint& hint);
Json toJson(const SignatureSet::PathHint& hint);

} // namespace havlorn
