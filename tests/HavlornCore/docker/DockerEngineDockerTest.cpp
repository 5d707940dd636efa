// Runs the Docker client against a real engine of the test's own (the private
// engine: Debian's dockerd on its own socket, with images imported from
// busybox-static, since there is no image registry here).
#include "HavlornCore/docker/DockerClient.h"
#include "HavlornCore/docker/linux/UnixSocketTransport.h"
#include "HavlornCore/support/PrivateDockerEngine.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

using namespace havlorn;
using test::PrivateDockerEngine;
namespace fs = std::filesystem;

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const char* kLoop = "trap 'exit 0' TERM; while true; do sleep 0.2; done";
const char* kBusy = "trap 'exit 0' TERM; while :; do :; done";

// The containers and the volume the steps below work on.
void seed(PrivateDockerEngine& engine) {
    engine.runContainer(
        "web", {"--label", "com.docker.compose.project=alpha", "--label", "com.docker.compose.service=web"},
        {"/bin/sh", "-c", kLoop});
    engine.runContainer(
        "db", {"--label", "com.docker.compose.project=alpha", "--label", "com.docker.compose.service=db"},
        {"/bin/sh", "-c", kLoop});
    engine.runContainer("worker", {"--label", "com.docker.compose.project=beta"}, {"/bin/sh", "-c", kLoop});
    engine.runContainer("busy", {}, {"/bin/sh", "-c", kBusy});
    // PID 1 ignores SIGTERM: the engine waits the whole grace period, then kills it.
    engine.runContainer("sleeper", {}, {"/bin/sleep", "600"});
    if (engine.problem.empty()) engine.cli({"volume", "create", "havlorn-test-volume"});
}

// One engine for the whole program.
std::unique_ptr<PrivateDockerEngine> engine;

class DockerEngineTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { engine = PrivateDockerEngine::startForSuite(seed); }
    static void TearDownTestSuite() { engine.reset(); }
    void SetUp() override { HAVLORN_REQUIRE_DOCKER_ENGINE(engine); }

    // The steps, run in order against one engine.
    void DiscoversTheEngineAndReadsItsVersion();
    void SnapshotGroupsRunningContainersByComposeProject();
    void StatsOfAllContainersAtOnce();
    void StopsContainersAndReportsWhatTheEngineSays();
    void SlowStopWaitsForTheEnginesGracePeriod();
    void DiskUsageCountsStoppedContainersUnusedImagesAndVolumes();

    // The transport's limit, scaled: a busy machine answers slower.
    DockerClient client(double timeout = UnixSocketTransport::standardTimeout) {
        auto found = DockerClient::discover({{"DOCKER_HOST", "unix://" + engine->socket}},
                                            (engine->root / "home").string(), test::scaledSeconds(timeout));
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
        for (const auto& c : group.containers)
            names.back().push_back(c.name);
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
    for (const auto& [name, id] : engine->ids)
        ids.push_back(id);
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
    // It ended on SIGTERM, before the engine's grace ran out.
    EXPECT_LT(secondsSince(started), DockerClient::stopTimeout);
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
        for (const auto& container : group.containers)
            EXPECT_NE(container.name, "web");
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
