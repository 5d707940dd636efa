// Whole scans of an empty home beside the private Docker engine holding one of
// each kind of reclaimable space: unused images (one sharing its layer with an
// image in use, one of its own), a stopped container that wrote into itself,
// a volume with data and the build cache of a BuildKit build. The scan's
// Docker items must carry the engine's own figures and their rules' commands;
// without an engine to answer the state is notRunning.
#include "HavlornCore/disk/DiskItemCommand.h"
#include "HavlornCore/disk/DiskScanner.h"
#include "HavlornCore/docker/DockerClient.h"
#include "HavlornCore/docker/linux/UnixSocketTransport.h"
#include "HavlornCore/support/PrivateDockerEngine.h"
#include "HavlornCore/support/ScopedEnvironment.h"
#include "HavlornCore/support/ScriptedSocketServer.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace havlorn {
namespace {

namespace fs = std::filesystem;
using test::PrivateDockerEngine;

const char* kBuiltImage = "havlorn-test/built:1";
const char* kVolume = "havlorn-disk-volume";
const std::uint64_t kPayloadBytes = 300'000;
// About 66 kB written by busybox sh, which has no dd here.
const char* kWrite =
    "i=0; while [ $i -lt 2000 ]; do echo 0123456789abcdef0123456789abcdef >> $0; i=$((i+1)); done";

LeftoverRuleSet shippedRules() { return LeftoverRuleSet::load(fs::read_symlink("/proc/self/exe")); }

DiskScanOptions optionsFor(const fs::path& home) {
    return DiskScanOptions(home.string(), DiskRules{}, false, {}, 1'000'000, Timestamp::now(), {});
}

// The scanner's reader over one socket path only, so an engine elsewhere on
// the machine cannot answer in its place.
DiskScanner::DockerReader readerOver(const std::string& socket) {
    return [socket](std::stop_token stop) {
        return DockerClient::diskUsageWithin({socket}, DockerClient::diskUsageTimeout, std::move(stop));
    };
}

std::map<std::string, const DiskItem*> dockerItems(const DiskScanResult& result) {
    std::map<std::string, const DiskItem*> byPath;
    for (const auto& item : result.items)
        if (item.category == DiskCategory::docker) byPath[item.path] = &item;
    return byPath;
}

// Reclaimable space of each kind, made through the docker command as a user would.
void seed(PrivateDockerEngine& engine) {
    auto run = [&](const std::string& what, std::vector<std::string> args,
                   const std::map<std::string, std::string>& environment = {}) {
        if (!engine.problem.empty()) return;
        const auto [code, out] = engine.cli(std::move(args), environment);
        if (code != 0) engine.problem = what + " failed: " + out;
    };
    run("the writing container", {"run", "--network", "none", "--name", "writer", PrivateDockerEngine::image,
                                  "/bin/sh", "-c", kWrite, "/written"});
    run("the volume", {"volume", "create", kVolume});
    run("filling the volume", {"run", "--rm", "--network", "none", "-v", std::string(kVolume) + ":/v",
                               PrivateDockerEngine::image, "/bin/sh", "-c", kWrite, "/v/data"});
    if (!engine.problem.empty()) return;
    const fs::path context = engine.root / "context";
    fs::create_directories(context);
    std::ofstream(context / "Dockerfile") << "FROM scratch\nCOPY payload /payload\n";
    std::ofstream payload(context / "payload", std::ios::binary);
    for (std::uint64_t i = 0; i < kPayloadBytes; ++i)
        payload.put(static_cast<char>(i * 2654435761u >> 24));
    payload.close();
    run("the BuildKit build", {"build", "-t", kBuiltImage, context.string()}, {{"DOCKER_BUILDKIT", "1"}});
}

std::unique_ptr<PrivateDockerEngine> engine;

class DiskScannerDockerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { engine = PrivateDockerEngine::startForSuite(seed); }
    static void TearDownTestSuite() { engine.reset(); }
    void SetUp() override { HAVLORN_REQUIRE_DOCKER_ENGINE(engine); }

    void FindsEachKindWithTheEnginesFigures();
    void StoppedEngineIsNotRunning();
};

// The engine's own report, straight from the socket.
Json systemDf() {
    const auto reply =
        UnixSocketTransport(engine->socket, DockerClient::diskUsageTimeout).request("GET", "/system/df");
    EXPECT_EQ(reply.status, 200);
    return Json::parse(reply.body);
}

bool tagged(const Json& image, const std::string& tag) {
    const auto& tags = image.at("RepoTags");
    if (!tags.is_array()) return false;
    for (const auto& t : tags)
        if (t == tag) return true;
    return false;
}

