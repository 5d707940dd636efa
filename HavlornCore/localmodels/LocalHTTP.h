// How the local model client reaches a server: one GET or one JSON POST, the
// reply body back, or a LocalHTTPError. The system implementation is
// CurlLocalHTTP (localmodels/linux/); tests use fakes or loopback servers.
// Thread-safe: implementations allow concurrent exchanges.
#pragma once

#include "HavlornLogic/foundation/Error.h"

#include <string>

namespace havlorn {

class LocalHTTPError : public HavlornError {
public:
    enum class Kind {
        unsupportedURL,    // not http://127.0.0.1...: nothing was sent
        badServerResponse, // a status outside 200-299, or no HTTP reply
        transport          // refused, timed out, cut off, over the size cap
    };
    LocalHTTPError(Kind kind, const std::string& message) : HavlornError(ErrorCode::System, message), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

class LocalHTTP {
public:
    virtual ~LocalHTTP() = default;
    virtual std::string get(const std::string& url) const = 0;
    // Sends `json` with "Content-Type: application/json".
    virtual std::string post(const std::string& url, const std::string& json) const = 0;
};

} // namespace havlorn
