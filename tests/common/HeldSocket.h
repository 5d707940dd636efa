// A Unix socket that takes connections and never answers, until released:
// a request to it stays under way however busy the machine is, where one to
// a missing socket may end before the caller looks. Releasing it closes the
// listener, which ends every connection it held at once.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace havlorn::test {

class HeldSocket {
  public:
    explicit HeldSocket(std::filesystem::path path) : path_(std::move(path)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string text = path_.string();
        if (text.size() >= sizeof(address.sun_path)) throw std::runtime_error("socket path too long: " + text);
        text.copy(address.sun_path, text.size());
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(fd_, 64) != 0) {
            release();
            throw std::runtime_error("cannot listen on " + text);
        }
    }
    HeldSocket(const HeldSocket&) = delete;
    HeldSocket& operator=(const HeldSocket&) = delete;
    ~HeldSocket() { release(); }

    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }

  private:
    std::filesystem::path path_;
    int fd_ = -1;
};

} // namespace havlorn::test
