/*
 * Runs a throwaway dockerd for tests and drives it through the docker command. start() checks the
 * tools, makes a folder, launches the daemon, polls its socket until it answers and then imports
 * the images; runContainer() and cli() work against that socket afterwards. Failures here are
 * mostly recorded in `problem` rather than thrown, and runContainer() does nothing once it is set.
 * stop() undoes it in a fixed order: containers, daemon, leftover mounts, folder.
 */
#include "HavlornCore/support/PrivateDockerEngine.h"

#include "HavlornCore/docker/DockerError.h"
#include "HavlornCore/docker/linux/UnixSocketTransport.h"
#include "common/PrivateUser.h"
#include "common/TestTime.h"

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace havlorn::test {

namespace fs = std::filesystem;

namespace {

// Takes the fifth field of each mountinfo line, the mount point. The added slash keeps out a
// sibling that merely shares the prefix: for /tmp/a, /tmp/a/data matches and /tmp/ab does not.
void unmountUnder(const fs::path& dir) {
    std::ifstream info("/proc/self/mountinfo");
    std::vector<std::string> points;
    for (std::string line; std::getline(info, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, rootField, point;
        fields >> id >> parent >> device >> rootField >> point;
        if (point.rfind(dir.string() + "/", 0) == 0) points.push_back(point);
    }
    // Deepest first, so no mount hides another.
    std::sort(points.begin(), points.end(), [](auto& a, auto& b) { return a.size() > b.size(); });
    for (const auto& point : points)
        ::umount2(point.c_str(), MNT_DETACH);
}

// The engine's and its command's own home: neither reads the caller's
// ~/.docker nor its XDG folders.
std::map<std::string, std::string> engineEnvironment(const fs::path& root) {
    auto environment = privateUserEnvironment(root / "home", root / "run");
    environment["DOCKER_CONFIG"] = (root / "home" / ".docker").string();
    return environment;
}

} // namespace

PrivateDockerEngine::~PrivateDockerEngine() { stop(); }

std::unique_ptr<PrivateDockerEngine>
PrivateDockerEngine::startForSuite(const std::function<void(PrivateDockerEngine&)>& seed) {
    auto engine = std::make_unique<PrivateDockerEngine>();
    engine->start();
    // The seed runs even when start() failed: runContainer() then returns at once, but a seed that
    // calls cli() itself has to look at `problem` first.
    seed(*engine);
    if (!engine->problem.empty())
        std::cerr << "Docker engine unavailable: " << engine->problem << "\n" << engine->logTail() << "\n";
    return engine;
}

void PrivateDockerEngine::start() {
    // Up to mkdtemp a failure leaves `root` and `daemon_` empty, so stop() has nothing to undo.
    if (::geteuid() != 0) return fail("the engine needs root");
    auto dockerd = ChildProcess::which("dockerd");
    if (!dockerd) return fail("dockerd is not installed (Debian package docker.io)");
    docker_ = fs::exists("/usr/bin/docker") ? "/usr/bin/docker" : ChildProcess::which("docker").value_or("");
    if (docker_.empty()) return fail("the docker command is not installed");
    if (!fs::exists("/bin/busybox")) return fail("/bin/busybox is missing (Debian package busybox-static)");

    char pattern[] = "/tmp/havlorn-dockerd-XXXXXX";
    if (!::mkdtemp(pattern)) return fail("mkdtemp failed");
    root = pattern;
    socket = (root / "docker.sock").string();
    fs::create_directories(root / "home");
    fs::create_directories(root / "run");
    fs::permissions(root / "run", fs::perms::owner_all);
    try {
        daemon_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{*dockerd, "--iptables=false", "--bridge=none", "-H", "unix://" + socket,
                                     "--data-root", (root / "data").string(), "--exec-root",
                                     (root / "exec").string(), "--pidfile", (root / "docker.pid").string()},
            (root / "dockerd.log").string(), engineEnvironment(root));
    } catch (const std::exception& e) {
        return fail(std::string("dockerd did not start: ") + e.what());
    }
    const Deadline deadline(std::chrono::seconds(60));
    for (;;) {
        // Checked on each round, so a daemon that dies early fails the start at once instead of
        // using up the deadline.
        if (!daemon_->running()) return fail("dockerd exited");
        // The socket file alone does not prove that the engine answers, so only a 200 from /_ping
        // ends the loop; a DockerError just means another try.
        if (fs::exists(socket)) {
            try {
                if (UnixSocketTransport(socket, scaledSeconds(3)).request("GET", "/_ping").status == 200)
                    break;
            } catch (const DockerError&) {
            }
        }
        if (deadline.passed()) return fail("dockerd did not answer in time");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    makeImages();
}

void PrivateDockerEngine::stop() {
    if (daemon_) {
        // After a problem the containers are still removed if the socket exists, since a failed
        // `docker run` leaves a working engine behind.
        if (problem.empty() || fs::exists(socket)) {
            auto [code, listing] = cli({"ps", "-aq"});
            std::vector<std::string> args{"rm", "-f"};
            std::istringstream lines(listing);
            for (std::string id; lines >> id;)
                args.push_back(id);
            // The list starts as "rm" and "-f", so a size above 2 means at least one id was found.
            if (args.size() > 2) cli(args);
        }
        // Only the leader gets SIGTERM, so dockerd can shut down its own helpers; after 30 seconds
        // the whole group is killed.
        daemon_->stop(30, /*wholeGroup=*/false);
        daemon_.reset();
    }
    if (root.empty()) return;
    // Must come before remove_all, which would otherwise descend into whatever is still mounted
    // there.
    unmountUnder(root);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    // An empty `root` and the reset `daemon_` make a second stop(), such as the destructor's, do
    // nothing.
    root.clear();
}

std::pair<int, std::string>
PrivateDockerEngine::cli(std::vector<std::string> args,
                         const std::map<std::string, std::string>& extraEnvironment) {
    args.insert(args.begin(), {docker_, "-H", "unix://" + socket});
    auto environment = engineEnvironment(root);
    // The caller's entries win over the private ones of the same name.
    for (const auto& [name, value] : extraEnvironment)
        environment[name] = value;
    return ChildProcess::run(args, 120, environment);
}

std::string PrivateDockerEngine::log() const { return readFileOrEmpty((root / "dockerd.log").string()); }

std::string PrivateDockerEngine::logTail(std::size_t bytes) const {
    std::string text = log();
    return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}

void PrivateDockerEngine::fail(const std::string& why) {
    // Keeps the first reason, as later failures may only follow from it.
    if (problem.empty()) problem = why;
}

bool PrivateDockerEngine::makeImages() {
    const fs::path rootfs = root / "rootfs";
    fs::create_directories(rootfs / "bin");
    fs::copy_file("/bin/busybox", rootfs / "bin/busybox");
    // busybox picks the applet from the name it is called by; the relative link target also
    // resolves inside the container.
    for (const char* applet : {"sh", "sleep", "true"})
        fs::create_symlink("busybox", rootfs / "bin" / applet);
    auto [tarCode, tarOut] =
        ChildProcess::run({"tar", "-C", rootfs.string(), "-cf", (root / "rootfs.tar").string(), "."});
    if (tarCode != 0) return fail("tar failed: " + tarOut), false;
    for (const char* tag : {image, unusedImage}) {
        auto [code, out] = cli({"import", (root / "rootfs.tar").string(), tag});
        if (code != 0) return fail("docker import failed: " + out), false;
    }
    return true;
}

void PrivateDockerEngine::runContainer(const std::string& name, const std::vector<std::string>& options,
                                       const std::vector<std::string>& command) {
    if (!problem.empty()) return;
    std::vector<std::string> args{"run", "-d", "--network", "none", "--name", name};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(image);
    args.insert(args.end(), command.begin(), command.end());
    auto [code, out] = cli(args);
    if (code != 0) return fail("docker run " + name + " failed: " + out);
    out.erase(std::remove(out.begin(), out.end(), '\n'), out.end());
    ids[name] = out;
}

} // namespace havlorn::test
