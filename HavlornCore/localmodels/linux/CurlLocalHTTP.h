// LocalHTTP over libcurl for the local model servers. Rules of one exchange:
// the URL must be http:// with the host exactly 127.0.0.1 (checked before
// anything is sent); no proxy, whatever http_proxy says (libcurl would honour
// it even for loopback); 2 s in total; no redirects; nothing kept on disk; a
// reply over 64 MiB is refused; a status outside 200-299 is an error.
// Thread-safe: stateless; each exchange has its own handle.
#pragma once

#include "HavlornCore/localmodels/LocalHTTP.h"

#include <cstddef>

namespace havlorn {

class CurlLocalHTTP final : public LocalHTTP {
public:
    static constexpr double timeout = 2.0; // seconds, whole exchange
    static constexpr std::size_t maxReplyBytes = 64u * 1024u * 1024u;

    std::string get(const std::string& url) const override;
    std::string post(const std::string& url, const std::string& json) const override;

    // True when the URL parses, is http and its host is exactly "127.0.0.1".
    static bool isLoopbackURL(const std::string& url);
};

} // namespace havlorn
