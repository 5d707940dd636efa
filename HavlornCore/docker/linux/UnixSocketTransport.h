// The Docker engine transport over the engine's Unix-domain socket. Each
// request opens its own connection, sends exactly
//   <METHOD> <path> HTTP/1.1 / Host: docker / User-Agent: Havlorn /
//   Content-Length: 0 / Connection: close
// and reads until the engine closes, then parses the reply itself: libcurl's
// parser refuses replies the engine client must take (a signed status, a
// chunk size padded with spaces, "gzip, chunked", which is de-chunked and
// left encoded).
// Outcomes: a failed connect is notRunning, except EACCES/EPERM, which is
// permissionDenied; a failed send is notRunning; no complete head (nothing
// received, a head without its empty line), a bad status line, a bad chunk
// size, a reply over maxReplyBytes or a stop request is badResponse. The body
// runs to the close (a Content-Length is not consulted); a body cut short
// (inside a chunk, without its last chunk, by a silence or the deadline)
// gives what arrived.
// The time-out bounds each wait for the engine, taken in whole seconds (the
// fraction dropped) and never below one second; the whole exchange ends by
// the caller's deadline, and at the latest after exchangeWaits time-outs, so
// an engine that trickles its reply cannot hold a caller for ever.
// Made by DockerClient::discover; tests make it directly.
// Thread-safe: immutable; concurrent requests each use their own socket.
#pragma once

#include "HavlornCore/docker/DockerTransport.h"

#include <cstddef>
#include <string>

namespace havlorn {

class UnixSocketTransport final : public DockerTransport {
  public:
    // The standard time-out of each wait, in seconds.
    static constexpr double standardTimeout = 3.0;
    // The longest an exchange runs, in time-outs, when the caller's
    // deadline is later or there is none.
    static constexpr int exchangeWaits = 4;
    static constexpr std::size_t maxReplyBytes = 64u * 1024u * 1024u;
    // Longest socket path Linux accepts (sun_path less its terminator).
    static constexpr std::size_t maxPathBytes = 107;
    // How many of requestAll's connections are open at once.
    static constexpr std::size_t maxParallel = 16;

    UnixSocketTransport(std::string path, double timeout);

    const std::string& path() const { return path_; }
    double timeout() const { return timeout_; }

    // The time limit applied for `seconds`, in whole milliseconds.
    static long appliedMillis(double seconds);

    using DockerTransport::request;
    DockerReply request(std::string_view method, std::string_view path,
                        const DockerCallLimits& limits) const override;
    using DockerTransport::requestAll;
    std::vector<std::optional<DockerReply>> requestAll(std::string_view method,
                                                       const std::vector<std::string>& paths,
                                                       const DockerCallLimits& limits) const override;

  private:
    std::string path_;
    double timeout_;
};

} // namespace havlorn
