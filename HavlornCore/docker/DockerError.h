// The one error type of the Docker client. The transport throws notRunning,
// permissionDenied or badResponse; the client adds http(status) for a status
// the operation does not accept. Callers (the Docker refresh, stop action and
// monitor, the disk scanner) catch it and word their own messages.
// Thread-safe: plain value.
#pragma once

#include "HavlornLogic/foundation/Error.h"

#include <cstdint>

namespace havlorn {

class DockerError : public HavlornError {
  public:
    enum class Kind {
        http,             // the engine answered with a status the operation refuses
        notRunning,       // nothing to connect to over the socket
        permissionDenied, // the socket exists but this user may not connect to it
        badResponse       // no usable reply, a body that does not decode, or a refused argument
    };

    static DockerError http(std::int64_t status) { return DockerError(Kind::http, status); }
    static DockerError notRunning() { return DockerError(Kind::notRunning, 0); }
    static DockerError permissionDenied() { return DockerError(Kind::permissionDenied, 0); }
    static DockerError badResponse() { return DockerError(Kind::badResponse, 0); }

    Kind kind() const noexcept { return kind_; }
    std::int64_t status() const noexcept { return status_; } // for http, else 0

    bool operator==(const DockerError& other) const noexcept {
        return kind_ == other.kind_ && (kind_ != Kind::http || status_ == other.status_);
    }

  private:
    DockerError(Kind kind, std::int64_t status);
    Kind kind_;
    std::int64_t status_;
};

} // namespace havlorn
