/*
 * Builds the server listing from the dev-server list and converts it to JSON and back. The
 * function ls makes one item per server, masks its command line and takes the repository fields
 * from one info record. What is not known about a server stays an empty optional and loses its key
 * in toJson, so a reader can tell unknown from zero or empty.
 */
#include "HavlornCore/cli-output/CLIOutputLs.h"

#include "HavlornLogic/foundation/SecretMasker.h"

namespace havlorn::CLIOutput {

// Ports, name, memoryBytes and ownedByCurrentUser are written unconditionally, and fromJson
// requires just these four. A server with no ports still gets an empty array.
Json Server::toJson() const {
    Json out = Json::object();
    if (pid) out["pid"] = *pid;
    out["ports"] = ports;
    out["name"] = name;
    if (command) out["command"] = *command;
    if (framework) out["framework"] = *framework;
    if (repo) out["repo"] = *repo;
    if (branch) out["branch"] = *branch;
    if (worktree) out["worktree"] = *worktree;
    if (cwd) out["cwd"] = *cwd;
    if (uptimeSeconds) out["uptimeSeconds"] = *uptimeSeconds;
    out["memoryBytes"] = memoryBytes;
    out["ownedByCurrentUser"] = ownedByCurrentUser;
    // The key differs from the member name because protected is a reserved word in C++; fromJson
    // has to use the same key.
    if (protectedLabel) out["protected"] = *protectedLabel;
    return out;
}

Server Server::fromJson(const Json& value) {
    const json::ObjectReader r(value);
    Server s;
    s.pid = r.optional<std::int32_t>("pid");
    s.ports = r.required<std::vector<std::int64_t>>("ports");
    s.name = r.required<std::string>("name");
    s.command = r.optional<std::string>("command");
    s.framework = r.optional<std::string>("framework");
    s.repo = r.optional<std::string>("repo");
    s.branch = r.optional<std::string>("branch");
    s.worktree = r.optional<std::string>("worktree");
    s.cwd = r.optional<std::string>("cwd");
    s.uptimeSeconds = r.optional<std::int64_t>("uptimeSeconds");
    s.memoryBytes = r.required<std::uint64_t>("memoryBytes");
    s.ownedByCurrentUser = r.required<bool>("ownedByCurrentUser");
    s.protectedLabel = r.optional<std::string>("protected");
    return s;
}

Json Ls::toJson() const {
    Json out = Json::object();
    out["schema"] = schema;
    Json items = Json::array();
    for (const auto& s : servers)
        items.push_back(s.toJson());
    out["servers"] = std::move(items);
    return out;
}

Ls Ls::fromJson(const Json& value) {
    const json::ObjectReader r(value);
    // Runs before the servers are touched, so a refused schema ends decoding first. The value
    // itself is not copied into the result.
    requireSchema(r);
    Ls out;
    // A missing key and a value that is not an array are told apart in the message. An empty array
    // is accepted.
    const Json* items = r.raw("servers");
    if (!items) throw DecodeError("servers: missing");
    if (!items->is_array()) throw DecodeError("servers: not an array");
    for (const auto& item : *items)
        out.servers.push_back(Server::fromJson(item));
    return out;
}

// The caller passes the time in, so all uptimes in one document refer to the same moment. A server
// started 90.7 seconds before now gets 90.
Ls ls(const std::vector<DevServer>& list, Timestamp now) {
    Ls out;
    out.servers.reserve(list.size());
    for (const auto& d : list) {
        Server s;
        s.pid = d.pid;
        s.ports.assign(d.ports.begin(), d.ports.end());
        s.name = d.name;
        // The command is one string here, not a list of arguments, so the masker's command-line
        // form is used. Without a command line the key is left out.
        if (d.commandLine) s.command = SecretMasker::maskCommandLine(*d.commandLine);
        s.framework = d.framework;
        // Repo, branch and worktree come from the same record, so without it all three stay unset.
        if (d.repo && d.repo->info()) {
            const RepoInfo& info = *d.repo->info();
            s.repo = info.repoName;
            s.branch = info.headLabel();
            s.worktree = info.worktreeName;
        }
        s.cwd = d.cwd;
        // Whole seconds toward zero, unclamped.
        if (d.startDate)
            s.uptimeSeconds = (now.microsSince1970() - d.startDate->microsSince1970()) / 1'000'000;
        s.memoryBytes = d.footprint;
        s.ownedByCurrentUser = d.ownedByCurrentUser;
        if (d.protection) s.protectedLabel = d.protection->label();
        out.servers.push_back(std::move(s));
    }
    return out;
}

} // namespace havlorn::CLIOutput
