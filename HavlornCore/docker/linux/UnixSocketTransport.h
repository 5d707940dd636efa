// The Docker engine transport over the engine's Unix-domain socket, through
// libcurl (CURLOPT_UNIX_SOCKET_PATH). Each request opens its own connection
// with "Connection: close" and closes it; no redirects are followed, no proxy
// is used and nothing but the request line and the fixed headers is sent:
//   <METHOD> <path> HTTP/1.1 / Host: docker / User-Agent: Havlorn /
//   Content-Length: 0 / Connection: close
// Outcomes: a failed connect is notRunning, except EACCES/EPERM, which is
// permissionDenied; a send failure is notRunning; no complete head (nothing
// received, a head without its empty line, a silence over the time limit
// before the head ended), a bad status line, a bad chunk size or a reply over
// maxReplyBytes is badResponse. The body runs to
// the close (a Content-Length is not consulted); a body cut short (inside a
// chunk, without its last chunk, by a silence over the time limit) gives
// what arrived.
// The time limit bounds the connect and each wait for the engine, not the
// whole request, so a reply that keeps streaming is read whole; it is taken
// in whole seconds (the fraction dropped) and never below one second.
// Made by DockerClient::discover; tests make it directly.
// Thread-safe: immutable; concurrent requests each use their own handle.
#pragma once

#include "HavlornCore/docker/DockerTransport.h"

#include <cstddef>
#include <string>

namespace havlorn {

class UnixSocketTransport final : public DockerTransport {
  public:
    // The standard time-out of reads, in seconds.
    static constexpr double standardTimeout = 3.0;
    static constexpr std::size_t maxReplyBytes = 64u * 1024u * 1024u;
    // Longest socket path Linux accepts (sun_path less its terminator).
    static constexpr std::size_t maxPathBytes = 107;

    UnixSocketTransport(std::string path, double timeout);

    const std::string& path() const { return path_; }
    double timeout() const { return timeout_; }

    // The time limit applied for `seconds`, in whole milliseconds.
    static long appliedMillis(double seconds);

    using DockerTransport::request;
    DockerReply request(std::string_view method, std::string_view path,
                        std::optional<double> timeLimit) const override;
    std::vector<std::optional<DockerReply>> requestAll(std::string_view method,
                                                       const std::vector<std::string>& paths) const override;

  private:
    std::string path_;
    double timeout_;
};

} // namespace havlorn
