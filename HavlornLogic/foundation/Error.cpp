/*
 * Formats a path failure from an errno value the caller supplies, which stays readable through
 * errnoValue().
 */
#include "HavlornLogic/foundation/Error.h"

#include <cstring>

namespace havlorn {

HavlornError HavlornError::fromErrno(const std::string& what, const std::string& path, int err) {
    return HavlornError(ErrorCode::FileSystem, what + " " + path + ": " + std::strerror(err), err);
}

} // namespace havlorn
