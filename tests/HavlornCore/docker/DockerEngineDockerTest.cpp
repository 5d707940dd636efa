// Runs the Docker client against a real engine: Debian's dockerd started by
// the test as root on its own socket, data root, exec root and pidfile, with a
// test image imported from busybox-static (there is no image registry here).
#include "HavlornCore/docker/DockerClient.h"
#include "HavlornCore/docker/linux/UnixSocketTransport.h"
#include "HavlornCore/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

using namespace havlorn;
using test::ChildProcess;
namespace fs = std::filesystem;

namespace {

bool inCI() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const char* kLoop = "trap 'exit 0' TERM; while true; do sleep 0.2; done";
const char* kBusy = "trap 'exit 0' TERM; while :; do :; done";

// One engine for the whole program.
class Engine {
public:
    std::string problem; // empty when the engine runs
    fs::path root;
    std::string socket;
    std::map<std::string, std::string> ids; // container name -> id

    void start() {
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
        try {
            daemon_ = std::make_unique<ChildProcess>(
                std::vector<std::string>{*dockerd, "--iptables=false", "--bridge=none", "-H", "unix://" + socket,
                                         "--data-root", (root / "data").string(), "--exec-root",
                                         (root / "exec").string(), "--pidfile", (root / "docker.pid").string()},
                (root / "dockerd.log").string());
        } catch (const std::exception& e) {
            return fail(std::string("dockerd did not start: ") + e.what());
        }
        const auto started = std::chrono::steady_clock::now();
        for (;;) {
            if (!daemon_->running()) return fail("dockerd exited");
            if (fs::exists(socket)) {
                try {
                    if (UnixSocketTransport(socket, 3).request("GET", "/_ping").status == 200) break;
                } catch (const DockerError&) {
                }
            }
            if (secondsSince(started) > 60) return fail("dockerd did not answer within 60 s");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        if (!makeImages()) return;
        runContainer("web", {"--label", "com.docker.compose.project=alpha", "--label",
                             "com.docker.compose.service=web"}, {"/bin/sh", "-c", kLoop});
        runContainer("db", {"--label", "com.docker.compose.project=alpha", "--label",
                            "com.docker.compose.service=db"}, {"/bin/sh", "-c", kLoop});
        runContainer("worker", {"--label", "com.docker.compose.project=beta"}, {"/bin/sh", "-c", kLoop});
        runContainer("busy", {}, {"/bin/sh", "-c", kBusy});
        // PID 1 ignores SIGTERM: the engine waits the whole grace period, then kills it.
        runContainer("sleeper", {}, {"/bin/sleep", "600"});
        if (problem.empty()) cli({"volume", "create", "havlorn-test-volume"});
    }

    void stop() {
        if (daemon_) {
            if (problem.empty() || fs::exists(socket)) {
                auto [code, listing] = cli({"ps", "-aq"});
                std::vector<std::string> args{"rm", "-f"};
                std::istringstream lines(listing);
                for (std::string id; lines >> id;) args.push_back(id);
                if (args.size() > 2) cli(args);
            }
            daemon_->stop(30, /*wholeGroup=*/false);
            daemon_.reset();
        }
        if (root.empty()) return;
        unmountUnder(root);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    std::pair<int, std::string> cli(std::vector<std::string> args) {
        args.insert(args.begin(), {docker_, "-H", "unix://" + socket});
        return ChildProcess::run(args, 120);
    }

    std::string log() const { return test::readFileOrEmpty((root / "dockerd.log").string()); }

private:
    std::string docker_;
    std::unique_ptr<ChildProcess> daemon_;

    void fail(const std::string& why) {
        if (problem.empty()) problem = why;
    }

    bool makeImages() {
        const fs::path rootfs = root / "rootfs";
        fs::create_directories(rootfs / "bin");
        fs::copy_file("/bin/busybox", rootfs / "bin/busybox");
        for (const char* applet : {"sh", "sleep", "true"}) fs::create_symlink("busybox", rootfs / "bin" / applet);
        auto [tarCode, tarOut] = ChildProcess::run({"tar", "-C", rootfs.string(), "-cf", (root / "rootfs.tar").string(), "."});
        if (tarCode != 0) return fail("tar failed: " + tarOut), false;
        for (const char* tag : {"havlorn-test/busybox:1", "havlorn-test/unused:1"}) {
            auto [code, out] = cli({"import", (root / "rootfs.tar").string(), tag});
            if (code != 0) return fail("docker import failed: " + out), false;
        }
        return true;
    }

    void runContainer(const std::string& name, const std::vector<std::string>& options,
                      const std::vector<std::string>& command) {
        if (!problem.empty()) return;
        std::vector<std::string> args{"run", "-d", "--network", "none", "--name", name};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("havlorn-test/busybox:1");
        args.insert(args.end(), command.begin(), command.end());
        auto [code, out] = cli(args);
        if (code != 0) return fail("docker run " + name + " failed: " + out);
        out.erase(std::remove(out.begin(), out.end(), '\n'), out.end());
        ids[name] = out;
    }

    static void unmountUnder(const fs::path& dir) {
        std::ifstream info("/proc/self/mountinfo");
        std::vector<std::string> points;
        for (std::string line; std::getline(info, line);) {
            std::istringstream fields(line);
            std::string id, parent, device, rootField, point;
            fields >> id >> parent >> device >> rootField >> point;
            if (point.rfind(dir.string() + "/", 0) == 0) points.push_back(point);
        }
        std::sort(points.begin(), points.end(), [](auto& a, auto& b) { return a.size() > b.size(); });
        for (const auto& point : points) ::umount2(point.c_str(), MNT_DETACH);
    }
};

Engine* engine = nullptr;

class DockerEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        engine = new Engine;
        engine->start();
        if (!engine->problem.empty()) {
            std::string log = engine->log();
            if (log.size() > 4000) log = log.substr(log.size() - 4000);
            std::cerr << "Docker engine unavailable: " << engine->problem << "\n" << log << "\n";
        }
    }
    static void TearDownTestSuite() {
        engine->stop();
        delete engine;
        engine = nullptr;
    }
    void SetUp() override {
        if (engine->problem.empty()) return;
        if (inCI()) FAIL() << "Docker engine unavailable under CI: " << engine->problem;
        GTEST_SKIP() << "Docker engine unavailable: " << engine->problem;
    }