// What `docker system df` counts as reclaimable for each of its types
// (the total less the active ones).
std::map<std::string, std::int64_t> cliReclaimableCounts() {
    const auto [code, out] = engine->cli({"system", "df", "--format", "{{json .}}"});
    EXPECT_EQ(code, 0) << out;
    std::map<std::string, std::int64_t> counts;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] != '{') continue;
        const auto row = Json::parse(line);
        const auto total = std::stoll(row.at("TotalCount").get<std::string>());
        const auto active = std::stoll(row.at("Active").get<std::string>());
        counts[row.at("Type").get<std::string>()] =
            row.at("Type") == "Local Volumes" ? total : total - active;
    }
    return counts;
}

// The live reader finds the engine through DOCKER_HOST, as a user's shell points it.
void DiskScannerDockerTest::FindsEachKindWithTheEnginesFigures() {
    const Json df = systemDf();
    DockerDiskUsage::Figure images, containers, volumes, buildCache;
    for (const auto& image : df.at("Images")) {
        if (tagged(image, PrivateDockerEngine::image)) {
            EXPECT_GE(image.at("Containers").get<int>(), 1);
        }
        if (!tagged(image, PrivateDockerEngine::unusedImage) && !tagged(image, kBuiltImage)) continue;
        EXPECT_EQ(image.at("Containers").get<int>(), 0);
        images.bytes += image.at("Size").get<std::uint64_t>();
        images.reclaimableBytes +=
            image.at("Size").get<std::uint64_t>() - image.at("SharedSize").get<std::uint64_t>();
        ++images.count;
        // The unused import shares its only layer with the image in use.
        if (tagged(image, PrivateDockerEngine::unusedImage)) {
            EXPECT_EQ(image.at("SharedSize"), image.at("Size"));
        }
    }
    for (const auto& container : df.at("Containers")) {
        ASSERT_EQ(container.at("Names").at(0), "/writer");
        containers.bytes = containers.reclaimableBytes = container.at("SizeRw").get<std::uint64_t>();
        containers.count = 1;
    }
    for (const auto& volume : df.at("Volumes")) {
        ASSERT_EQ(volume.at("Name"), kVolume);
        volumes.bytes = volume.at("UsageData").at("Size").get<std::uint64_t>();
        volumes.count = 1;
    }
    for (const auto& record : df.at("BuildCache")) {
        EXPECT_FALSE(record.at("InUse").get<bool>());
        buildCache.bytes += record.at("Size").get<std::uint64_t>();
        if (!record.at("Shared").get<bool>())
            buildCache.reclaimableBytes += record.at("Size").get<std::uint64_t>();
        ++buildCache.count;
    }
    ASSERT_EQ(images.count, 2);
    EXPECT_GE(containers.bytes, 60'000u);
    EXPECT_GE(volumes.bytes, 60'000u);
    EXPECT_GE(buildCache.bytes, kPayloadBytes);
    const auto cli = cliReclaimableCounts();
    EXPECT_EQ(cli.at("Images"), images.count);
    EXPECT_EQ(cli.at("Containers"), containers.count);
    EXPECT_EQ(cli.at("Local Volumes"), volumes.count);
    EXPECT_EQ(cli.at("Build Cache"), buildCache.count);

    test::TempDir home;
    const auto result = [&] {
        test::ScopedEnvironment environment;
        environment.set("DOCKER_HOST", "unix://" + engine->socket);
        return DiskScanner::live(shippedRules())
            .scan(optionsFor(home.path()), LivenessInput::nothingRunning(), DiskCache{});
    }();

    EXPECT_EQ(result.docker, DockerDiskState::running);
    EXPECT_TRUE(result.complete);
    const auto items = dockerItems(result);
    ASSERT_EQ(items.size(), 4u);

    using Argv = std::optional<std::vector<std::string>>;
    const struct {
        const char* path;
        const char* ruleID;
        DiskSafety safety;
        DockerDiskUsage::Figure figure;
        Argv argv;
    } expected[] = {
        {"docker://images", "docker-images", DiskSafety::review, images,
         std::vector<std::string>{"docker", "image", "prune", "-a"}},
        {"docker://buildCache", "docker-build-cache", DiskSafety::safe, buildCache,
         std::vector<std::string>{"docker", "builder", "prune", "-a"}},
        {"docker://containers", "docker-containers", DiskSafety::review, containers,
         std::vector<std::string>{"docker", "container", "prune"}},
        {"docker://volumes", "docker-volumes", DiskSafety::reportOnly, volumes, std::nullopt},
    };
    for (const auto& want : expected) {
        SCOPED_TRACE(want.path);
        ASSERT_TRUE(items.count(want.path));
        const DiskItem& item = *items.at(want.path);
        EXPECT_EQ(item.ruleID, want.ruleID);
        EXPECT_EQ(item.safety, want.safety);
        EXPECT_EQ(item.bytes, want.figure.bytes);
        EXPECT_EQ(item.uniqueBytes, std::min(want.figure.bytes, want.figure.reclaimableBytes));
        EXPECT_EQ(item.fileCount, want.figure.count);
        EXPECT_FALSE(item.identity);
        EXPECT_FALSE(item.blocked) << item.blocked.value_or("");
        // Docker's prune commands run from the Terminal script only, never from the application.
        EXPECT_EQ(item.clean.argv, want.argv);
        EXPECT_EQ(item.clean.terminalOnly, want.argv ? std::optional<bool>(true) : std::nullopt);
        EXPECT_EQ(commandArgv(item), want.argv);
        EXPECT_EQ(item.isActionable(), want.argv.has_value());
    }
    // The shared layer of the unused import is not counted as space a prune frees.
    EXPECT_LT(items.at("docker://images")->uniqueBytes, items.at("docker://images")->bytes);
    EXPECT_EQ(items.at("docker://volumes")->uniqueBytes, 0u);
}

void DiskScannerDockerTest::StoppedEngineIsNotRunning() {
    const std::string socket = engine->socket;
    engine->stop();
    test::TempDir home;
    const DiskScanner scanner(shippedRules(), readerOver(socket), nullptr);
    const auto result = scanner.scan(optionsFor(home.path()), LivenessInput::nothingRunning(), DiskCache{});
    EXPECT_EQ(result.docker, DockerDiskState::notRunning);
    EXPECT_TRUE(dockerItems(result).empty());
    EXPECT_TRUE(result.complete);
}

// One test, so the engine starts once per program even when every test case
// runs in a process of its own.
TEST_F(DiskScannerDockerTest, ScansARealEngineThenItsAbsence) {
    {
        SCOPED_TRACE("FindsEachKindWithTheEnginesFigures");
        FindsEachKindWithTheEnginesFigures();
    }
    {
        SCOPED_TRACE("StoppedEngineIsNotRunning");
        StoppedEngineIsNotRunning();
    }
}

// No engine behind the path: nothing there, a socket file nobody listens on
// (an engine that died without cleaning up), a plain file.
TEST(DiskScannerNoDockerTest, NothingAnsweringIsNotRunning) {
    test::TempDir dir;
    const std::string stale = (dir / "stale.sock").string();
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        stale.copy(address.sun_path, sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    std::ofstream(dir / "plain.sock") << "not a socket";
    for (const std::string& path : {(dir / "missing.sock").string(), stale, (dir / "plain.sock").string()}) {
        SCOPED_TRACE(path);
        const DiskScanner scanner(shippedRules(), readerOver(path), nullptr);
        const auto result =
            scanner.scan(optionsFor(dir.path()), LivenessInput::nothingRunning(), DiskCache{});
        EXPECT_EQ(result.docker, DockerDiskState::notRunning);
        EXPECT_TRUE(dockerItems(result).empty());
    }
}

// An engine that sends its head and then a byte now and then never falls
// silent: the scan still ends, by the Docker reading's own limit, run beside
// the walks; and a stop request ends that reading at once.
TEST(DiskScannerNoDockerTest, AnEngineThatTricklesIsCutOffByItsLimitOrAStop) {
    test::TempDir dir;
    const std::string socket = (dir / "docker.sock").string();
    auto engine = test::ScriptedSocketServer::unixSocket(socket, [](int fd, const std::string&) {
        test::ScriptedSocketServer::trickle(fd, "HTTP/1.1 200 OK\r\n\r\n", 6000,
                                            std::chrono::milliseconds(100));
    });
    const auto readerWithin = [&](double limit) {
        return [&socket, limit](std::stop_token stop) {
            return DockerClient::diskUsageWithin({socket}, limit, std::move(stop));
        };
    };

    const DiskScanner limited(shippedRules(), readerWithin(1), nullptr);
    const auto cut = limited.scan(optionsFor(dir.path()), LivenessInput::nothingRunning(), DiskCache{});
    EXPECT_EQ(cut.docker, DockerDiskState::notRunning);
    EXPECT_TRUE(cut.complete);

    // A limit far past any test's bound: only the stop can end it.
    const DiskScanner patient(shippedRules(), readerWithin(3600), nullptr);
    std::stop_source stop;
    const int before = engine->connections();
    std::thread stopper([&] {
        test::waitUntil([&] { return engine->connections() > before; }, std::chrono::seconds(60));
        stop.request_stop();
    });
    const auto stopped = patient.scan(optionsFor(dir.path()), LivenessInput::nothingRunning(), DiskCache{},
                                      {}, stop.get_token());
    stopper.join();
    EXPECT_EQ(stopped.docker, DockerDiskState::notRunning);
    EXPECT_FALSE(stopped.complete);
}

} // namespace
} // namespace havlorn
