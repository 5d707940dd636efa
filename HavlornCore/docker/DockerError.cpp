/*
 * Gives each error kind its fixed message; only the http text includes the status.
 */
#include "HavlornCore/docker/DockerError.h"

#include "HavlornLogic/foundation/Text.h"

namespace havlorn {

namespace {
std::string describe(DockerError::Kind kind, std::int64_t status) {
    switch (kind) {
    case DockerError::Kind::http:
        return "Docker engine answered HTTP " + text::formatInt(status);
    case DockerError::Kind::notRunning:
        return "Docker engine is not running";
    case DockerError::Kind::permissionDenied:
        return "No permission to use the Docker engine's socket";
    case DockerError::Kind::badResponse:
        return "Docker engine gave no usable answer";
    }
    // Reached only by a value outside the enum.
    return "Docker engine error";
}
} // namespace

// The base is initialised before kind_ and status_, so describe() must read the parameters, not
// the members.
DockerError::DockerError(Kind kind, std::int64_t status)
    : HavlornError(ErrorCode::System, describe(kind, status)), kind_(kind), status_(status) {}

} // namespace havlorn
