// The client of the local Docker engine: finds the engine's Unix socket the
// way the Docker command-line tool and the common engines place it, reads the
// API version, lists running containers grouped by compose project, stops
// containers, samples their statistics and reads Docker's disk usage.
// Callers: the application's Docker refresh and stop action, the Docker
// monitor and the disk scanner, always off the main thread (every operation
// blocks for its requests). The client keeps no state between calls: callers
// discover again for every refresh, stop or tick.
// Errors are DockerError: http(status) for a status the operation refuses,
// badResponse for a body that does not decode or a refused argument (an id
// that is not hexadecimal, an API version that is not digits and dots), and
// the transport's errors unchanged.
// Thread-safe: immutable; copies share the transport, which allows concurrent
// requests.
#pragma once

#include "HavlornCore/docker/DockerContainer.h"
#include "HavlornCore/docker/DockerDiskUsage.h"
#include "HavlornCore/docker/DockerStats.h"
#include "HavlornCore/docker/DockerTransport.h"

#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace havlorn {

struct DockerSnapshot {
    std::string apiVersion;
    std::vector<DockerGroup> groups;
    bool operator==(const DockerSnapshot&) const = default;
};

class DockerClient {
  public:
    using Environment = std::map<std::string, std::string>;

    // The grace period a stop asks the engine to give a container (the query t=10).
    static constexpr int stopTimeout = 10;
    // How much longer than stopTimeout a stop request waits for the engine's answer.
    static constexpr double stopAnswerMargin = 5.0;
    // Time-out of the transport made for the disk-usage request.
    static constexpr double diskUsageTimeout = 20.0;

    explicit DockerClient(std::shared_ptr<const DockerTransport> transport);

    const DockerTransport& transport() const { return *transport_; }

    // A copy whose requests all end by `deadline` (each exchange whole, not
    // only each wait) and at once on a stop request on `stop`.
    DockerClient bounded(std::optional<DockerCallLimits::Clock::time_point> deadline,
                         std::stop_token stop) const;

    // The fixed socket paths, in order: ~/.docker/run/docker.sock,
    // /var/run/docker.sock, $XDG_RUNTIME_DIR/docker.sock (rootless engine,
    // when the variable is set), ~/.orbstack/run/docker.sock,
    // ~/.colima/default/docker.sock.
    static std::vector<std::string> fixedSocketPaths(const Environment& environment, const std::string& home);
    // DOCKER_HOST (unix:// only), then the current context's endpoint, then
    // `fixed`; later repetitions dropped. Reads nothing but the two context
    // files under home/.docker; no error leaves it.
    static std::vector<std::string> socketCandidates(const Environment& environment, const std::string& home,
                                                     const std::vector<std::string>& fixed);
    static std::vector<std::string> socketCandidates(const Environment& environment, const std::string& home);

    // The first candidate that is a socket (symbolic links followed), or nullopt.
    static std::optional<std::string> firstSocket(const std::vector<std::string>& candidates);
    // A client over UnixSocketTransport(first socket, timeout), or nullopt.
    // Connects to nothing: a stale socket file passes, and the first request
    // then fails with notRunning.
    static std::optional<DockerClient> discover(const Environment& environment, const std::string& home,
                                                double timeout);
    static std::optional<DockerClient> discover(const std::vector<std::string>& candidates, double timeout);

    // The engine's API version, e.g. "1.41". Only digits and dots pass.
    std::string apiVersion() const;
    // The engine's default list (running and paused, never stopped), in its order.
    std::vector<DockerContainer> containers(const std::string& apiVersion) const;
    // The version and the running containers grouped; nullopt on any failure.
    std::optional<DockerSnapshot> snapshot() const;
    // Groups by compose project, ascending, the group of no project last;
    // containers by name. Text order is code-point order of NFC text.
    static std::vector<DockerGroup> group(const std::vector<DockerContainer>& containers);
    // Asks the engine to stop a container (204 and 304 pass). The request
    // waits stopTimeout + stopAnswerMargin, since the engine answers only when
    // the container has exited.
    void stop(const std::string& id, const std::string& apiVersion) const;

    // One sample of each container, keyed by id; a container that cannot be
    // sampled is missing. Never throws. The requests run in parallel.
    std::map<std::string, DockerStats> stats(const std::vector<std::string>& ids,
                                             const std::string& apiVersion) const;

    DockerDiskUsage diskUsage(const std::string& apiVersion) const;
    // apiVersion() then diskUsage(version); nullopt on any failure.
    std::optional<DockerDiskUsage> diskUsage() const;
    // diskUsage() through the first socket of `candidates`, the version and
    // the report together within `limit` seconds and ended by `stop`, so an
    // engine that trickles its answer costs a disk scan no more than that;
    // nullopt on any failure (the other candidates are not tried).
    static std::optional<DockerDiskUsage> diskUsageWithin(const std::vector<std::string>& candidates,
                                                          double limit, std::stop_token stop);

    // Helpers shared by the operations (exposed for tests).
    static bool isHexIdentifier(std::string_view id);
    static bool isApiVersion(std::string_view version);
    // "/v" + version + rest; throws badResponse when the version is refused.
    static std::string versionedPath(const std::string& apiVersion, std::string_view rest);

  private:
    DockerReply send(std::string_view method, std::string_view path,
                     std::optional<double> waitLimit = std::nullopt) const;

    std::shared_ptr<const DockerTransport> transport_;
    DockerCallLimits limits_;
};

} // namespace havlorn
