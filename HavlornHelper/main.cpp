// havlorn-helper: the privileged helper program, run as root by systemd
// (havlorn-helper.socket starts it on the first connection), or with
// --socket PATH in tests. Options:
//   --socket PATH          listen on PATH instead of the activated socket
//   --allowed-client PATH  the application binary that may connect
//   --trusted-uid N        owner of the allowed binary and its folders (default 0)
#include "HavlornHelper/Helper.h"
#include "HavlornHelper/ListenSocket.h"
#include "HavlornHelper/linux/LogindSleepSwitch.h"
#include "HavlornLogic/keep-awake/HelperIdentity.h"

#include <sys/socket.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <string>

using namespace havlorn;

namespace {

int usage() {
    std::cerr << "usage: havlorn-helper [--socket PATH] [--allowed-client PATH] [--trusted-uid N]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    std::string socketPath;
    std::string allowed(HelperIdentity::defaultAllowedClient);
    unsigned trustedUid = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string value = argv[++i];
        if (arg == "--socket")
            socketPath = value;
        else if (arg == "--allowed-client")
            allowed = value;
        else if (arg == "--trusted-uid") {
            try {
                trustedUid = static_cast<unsigned>(std::stoul(value));
            } catch (...) {
                return usage();
            }
        } else
            return usage();
    }
    if (allowed.empty() || allowed.front() != '/') return usage();

    // SIGTERM is read from a signalfd by the loop: block it before any thread exists.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigprocmask(SIG_BLOCK, &mask, nullptr);

    int listenFd = -1;
    if (!socketPath.empty()) {
        // Anyone may connect: the peer check is the gate, not the file mode.
        listenFd = listenUnixSocket(socketPath, 0666);
        if (listenFd < 0) {
            std::cerr << "havlorn-helper: cannot listen on " << socketPath << ": " << std::strerror(errno)
                      << "\n";
            return 1;
        }
    } else if (sd_listen_fds(1) == 1 &&
               sd_is_socket_unix(SD_LISTEN_FDS_START, SOCK_STREAM, 1, nullptr, 0) > 0) {
        listenFd = SD_LISTEN_FDS_START;
        ::fcntl(listenFd, F_SETFL, ::fcntl(listenFd, F_GETFL) | O_NONBLOCK);
    } else {
        std::cerr
            << "havlorn-helper: no socket; start it through havlorn-helper.socket or give --socket PATH\n";
        return 2;
    }

    LogindSleepSwitch sleepSwitch;
    HelperOptions options;
    options.listenFd = listenFd;
    options.allowedClient = allowed;
    options.trustedUid = trustedUid;
    options.handleSigterm = true;
    options.log = [](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    };
    Helper helper(std::move(options), sleepSwitch);
    return helper.run();
}
