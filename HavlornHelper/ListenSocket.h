// The helper's listening socket when it is not handed one by systemd: a
// non-blocking, close-on-exec Unix stream socket bound at a path (a stale
// socket file there is replaced, anything else is not) with the given mode,
// already listening when the path appears. Used by the program's --socket
// option and by tests.
// Thread-safe: stateless.
#pragma once

#include <filesystem>

namespace havlorn {

// The descriptor, or -1 with errno set.
int listenUnixSocket(const std::filesystem::path& path, unsigned mode = 0666);

} // namespace havlorn