    // The steps, run in order against one engine.
    void DiscoversTheEngineAndReadsItsVersion();
    void SnapshotGroupsRunningContainersByComposeProject();
    void StatsOfAllContainersAtOnce();
    void StopsContainersAndReportsWhatTheEngineSays();
    void SlowStopWaitsForTheEnginesGracePeriod();
    void DiskUsageCountsStoppedContainersUnusedImagesAndVolumes();

    DockerClient client(double timeout = UnixSocketTransport::standardTimeout) {
        auto found = DockerClient::discover({{"DOCKER_HOST", "unix://" + engine->socket}},
                                            (engine->root / "home").string(), timeout);
        if (!found) throw std::runtime_error("discovery failed");
        return *found;
    }
};

} // namespace

void DockerEngineTest::DiscoversTheEngineAndReadsItsVersion() {
    auto version = client().apiVersion();
    EXPECT_TRUE(DockerClient::isApiVersion(version)) << version;
}

void DockerEngineTest::SnapshotGroupsRunningContainersByComposeProject() {
    auto snapshot = client().snapshot();
    ASSERT_TRUE(snapshot);
    std::vector<std::string> groups;
    std::vector<std::vector<std::string>> names;
    for (const auto& group : snapshot->groups) {
        groups.push_back(group.id());
        names.emplace_back();
        for (const auto& c : group.containers) names.back().push_back(c.name);
    }
    EXPECT_EQ(groups, (std::vector<std::string>{"alpha", "beta", "(no project)"}));
    EXPECT_EQ(names, (std::vector<std::vector<std::string>>{{"db", "web"}, {"worker"}, {"busy", "sleeper"}}));
    const auto& web = snapshot->groups[0].containers[1];
    EXPECT_EQ(web.id, engine->ids["web"]);
    EXPECT_EQ(web.composeService, "web");
    EXPECT_EQ(web.image, "havlorn-test/busybox:1");
    EXPECT_EQ(web.state, "running");
    EXPECT_TRUE(web.publishedPorts().empty());
}

