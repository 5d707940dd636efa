// When HAVLORN_TEST_HELPER_CLIENT names a socket, a helper test program does
// not run its tests: it is a bare client that asks the helper to disable
// sleep (to restore it when HAVLORN_TEST_HELPER_REQUEST is "restore"),
// prints "reply <ok> <message>" or "closed", and, with
// HAVLORN_TEST_HELPER_HOLD set, keeps the connection until it is killed.
// With HAVLORN_TEST_HELPER_FLOOD=<n> it opens n connections instead, in
// bursts, and waits until the helper closes each; it prints "flooding" after
// the first burst and "flooded <k>" at the end, k being the connections
// closed without an answer. With "forever" in place of n it floods until it
// is killed. The tests run copies of
// themselves this way to be a peer with a chosen binary.
#include "HavlornLogic/keep-awake/HelperWire.h"
#include "common/TestTime.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int connectTo(const char* path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

int runClient(const char* path) {
    using namespace havlorn;
    const int fd = connectTo(path);
    if (fd < 0) {
        std::printf("closed\n");
        std::fflush(stdout);
        return 0;
    }
    const char* kind = std::getenv("HAVLORN_TEST_HELPER_REQUEST");
    const bool restore = kind && std::string(kind) == "restore";
    const std::string request = HelperWire::encode(
        HelperWire::Request{HelperWire::SetSleepDisabled{!restore, restore ? 0.0 : 3600.0}});
    [[maybe_unused]] auto sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    HelperWire::FrameReader reader;
    std::string line = "closed";
    for (;;) {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, test::scaledMillis(60000)) <= 0) break; // bounds a hang only
        char buffer[512];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        reader.append(std::string_view(buffer, static_cast<std::size_t>(n)));
        if (auto body = reader.next()) {
            auto reply = HelperWire::decodeReply(*body);
            if (reply && std::holds_alternative<HelperWire::SetSleepDisabledReply>(*reply)) {
                const auto& r = std::get<HelperWire::SetSleepDisabledReply>(*reply);
                line = std::string("reply ") + (r.ok ? "true " : "false ") + r.message;
            }
            break;
        }
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    if (std::getenv("HAVLORN_TEST_HELPER_HOLD"))
        for (;;)
            ::pause();
    return 0;
}

// Many connections at once, as a flood piles them up before the helper:
// each burst is opened whole, then each of its connections waits for the
// helper to close it. A negative count floods for ever.
int runFlood(const char* path, long connections) {
    using namespace havlorn;
    constexpr std::size_t burst = 256;
    long done = 0, refused = 0;
    while (connections < 0 || done < connections) {
        std::vector<int> open;
        while (open.size() < burst &&
               (connections < 0 || done + static_cast<long>(open.size()) < connections)) {
            const int fd = connectTo(path);
            if (fd < 0) break;
            open.push_back(fd);
        }
        if (open.empty()) break;
        for (const int fd : open) {
            pollfd pfd{fd, POLLIN, 0};
            char byte;
            if (::poll(&pfd, 1, test::scaledMillis(60000)) > 0 && ::recv(fd, &byte, 1, 0) <= 0) ++refused;
            ::close(fd);
        }
        if (done == 0) {
            std::printf("flooding\n");
            std::fflush(stdout);
        }
        done += static_cast<long>(open.size());
    }
    std::printf("flooded %ld\n", refused);
    std::fflush(stdout);
    return 0;
}

struct ClientMode {
    ClientMode() {
        const char* path = std::getenv("HAVLORN_TEST_HELPER_CLIENT");
        if (!path) return;
        if (const char* flood = std::getenv("HAVLORN_TEST_HELPER_FLOOD"))
            ::_exit(runFlood(path, std::string(flood) == "forever" ? -1 : std::atol(flood)));
        ::_exit(runClient(path));
    }
} clientMode;

} // namespace
