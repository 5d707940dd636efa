// The one operation between the Docker client and the engine: send a request
// with an empty body, get the status and the (de-chunked) body back. The
// client, its statistics and its disk usage talk to the engine only through
// this, so they can be exercised against a fake. The system implementation is
// UnixSocketTransport (docker/linux/).
// Thread-safe: implementations hold no per-call state; concurrent calls on one
// transport are allowed.
#pragma once

#include "HavlornCore/docker/DockerError.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

struct DockerReply {
    int status = 0;
    std::string body;
    bool operator==(const DockerReply&) const = default;
};

class DockerTransport {
public:
    virtual ~DockerTransport() = default;

    // One request. `path` goes on the request line as is (it may hold a
    // query). `timeLimit` (seconds) replaces the transport's own time-out for
    // this request, for operations the engine is allowed to take longer over.
    // Throws DockerError (notRunning, permissionDenied, badResponse), never
    // http: the status is the caller's business.
    virtual DockerReply request(std::string_view method, std::string_view path,
                                std::optional<double> timeLimit) const = 0;
    DockerReply request(std::string_view method, std::string_view path) const {
        return request(method, path, std::nullopt);
    }

    // Several requests at once; one entry per path, nullopt where the request
    // failed. This default sends them one after another; the system transport
    // runs them in parallel on the calling thread.
    virtual std::vector<std::optional<DockerReply>> requestAll(std::string_view method,
                                                               const std::vector<std::string>& paths) const;
};

} // namespace havlorn