void DockerEngineTest::StatsOfAllContainersAtOnce() {
    // A one-shot sample waits for the engine's next collection: give a busy
    // test machine room beyond the standard 3 s.
    auto c = client(10);
    std::vector<std::string> ids;
    for (const auto& [name, id] : engine->ids) ids.push_back(id);
    auto stats = c.stats(ids, c.apiVersion());
    ASSERT_EQ(stats.size(), ids.size());
    const auto& busy = stats.at(engine->ids["busy"]);
    EXPECT_GT(busy.cpuPercent, 1.0);
    for (const auto& [id, sample] : stats) {
        EXPECT_GT(sample.memory, 0u) << id;
        EXPECT_GT(sample.memoryLimit, 0u) << id;
        EXPECT_EQ(sample.netIn, 0u) << id; // no network without a bridge
        EXPECT_EQ(sample.netOut, 0u) << id;
    }
}

void DockerEngineTest::StopsContainersAndReportsWhatTheEngineSays() {
    auto c = client();
    const auto version = c.apiVersion();
    const auto started = std::chrono::steady_clock::now();
    c.stop(engine->ids["web"], version);
    EXPECT_LT(secondsSince(started), 8.0);
    c.stop(engine->ids["web"], version); // already stopped: 304
    try {
        c.stop(std::string(64, 'f'), version);
        ADD_FAILURE() << "stopping a missing container must fail";
    } catch (const DockerError& e) {
        EXPECT_TRUE(e == DockerError::http(404));
    }
    auto snapshot = c.snapshot();
    ASSERT_TRUE(snapshot);
    for (const auto& group : snapshot->groups)
        for (const auto& container : group.containers) EXPECT_NE(container.name, "web");
}

void DockerEngineTest::SlowStopWaitsForTheEnginesGracePeriod() {
    auto c = client(); // a 3 s transport, as the application's stop action uses
    const auto started = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(c.stop(engine->ids["sleeper"], c.apiVersion()));
    EXPECT_GE(secondsSince(started), 8.0);
}

void DockerEngineTest::DiskUsageCountsStoppedContainersUnusedImagesAndVolumes() {
    auto c = client(DockerClient::diskUsageTimeout);
    auto version = c.apiVersion();
    c.stop(engine->ids["worker"], version);
    auto usage = c.diskUsage(version);
    EXPECT_GE(usage.stoppedContainers.count, 1);
    EXPECT_EQ(usage.unusedImages.count, 1); // the second import, used by nothing
    EXPECT_GT(usage.unusedImages.bytes, 0u);
    EXPECT_EQ(usage.volumes.count, 1);
    EXPECT_EQ(usage.volumes.reclaimableBytes, 0u);
    EXPECT_EQ(usage.buildCache.count, 0);
}

// One test, so the engine starts once per program even when every test case
// runs in a process of its own.
TEST_F(DockerEngineTest, ListsSamplesStopsAndMeasuresARealEngine) {
    {
        SCOPED_TRACE("DiscoversTheEngineAndReadsItsVersion");
        DiscoversTheEngineAndReadsItsVersion();
    }
    {
        SCOPED_TRACE("SnapshotGroupsRunningContainersByComposeProject");
        SnapshotGroupsRunningContainersByComposeProject();
    }
    {
        SCOPED_TRACE("StatsOfAllContainersAtOnce");
        StatsOfAllContainersAtOnce();
    }
    {
        SCOPED_TRACE("StopsContainersAndReportsWhatTheEngineSays");
        StopsContainersAndReportsWhatTheEngineSays();
    }
    {
        SCOPED_TRACE("SlowStopWaitsForTheEnginesGracePeriod");
        SlowStopWaitsForTheEnginesGracePeriod();
    }
    {
        SCOPED_TRACE("DiskUsageCountsStoppedContainersUnusedImagesAndVolumes");
        DiskUsageCountsStoppedContainersUnusedImagesAndVolumes();
    }
}
