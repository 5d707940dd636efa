/*
 * Finds a Docker engine's socket, asks the engine over a DockerTransport and turns its JSON into
 * plain values. The static functions collect socket paths in order of preference, and firstSocket
 * picks one. Requests start with apiVersion, because containers and stop build their paths from
 * its answer; snapshot runs that sequence and groups the running containers by Compose project. An
 * unexpected status or body becomes a DockerError, which snapshot turns into nullopt. bounded
 * gives a copy whose deadline and stop token go with each request it sends.
 */
#include "HavlornCore/docker/DockerClient.h"

#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Sha256.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <sys/stat.h>

namespace havlorn {

namespace {

constexpr std::string_view kUnixScheme = "unix://";

std::optional<std::string> unixPath(std::string_view host) {
    if (host.substr(0, kUnixScheme.size()) != kUnixScheme) return std::nullopt;
    return std::string(host.substr(kUnixScheme.size()));
}

// The endpoint of the Docker command-line tool's current context, if any.
std::optional<std::string> contextEndpoint(const std::string& home) {
    try {
        const std::string dockerDir = home + "/.docker";
        auto config = readBoundedFile(dockerDir + "/config.json", configFileLimit, /*followLinks=*/true);
        if (!config) return std::nullopt;
        auto configJson = json::parse(*config);
        if (!configJson) return std::nullopt;
        auto current = json::ObjectReader(*configJson).optional<std::string>("currentContext");
        // The default context has no stored record to look up, so it adds no endpoint and the
        // fixed paths serve it.
        if (!current || *current == "default") return std::nullopt;

        // A context's record lies in a folder named by the SHA-256 of the context's name, in hex,
        // so the name itself never becomes part of the path.
        auto meta = readBoundedFile(dockerDir + "/contexts/meta/" + sha256::hex(*current) + "/meta.json",
                                    configFileLimit, /*followLinks=*/true);
        if (!meta) return std::nullopt;
        auto metaJson = json::parse(*meta);
        if (!metaJson) return std::nullopt;
        json::ObjectReader metaReader(*metaJson);
        std::optional<std::string> dockerHost;
        if (const Json* endpoints = metaReader.raw("Endpoints")) {
            if (!endpoints->is_object()) return std::nullopt;
            // Every entry must decode, as the whole record would.
            for (const auto& [key, endpoint] : endpoints->items()) {
                auto host = json::ObjectReader(endpoint).optional<std::string>("Host");
                if (key == "docker") dockerHost = host;
            }
        }
        // Reached with no host when there are no endpoints, no "docker" entry, or one without a
        // Host.
        if (!dockerHost) return std::nullopt;
        return unixPath(*dockerHost);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Builds one container from an element of the engine's list. A DecodeError thrown here makes
// containers refuse the whole reply.
DockerContainer decodeContainer(const Json& value) {
    json::ObjectReader raw(value);
    DockerContainer c;
    c.id = raw.required<std::string>("Id");
    auto names = raw.optional<std::vector<std::string>>("Names");
    c.image = raw.required<std::string>("Image");
    c.state = raw.required<std::string>("State");
    c.status = raw.required<std::string>("Status");
    c.created = Timestamp::fromSecondsSince1970(raw.required<double>("Created"));
    if (const Json* ports = raw.raw("Ports")) {
        if (!ports->is_array()) throw DecodeError("Ports: expected an array");
        for (const auto& entry : *ports) {
            json::ObjectReader port(entry);
            // PublicPort is optional because a port that is exposed but not published has none on
            // the host.
            c.ports.push_back(DockerContainer::Port{port.required<std::uint16_t>("PrivatePort"),
                                                    port.optional<std::uint16_t>("PublicPort"),
                                                    port.required<std::string>("Type")});
        }
    }
    if (const Json* labels = raw.raw("Labels")) {
        if (!labels->is_object()) throw DecodeError("Labels: expected an object");
        for (const auto& [key, label] : labels->items()) {
            // The conversion comes before the key is checked, so each label's value has to be a
            // string, not just the two Compose ones.
            std::string text = json::as<std::string>(label, "Labels");
            if (key == "com.docker.compose.project") c.composeProject = text;
            if (key == "com.docker.compose.service") c.composeService = text;
        }
    }
    // Without a name the first 12 characters of the id stand in, the short form Docker's own tools
    // print.
    std::string name = names && !names->empty() ? names->front() : c.id.substr(0, 12);
    // The engine puts a slash before names. For "/web-1" first is 1 and the last other character
    // is at 5, so 5 characters remain: "web-1". A name of slashes alone becomes empty.
    const auto first = name.find_first_not_of('/');
    name = first == std::string::npos ? std::string()
                                      : name.substr(first, name.find_last_not_of('/') - first + 1);
    c.name = name;
    return c;
}

} // namespace

DockerClient::DockerClient(std::shared_ptr<const DockerTransport> transport)
    : transport_(std::move(transport)) {}

DockerClient DockerClient::bounded(std::optional<DockerCallLimits::Clock::time_point> deadline,
                                   std::stop_token stop) const {
    // The copy shares the transport but has its own limits, so this client goes on unbounded by
    // them.
    DockerClient copy = *this;
    copy.limits_.deadline = deadline;
    copy.limits_.stop = std::move(stop);
    return copy;
}

DockerReply DockerClient::send(std::string_view method, std::string_view path,
                               std::optional<double> waitLimit) const {
    // waitLimit is set on a local copy and so holds for this one request; the deadline and stop
    // token come from the client.
    DockerCallLimits limits = limits_;
    limits.waitLimit = waitLimit;
    return transport_->request(method, path, limits);
}

std::vector<std::string> DockerClient::fixedSocketPaths(const Environment& environment,
                                                        const std::string& home) {
    // The order is the preference, since firstSocket takes the first match.
    std::vector<std::string> paths{home + "/.docker/run/docker.sock", "/var/run/docker.sock"};
    // An empty variable counts as unset; it would otherwise yield "/docker.sock".
    if (auto it = environment.find("XDG_RUNTIME_DIR"); it != environment.end() && !it->second.empty())
        paths.push_back(it->second + "/docker.sock");
    paths.push_back(home + "/.orbstack/run/docker.sock");
    paths.push_back(home + "/.colima/default/docker.sock");
    return paths;
}

std::vector<std::string> DockerClient::socketCandidates(const Environment& environment,
                                                        const std::string& home,
                                                        const std::vector<std::string>& fixed) {
    // An explicit DOCKER_HOST comes first, then the current context, then the fixed paths. A
    // DOCKER_HOST that is not a unix socket adds nothing, and the others are still listed.
    std::vector<std::string> all;
    if (auto it = environment.find("DOCKER_HOST"); it != environment.end())
        if (auto path = unixPath(it->second)) all.push_back(*path);
    if (auto endpoint = contextEndpoint(home)) all.push_back(*endpoint);
    all.insert(all.end(), fixed.begin(), fixed.end());
    std::vector<std::string> unique;
    // The first occurrence is kept, so a path holds its best rank: a DOCKER_HOST naming
    // /var/run/docker.sock leaves it in front and drops the fixed one.
    for (auto& path : all)
        if (std::find(unique.begin(), unique.end(), path) == unique.end()) unique.push_back(std::move(path));
    return unique;
}

std::vector<std::string> DockerClient::socketCandidates(const Environment& environment,
                                                        const std::string& home) {
    return socketCandidates(environment, home, fixedSocketPaths(environment, home));
}

std::optional<std::string> DockerClient::firstSocket(const std::vector<std::string>& candidates) {
    for (const auto& path : candidates) {
        struct stat info {};
        // stat follows links, so a link to a socket counts. This checks only the kind of file;
        // whether an engine answers shows at the first request.
        if (::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return path;
    }
    return std::nullopt;
}

bool DockerClient::isHexIdentifier(std::string_view id) {
    // all_of is true for an empty range, hence the separate test for an empty id.
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

bool DockerClient::isApiVersion(std::string_view version) {
    // At least one digit is required, which refuses "" and "."; all_of alone would accept both.
    return std::any_of(version.begin(), version.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           std::all_of(version.begin(), version.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

std::string DockerClient::versionedPath(const std::string& apiVersion, std::string_view rest) {
    // The version arrives from the caller, so it is checked again before it enters a path. "1.43"
    // and "/containers/json" give "/v1.43/containers/json".
    if (!isApiVersion(apiVersion)) throw DockerError::badResponse();
    std::string path = "/v" + apiVersion;
    path.append(rest);
    return path;
}

std::string DockerClient::apiVersion() const {
    // This path carries no version prefix, as the version is what it asks for.
    DockerReply reply = send("GET", "/version");
    if (reply.status != 200) throw DockerError::http(reply.status);
    std::string version;
    try {
        auto body = json::parse(reply.body);
        if (!body) throw DockerError::badResponse();
        version = json::ObjectReader(*body).required<std::string>("ApiVersion");
    } catch (const DecodeError&) {
        throw DockerError::badResponse();
    }
    // It goes into every later path: only digits and dots may.
    if (!isApiVersion(version)) throw DockerError::badResponse();
    return version;
}

std::vector<DockerContainer> DockerClient::containers(const std::string& apiVersion) const {
    DockerReply reply = send("GET", versionedPath(apiVersion, "/containers/json"));
    if (reply.status != 200) throw DockerError::http(reply.status);
    auto body = json::parse(reply.body);
    if (!body || !body->is_array()) throw DockerError::badResponse();
    std::vector<DockerContainer> out;
    // One element that fails to decode rejects the reply, so a caller never takes a partial list
    // for the full one.
    try {
        for (const auto& element : *body)
            out.push_back(decodeContainer(element));
    } catch (const DecodeError&) {
        throw DockerError::badResponse();
    }
    return out;
}

std::optional<DockerSnapshot> DockerClient::snapshot() const {
    try {
        std::string version = apiVersion();
        std::vector<DockerContainer> running;
        // Containers in another state, such as paused, are left out. The returned list lives until
        // the loop ends, so its elements can be moved from.
        for (auto& c : containers(version))
            if (c.state == "running") running.push_back(std::move(c));
        return DockerSnapshot{version, group(running)};
    } catch (const DockerError&) {
        // nullopt means that the engine could not be asked or understood; a snapshot without
        // groups means that it answered and nothing was running.
        return std::nullopt;
    }
}

std::vector<DockerGroup> DockerClient::group(const std::vector<DockerContainer>& containers) {
    std::vector<DockerGroup> groups;
    for (const auto& c : containers) {
        // Two empty optionals compare equal, so all containers without a project share one group.
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const DockerGroup& g) { return g.project == c.composeProject; });
        if (it == groups.end()) {
            groups.push_back(DockerGroup{c.composeProject, {}});
            // push_back may move the groups elsewhere and invalidate the iterator, so it is taken
            // anew.
            it = groups.end() - 1;
        }
        it->containers.push_back(c);
    }
    // Stable sorting keeps containers with equal names in the order in which they came.
    for (auto& g : groups)
        std::stable_sort(
            g.containers.begin(), g.containers.end(),
            [](const DockerContainer& a, const DockerContainer& b) { return text::nfcLess(a.name, b.name); });
    std::stable_sort(groups.begin(), groups.end(), [](const DockerGroup& a, const DockerGroup& b) {
        // Named projects go before the group without one. When both are empty this returns false,
        // as a strict ordering must for equal elements.
        if (!a.project || !b.project) return a.project.has_value() && !b.project.has_value();
        return text::nfcLess(*a.project, *b.project);
    });
    return groups;
}

void DockerClient::stop(const std::string& id, const std::string& apiVersion) const {
    // The id becomes part of the path, so anything but hex digits is refused before a request is
    // sent; a "/" or "?" could otherwise change which call is made.
    if (!isHexIdentifier(id)) throw DockerError::badResponse();
    const std::string path =
        versionedPath(apiVersion, "/containers/" + id + "/stop?t=" + text::formatInt(stopTimeout));
    // The engine answers when the container has exited, up to its grace period
    // later: wait that long and a margin, or ordinary slow stops look failed.
    DockerReply reply = send("POST", path, stopTimeout + stopAnswerMargin);
    // 204 means the container was stopped and 304 that it was stopped already; both leave it as
    // the caller wanted.
    if (reply.status != 204 && reply.status != 304) throw DockerError::http(reply.status);
}

} // namespace havlorn
