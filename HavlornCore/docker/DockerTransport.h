// The one operation between the Docker client and the engine: send a request
// with an empty body, get the status and the (de-chunked) body back. The
// client, its statistics and its disk usage talk to the engine only through
// this, so they can be exercised against a fake. The system implementation is
// UnixSocketTransport (docker/linux/).
// Thread-safe: implementations hold no per-call state; concurrent calls on one
// transport are allowed.
#pragma once

#include "HavlornCore/docker/DockerError.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

struct DockerReply {
    std::int64_t status = 0;
    std::string body;
    bool operator==(const DockerReply&) const = default;
};

// What bounds one request besides the transport's own limit on each wait.
struct DockerCallLimits {
    using Clock = std::chrono::steady_clock;

    // The point `seconds` from now, as a deadline.
    static Clock::time_point in(double seconds) {
        return Clock::now() +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }

    // Seconds; replaces the transport's limit on each wait for this request,
    // for operations the engine is allowed to take longer over.
    std::optional<double> waitLimit;
    // The whole exchange ends by then, however slowly the engine keeps
    // sending; what arrived by then is the reply.
    std::optional<Clock::time_point> deadline;
    // A stop request ends the exchange at once with badResponse.
    std::stop_token stop;
};

class DockerTransport {
  public:
    virtual ~DockerTransport() = default;

    // One request. `path` goes on the request line as is (it may hold a
    // query). Throws DockerError (notRunning, permissionDenied, badResponse),
    // never http: the status is the caller's business.
    virtual DockerReply request(std::string_view method, std::string_view path,
                                const DockerCallLimits& limits) const = 0;
    DockerReply request(std::string_view method, std::string_view path) const {
        return request(method, path, DockerCallLimits{});
    }

    // Several requests at once; one entry per path, nullopt where the request
    // failed. This default sends them one after another; the system transport
    // runs them in parallel on the calling thread.
    virtual std::vector<std::optional<DockerReply>> requestAll(std::string_view method,
                                                               const std::vector<std::string>& paths,
                                                               const DockerCallLimits& limits) const;
    std::vector<std::optional<DockerReply>> requestAll(std::string_view method,
                                                       const std::vector<std::string>& paths) const {
        return requestAll(method, paths, DockerCallLimits{});
    }
};

} // namespace havlorn
