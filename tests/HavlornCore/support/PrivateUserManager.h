// A private `systemd --user` for tests: its own mount namespace (so it needs
// root), its own cgroup (so managers of tests running side by side keep their
// units apart), a temporary home with ~/.config/systemd/user and a runtime
// folder, and an environment of its own (HOME, the XDG folders, the bus), as
// systemctl() has too.
// unavailable() says why it could not start (not root, no systemd, no
// socket, no cgroup); callers skip or fail with HAVLORN_SKIP_OR_FAIL. The
// destructor stops the manager, kills what is left in its cgroup and removes
// the cgroup and the home.
// Thread-safety: one test thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace havlorn::test {

class PrivateUserManager {
  public:
    PrivateUserManager();
    ~PrivateUserManager();
    PrivateUserManager(const PrivateUserManager&) = delete;
    PrivateUserManager& operator=(const PrivateUserManager&) = delete;

    const std::string& unavailable() const { return unavailable_; }
    const std::filesystem::path& home() const { return home_; }
    const std::filesystem::path& runtime() const { return runtime_; }
    // ~/.config/systemd/user, made before the manager starts.
    const std::filesystem::path& units() const { return units_; }
    // `systemctl --user ARGS` against this manager: its output, trailing blanks cut.
    std::string systemctl(const std::string& args) const;

  private:
    std::filesystem::path home_, runtime_, units_;
    std::map<std::string, std::string> environment_;
    std::vector<std::filesystem::path> cgroups_;
    pid_t manager_ = 0;
    std::string unavailable_;
};

} // namespace havlorn::test
