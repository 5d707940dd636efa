/*
 * Exercises the Docker client without a running engine. Most tests put a scripted transport behind
 * the client, which turns a method and path into a reply and records the call, so both the decoded
 * result and the exact requests can be checked. Socket discovery works on temporary home folders
 * and one local socket server, while the statistics and disk usage tests mainly feed JSON straight
 * to the parsers. Many scripts capture test locals by reference, so those locals must live as long
 * as the client is used.
 */
#include "HavlornCore/docker/DockerClient.h"
#include "HavlornCore/docker/linux/UnixSocketTransport.h"
#include "HavlornCore/support/ScriptedSocketServer.h"
#include "HavlornLogic/foundation/Sha256.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/EndsWithin.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

using namespace havlorn;
namespace fs = std::filesystem;

namespace {

// One recorded request. The strings are owned copies, because the views passed to the transport
// need not outlive the call. An empty limit or deadline means the client set none.
struct Call {
    std::string method;
    std::string path;
    std::optional<double> timeLimit;
    std::optional<DockerCallLimits::Clock::time_point> deadline;
    // Tells whether the request carried a token tied to a stop source, not whether a stop was
    // asked for.
    bool stoppable = false;
};

// A transport that answers from a script and records what was asked.
class FakeTransport final : public DockerTransport {
  public:
    using Script = std::function<DockerReply(const std::string& method, const std::string& path)>;
    explicit FakeTransport(Script script) : script_(std::move(script)) {}

    using DockerTransport::request;
    // Records the call before running the script, so a request whose script throws is still
    // counted; the statistics test relies on that.
    DockerReply request(std::string_view method, std::string_view path,
                        const DockerCallLimits& limits) const override {
        {
            // The lock covers only the recording. The script runs outside it, so it may itself
            // look at the recorded calls without deadlocking, but it gets no protection for state
            // of its own.
            std::lock_guard guard(mutex_);
            calls_.push_back({std::string(method), std::string(path), limits.waitLimit, limits.deadline,
                              limits.stop.stop_possible()});
        }
        return script_(std::string(method), std::string(path));
    }
    // Returns a copy made under the lock, so a test can go through it while further requests are
    // being recorded.
    std::vector<Call> calls() const {
        std::lock_guard guard(mutex_);
        return calls_;
    }

  private:
    Script script_;
    // Both are mutable because the transport's request is const, yet has to record.
    mutable std::mutex mutex_;
    mutable std::vector<Call> calls_;
};

// The client and the test share one transport: the client sends through it and the test reads the
// calls from the same object afterwards.
std::pair<DockerClient, std::shared_ptr<FakeTransport>> clientWith(FakeTransport::Script script) {
    auto transport = std::make_shared<FakeTransport>(std::move(script));
    return {DockerClient(transport), transport};
}

// A full-length container id: 64 characters, all of them hex digits, so it passes the id check in
// stop.
const std::string kId(64, 'a');

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

} // namespace

// --- socket candidates and discovery

TEST(DockerClientTest, CandidatesPutDockerHostFirstWithoutRepeats) {
    test::TempDir home;
    const std::string h = home.path();
    DockerClient::Environment env{{"DOCKER_HOST", "unix:///var/run/docker.sock"},
                                  {"XDG_RUNTIME_DIR", "/run/user/1000"}};
    EXPECT_EQ(DockerClient::socketCandidates(env, h),
              (std::vector<std::string>{"/var/run/docker.sock", h + "/.docker/run/docker.sock",
                                        "/run/user/1000/docker.sock", h + "/.orbstack/run/docker.sock",
                                        h + "/.colima/default/docker.sock"}));

    // A TCP address adds nothing, and no XDG_RUNTIME_DIR means no rootless socket.
    EXPECT_EQ(
        DockerClient::socketCandidates({{"DOCKER_HOST", "tcp://127.0.0.1:2375"}}, h),
        (std::vector<std::string>{h + "/.docker/run/docker.sock", "/var/run/docker.sock",
                                  h + "/.orbstack/run/docker.sock", h + "/.colima/default/docker.sock"}));
}

// Docker's config.json names the current context, and that context's meta.json holds the endpoint.
// A usable endpoint goes after DOCKER_HOST and before the fixed candidates; otherwise the other
// entries stay as they are.
TEST(DockerClientTest, CurrentContextEndpointComesSecond) {
    struct Case {
        const char* name;
        std::string config;
        std::string host; // meta.json's docker Host, for the context "colima"
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"unix context",
         R"({"currentContext":"colima"})",
         "unix:///tmp/x.sock",
         {"/d.sock", "/tmp/x.sock", "/fixed"}},
        {"default context", R"({"currentContext":"default"})", "unix:///tmp/x.sock", {"/d.sock", "/fixed"}},
        {"tcp context", R"({"currentContext":"colima"})", "tcp://1.2.3.4:2375", {"/d.sock", "/fixed"}},
        {"malformed config", R"({"currentContext":7})", "unix:///tmp/x.sock", {"/d.sock", "/fixed"}},
        {"no context", R"({})", "unix:///tmp/x.sock", {"/d.sock", "/fixed"}},
    };
    for (const auto& c : cases) {
        test::TempDir home;
        writeFile(home / ".docker/config.json", c.config);
        // The metadata folder is named by the SHA-256 of the context name. It is written for every
        // row, so the default, malformed and absent contexts have a valid endpoint within reach
        // that they must not pick up.
        writeFile(home / ".docker/contexts/meta" / sha256::hex("colima") / "meta.json",
                  R"({"Name":"colima","Endpoints":{"docker":{"Host":")" + c.host +
                      R"(","SkipTLSVerify":false}}})");
        // The third argument takes the place of the built-in candidates, which keeps the expected
        // lists short.
        EXPECT_EQ(
            DockerClient::socketCandidates({{"DOCKER_HOST", "unix:///d.sock"}}, home.path(), {"/fixed"}),
            c.expected)
            << c.name;
    }
    // A FIFO in the config's place is not waited on.
    test::TempDir home;
    fs::create_directories(home / ".docker");
    const fs::path fifo = home / ".docker/config.json";
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // The time limit turns such a hang into a failed test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> found;
    EXPECT_TRUE(test::endsWithin(
        [&] {
            found =
                DockerClient::socketCandidates({{"DOCKER_HOST", "unix:///d.sock"}}, home.path(), {"/fixed"});
        },
        {fifo}, std::chrono::seconds(10)))
        << "waited on the FIFO";
    // The unreadable config costs only the context's entry; the other candidates are still
    // returned.
    EXPECT_EQ(found, (std::vector<std::string>{"/d.sock", "/fixed"}));
}

TEST(DockerClientTest, DiscoveryTakesTheFirstSocketFollowingLinks) {
    test::TempDir dir;
    const std::string sock = dir / "engine.sock";
    // The server has to stay in scope, so that a real socket exists at this path while discovery
    // looks for one. Its handler does nothing, as no request is expected.
    auto engine = test::ScriptedSocketServer::unixSocket(sock, [](int, const std::string&) {});
    writeFile(dir / "plain", "not a socket");
    fs::create_symlink(dir / "plain", dir / "link-to-file");
    fs::create_symlink(sock, dir / "link-to-socket");

    // The first three must be passed over: nothing there, a plain file, and a link to a plain
    // file. The link to the socket stands before the socket itself, so the result also shows that
    // the link's own path is returned, not its target.
    const std::vector<std::string> candidates{dir / "missing", dir / "plain", dir / "link-to-file",
                                              dir / "link-to-socket", sock};
    EXPECT_EQ(DockerClient::firstSocket(candidates), (dir / "link-to-socket").string());
    auto client = DockerClient::discover(candidates, 7.5);
    ASSERT_TRUE(client);
    // The path and timeout belong to the concrete transport, so the cast is needed to see that
    // discovery passed both on unchanged.
    auto* transport = dynamic_cast<const UnixSocketTransport*>(&client->transport());
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport->path(), (dir / "link-to-socket").string());
    EXPECT_EQ(transport->timeout(), 7.5);

    EXPECT_FALSE(DockerClient::discover({dir / "plain"}, 3));
    EXPECT_EQ(engine->connections(), 0); // discovery connects to nothing
}

// --- version, containers, grouping, stop

TEST(DockerClientTest, ApiVersionErrors) {
    // A row with no error expects the version 1.41; the others name the exact error that must be
    // thrown.
    struct Case {
        DockerReply reply;
        std::optional<DockerError> error;
    };
    // The version becomes part of later request paths, so a value with slashes or dots out of
    // place is refused just like a missing or empty one.
    const std::vector<Case> cases{
        {{200, R"({"ApiVersion":"1.41","Version":"20.10"})"}, std::nullopt},
        {{500, "{}"}, DockerError::http(500)},
        {{200, R"({"Version":"20.10"})"}, DockerError::badResponse()},
        {{200, "not json"}, DockerError::badResponse()},
        {{200, R"({"ApiVersion":"1.41/../../x"})"}, DockerError::badResponse()},
        {{200, R"({"ApiVersion":""})"}, DockerError::badResponse()},
    };
    for (const auto& c : cases) {
        auto [client, fake] = clientWith([&](auto&, auto&) { return c.reply; });
        // Both outcomes are checked: a row that should fail but returns trips the EXPECT_FALSE,
        // and one that should succeed but throws trips the ASSERT_TRUE.
        try {
            EXPECT_EQ(client.apiVersion(), "1.41");
            EXPECT_FALSE(c.error) << c.reply.body;
        } catch (const DockerError& e) {
            ASSERT_TRUE(c.error) << c.reply.body;
            EXPECT_TRUE(e == *c.error) << c.reply.body;
        }
        EXPECT_EQ(fake->calls().at(0).path, "/version");
    }
}

TEST(DockerClientTest, ContainerListDecodesNamesPortsAndLabels) {
    // The first container has one port published on IPv4 and IPv6, one unpublished and one UDP
    // port. The second has no names, no ports and null labels, which must all be accepted.
    const std::string body = R"([
      {"Id":")" + kId + R"(","Names":["/api"],"Image":"node:20","State":"running","Status":"Up 2 minutes",
       "Created":1700000000,"Ports":[{"PrivatePort":3000,"PublicPort":8080,"Type":"tcp","IP":"0.0.0.0"},
                                     {"PrivatePort":3000,"PublicPort":8080,"Type":"tcp","IP":"::"},
                                     {"PrivatePort":9229,"Type":"tcp"},
                                     {"PrivatePort":53,"PublicPort":3000,"Type":"udp"}],
       "Labels":{"com.docker.compose.project":"shop","other":"x"}},
      {"Id":")" + std::string(64, 'b') +
                             R"(","Image":"redis","State":"paused","Status":"Paused","Created":1700000001,
       "Labels":null}
    ])";
    auto [client, fake] = clientWith([&](auto&, auto&) { return DockerReply{200, body}; });
    auto list = client.containers("1.41");
    EXPECT_EQ(fake->calls().at(0).path, "/v1.41/containers/json");
    ASSERT_EQ(list.size(), 2u);
    // The engine's names start with a slash, which is dropped.
    EXPECT_EQ(list[0].name, "api");
    EXPECT_EQ(list[0].created, Timestamp::fromSecondsSince1970(1700000000));
    EXPECT_EQ(list[0].composeProject, "shop");
    EXPECT_EQ(list[0].composeService, std::nullopt);
    EXPECT_EQ(list[0].ports.size(), 4u);
    EXPECT_EQ(list[0].ports[2].publicPort, std::nullopt);
    // The list of four ports shrinks to two: 8080 appears once despite its two addresses, 9229 has
    // no public port, and the UDP port 3000 counts too. The result is sorted.
    EXPECT_EQ(list[0].publishedPorts(), (std::vector<std::uint16_t>{3000, 8080}));
    // Without a name, the first 12 characters of the id stand in for it.
    EXPECT_EQ(list[1].name, "bbbbbbbbbbbb");
    EXPECT_EQ(list[1].composeProject, std::nullopt);
}

TEST(DockerClientTest, OneBadElementFailsTheWholeList) {
    for (
        const std::string element :
        {R"({"Id":"a","Image":"i","State":"running","Status":"s"})", // no Created
         R"({"Id":"a","Image":"i","State":"running","Status":"s","Created":1,"Ports":[{"PrivatePort":70000,"Type":"tcp"}]})",
         R"({"Id":"a","Image":"i","State":"running","Status":"s","Created":1,"Labels":{"x":1}})"}) {
        // Each element breaks one rule: Created is missing, port 70000 is above the 16-bit maximum
        // of 65535, or a label's value is a number. The call throws instead of returning a
        // shortened list.
        auto [client, fake] = clientWith([&](auto&, auto&) { return DockerReply{200, "[" + element + "]"}; });
        EXPECT_THROW(client.containers("1.41"), DockerError) << element;
    }
    auto [client, fake] = clientWith([](auto&, auto&) { return DockerReply{200, "{}"}; });
    EXPECT_THROW(client.containers("1.41"), DockerError);
    // The version is checked before a path is built from it, so the call count below stays at the
    // one request made for the object reply.
    EXPECT_THROW(client.containers("1.41/../x"), DockerError);
    EXPECT_TRUE(fake->calls().size() == 1); // the refused version sent nothing
}

TEST(DockerClientTest, GroupsSortByProjectThenNameWithNoProjectLast) {
    auto make = [](std::string name, std::optional<std::string> project) {
        DockerContainer c;
        // The id must be copied before the next line moves the name away.
        c.id = name;
        c.name = std::move(name);
        c.composeProject = std::move(project);
        return c;
    };
    // The input is deliberately out of order. Groups sort by project, and containers without one
    // come last under their own heading.
    auto groups = DockerClient::group({make("db", "b"), make("solo", std::nullopt), make("web", "a"),
                                       make("db", "a"), make("api", "a"), make("Zed", "a")});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].id(), "a");
    EXPECT_EQ(groups[1].id(), "b");
    EXPECT_EQ(groups[2].id(), "(no project)");
    std::vector<std::string> names;
    for (const auto& c : groups[0].containers)
        names.push_back(c.name);
    // Names compare by character code, so the capital Z comes before the lowercase names.
    EXPECT_EQ(names, (std::vector<std::string>{"Zed", "api", "db", "web"}));
}

TEST(DockerClientTest, SnapshotKeepsRunningContainersOnly) {
    auto container = [](char id, const std::string& state) {
        return R"({"Id":")" + std::string(64, id) + R"(","Names":["/)" + std::string(1, id) +
               R"("],"Image":"i","State":")" + state + R"(","Status":"s","Created":1})";
    };
    const std::string list = "[" + container('a', "running") + "," + container('b', "paused") + "," +
                             container('c', "restarting") + "]";
    // The snapshot asks for the version first and then for the list, so the script tells the two
    // apart by path.
    auto [client, fake] = clientWith([&](auto&, const std::string& path) {
        return path == "/version" ? DockerReply{200, R"({"ApiVersion":"1.43"})"} : DockerReply{200, list};
    });
    auto snapshot = client.snapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->apiVersion, "1.43");
    // Only the running container is left; the paused and restarting ones go, and they leave no
    // empty group behind.
    ASSERT_EQ(snapshot->groups.size(), 1u);
    ASSERT_EQ(snapshot->groups[0].containers.size(), 1u);
    EXPECT_EQ(snapshot->groups[0].containers[0].name, "a");

    // An engine with no containers still gives a snapshot, with no groups in it. That differs from
    // the next case, where a failed request gives no snapshot at all.
    auto [empty, f2] = clientWith([&](auto&, const std::string& path) {
        return path == "/version" ? DockerReply{200, R"({"ApiVersion":"1.43"})"} : DockerReply{200, "[]"};
    });
    ASSERT_TRUE(empty.snapshot());
    EXPECT_TRUE(empty.snapshot()->groups.empty());

    auto [missing, f3] = clientWith([](auto&, auto&) { return DockerReply{404, ""}; });
    EXPECT_FALSE(missing.snapshot());
}

TEST(DockerClientTest, StopChecksTheIdAndWaitsLongerThanTheEngine) {
    // The reply depends on the id in the path. 204 means stopped and 304 already stopped, and both
    // count as success; 404 must reach the caller as an error.
    auto [client, fake] = clientWith([](auto&, const std::string& path) {
        if (path.find("/bbbbbbbbbbbb/") != std::string::npos) return DockerReply{304, ""};
        if (path.find("/cccccccccccc/") != std::string::npos) return DockerReply{404, "{}"};
        return DockerReply{204, ""};
    });
    client.stop(kId, "1.41");
    auto call = fake->calls().at(0);
    EXPECT_EQ(call.method, "POST");
    EXPECT_EQ(call.path, "/v1.41/containers/" + kId + "/stop?t=10");
    ASSERT_TRUE(call.timeLimit);
    // The engine may take the whole ten seconds of t=10 before it answers. A client limit no
    // longer than that could give up on a stop that is still going to succeed.
    EXPECT_GT(*call.timeLimit, double(DockerClient::stopTimeout));

    client.stop("bbbbbbbbbbbb", "1.41"); // already stopped
    try {
        client.stop("cccccccccccc", "1.41");
        ADD_FAILURE() << "404 must throw";
    } catch (const DockerError& e) {
        EXPECT_TRUE(e == DockerError::http(404));
    }
    // The count is taken here so that the comparison after the loop proves the bad ids were
    // refused before anything was sent.
    const auto sent = fake->calls().size();
    for (const std::string bad : {"abc-123", "", "../../x", "abc/def"}) {
        try {
            client.stop(bad, "1.41");
            ADD_FAILURE() << bad;
        } catch (const DockerError& e) {
            EXPECT_EQ(e.kind(), DockerError::Kind::badResponse);
        }
    }
    EXPECT_EQ(fake->calls().size(), sent);
}

// The disk scan and the refresh bound the whole reading: every request of a
// bounded copy carries its deadline and stop token, a stop keeping its own
// longer wait; the original stays unbounded.
TEST(DockerClientTest, ABoundedCopyHandsItsDeadlineAndStopToEveryRequest) {
    auto [client, fake] = clientWith([](auto&, const std::string& path) {
        return path == "/version" ? DockerReply{200, R"({"ApiVersion":"1.41"})"} : DockerReply{204, ""};
    });
    // The deadline is a fixed point in time, so several requests share one budget instead of each
    // starting a new one.
    const auto deadline = DockerCallLimits::in(20);
    std::stop_source stop;
    const DockerClient bounded = client.bounded(deadline, stop.get_token());
    // The argument is evaluated before stop sends anything, so call 0 is the version request and
    // call 1 the stop. Call 2 comes from the original client.
    bounded.stop(kId, bounded.apiVersion());
    client.apiVersion();
    const auto calls = fake->calls();
    ASSERT_EQ(calls.size(), 3u);
    for (int i : {0, 1}) {
        EXPECT_EQ(calls[i].deadline, deadline) << calls[i].path;
        EXPECT_TRUE(calls[i].stoppable) << calls[i].path;
    }
    // The version request has no wait limit of its own and is held only by the deadline, while the
    // stop carries both.
    EXPECT_FALSE(calls[0].timeLimit);
    EXPECT_EQ(calls[1].timeLimit, DockerClient::stopTimeout + DockerClient::stopAnswerMargin);
    EXPECT_FALSE(calls[2].deadline);
    EXPECT_FALSE(calls[2].stoppable);
}

// --- statistics

TEST(DockerStatsTest, ParsesTheEngineDocument) {
    struct Case {
        const char* name;
        std::string body;
        DockerStats expected;
    };
    // The container used 1,000,000,000 of the system's 10,000,000,000 between the samples, a
    // tenth. Times 4 CPUs that is 40 percent. With online_cpus 0 the factor is 1, which gives 10.
    const std::string cpu =
        R"("cpu_stats":{"cpu_usage":{"total_usage":2000000000},"system_cpu_usage":40000000000,"online_cpus":4},)"
        R"("precpu_stats":{"cpu_usage":{"total_usage":1000000000},"system_cpu_usage":30000000000})";
    DockerStats forty;
    forty.cpuPercent = 40.0;
    DockerStats ten;
    ten.cpuPercent = 10.0;
    DockerStats mem70;
    // 100,000,000 in use less 30,000,000 inactive. The cache figure of 1 is ignored when
    // inactive_file is present, and is subtracted only when it is not, as in the next value.
    mem70.memory = 70000000;
    mem70.memoryLimit = 500;
    DockerStats mem90;
    mem90.memory = 90000000;
    DockerStats net;
    // Sums over the interfaces: 100 + 10 in and 50 + 5 out. The entry that is not an object is
    // skipped.
    net.netIn = 110;
    net.netOut = 55;
    DockerStats disk;
    // 4096 + 8192, since the operation name is matched in either case. Total and the numeric op
    // add nothing.
    disk.diskRead = 12288;
    disk.diskWrite = 1;
    // The edge rows fix how odd input is handled: inactive memory above usage gives 0 and doesn't
    // wrap around, 1e30 is held at the 64-bit maximum, and -5 becomes 0. A non-object entry in the
    // block list voids its whole sum, unlike one among the networks.
    const std::vector<Case> cases{
        {"cpu", "{" + cpu + "}", forty},
        {"cpu without online_cpus",
         R"({"cpu_stats":{"cpu_usage":{"total_usage":2000000000},"system_cpu_usage":40000000000,"online_cpus":0},)"
         R"("precpu_stats":{"cpu_usage":{"total_usage":1000000000},"system_cpu_usage":30000000000}})",
         ten},
        {"no delta",
         R"({"cpu_stats":{"cpu_usage":{"total_usage":5},"system_cpu_usage":9},"precpu_stats":{"cpu_usage":{"total_usage":5},"system_cpu_usage":9}})",
         DockerStats{}},
        {"memory less inactive",
         R"({"memory_stats":{"usage":100000000,"limit":500,"stats":{"inactive_file":30000000,"cache":1}}})",
         mem70},
        {"memory falls back to cache", R"({"memory_stats":{"usage":100000000,"stats":{"cache":10000000}}})",
         mem90},
        {"inactive above usage", R"({"memory_stats":{"usage":10,"stats":{"inactive_file":30}}})",
         DockerStats{}},
        {"networks",
         R"({"networks":{"eth0":{"rx_bytes":100,"tx_bytes":50},"eth1":{"rx_bytes":10,"tx_bytes":5},"x":3}})",
         net},
        {"block io",
         R"({"blkio_stats":{"io_service_bytes_recursive":[{"major":8,"op":"Read","value":4096},{"major":9,"op":"read","value":8192},)"
         R"({"op":"Write","value":1},{"op":"Total","value":99},{"op":7,"value":5}]}})",
         disk},
        {"block io with a non-object entry",
         R"({"blkio_stats":{"io_service_bytes_recursive":[{"op":"read","value":4},3]}})", DockerStats{}},
        {"huge and negative counts clamp", R"({"networks":{"a":{"rx_bytes":1e30,"tx_bytes":-5}}})",
         DockerStats{0, 0, 0, UINT64_MAX, 0, 0, 0}},
        {"strings count as zero", R"({"memory_stats":{"usage":"100","limit":true}})", DockerStats{}},
    };
    for (const auto& c : cases) {
        auto parsed = DockerStats::parse(c.body);
        ASSERT_TRUE(parsed) << c.name;
        EXPECT_DOUBLE_EQ(parsed->cpuPercent, c.expected.cpuPercent) << c.name;
        EXPECT_EQ(parsed->memory, c.expected.memory) << c.name;
        EXPECT_EQ(parsed->memoryLimit, c.expected.memoryLimit) << c.name;
        EXPECT_EQ(parsed->netIn, c.expected.netIn) << c.name;
        EXPECT_EQ(parsed->netOut, c.expected.netOut) << c.name;
        EXPECT_EQ(parsed->diskRead, c.expected.diskRead) << c.name;
        EXPECT_EQ(parsed->diskWrite, c.expected.diskWrite) << c.name;
    }
    // A wrongly typed field counts as zero, but a document that is not a JSON object gives no
    // statistics at all.
    EXPECT_FALSE(DockerStats::parse("[1,2]"));
    EXPECT_FALSE(DockerStats::parse("nope"));
}

TEST(DockerStatsTest, StatsLeaveOutWhatCannotBeSampled) {
    const std::string good = std::string(64, 'a'), failing = std::string(64, 'b'),
                      array = std::string(64, 'c'), gone = std::string(64, 'd');
    // The explicit return type lets the branches return braced replies. Each id fails in its own
    // way: a thrown error, a body that is not an object, and a 404.
    auto [client, fake] = clientWith([&](auto&, const std::string& path) -> DockerReply {
        if (path.find(failing) != std::string::npos) throw DockerError::badResponse();
        if (path.find(array) != std::string::npos) return {200, "[]"};
        if (path.find(gone) != std::string::npos) return {404, "{}"};
        return {200, R"({"memory_stats":{"usage":5}})"};
    });
    // Failures are left out one by one, so the good container keeps its figures whatever happens
    // to the others.
    auto result = client.stats({good, failing, array, gone, "ab/cd"}, "1.41");
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result.at(good).memory, 5u);
    EXPECT_EQ(fake->calls().size(), 4u); // the slash id is never requested
    // stream=false asks the engine for a single answer; by default this endpoint keeps sending
    // samples.
    EXPECT_EQ(fake->calls()[0].path, "/v1.41/containers/" + good + "/stats?stream=false");

    EXPECT_TRUE(client.stats({}, "1.41").empty());
    // An unusable version gives an empty result here instead of an exception, and sends nothing,
    // as the unchanged count below shows.
    EXPECT_TRUE(client.stats({good}, "x").empty());
    EXPECT_EQ(fake->calls().size(), 4u);
}

// --- disk usage

TEST(DockerDiskUsageTest, ReducesTheFourFigures) {
    using F = DockerDiskUsage::Figure;
    struct Case {
        const char* name;
        std::string body;
        DockerKind kind;
        // The order is total size, reclaimable size, count. An unused image of 100 with 30 shared
        // gives {100, 70, 1}.
        F expected;
    };
    // Images count only when Containers is exactly 0; -1 or a missing value leaves them out. Build
    // cache without InUse is left out as well, so 10 + 20 gives 30, of which only the unshared 10
    // is reclaimable. Volumes all count, even with an unknown size of -1, which adds 0. The
    // saturation row needs its third image: two of the largest signed values add up to one below
    // UINT64_MAX, and the extra 9 goes past it.
    const std::vector<Case> cases{
        {"empty", "{}", DockerKind::images, F{}},
        {"nulls", R"({"Images":null,"Containers":null,"Volumes":null,"BuildCache":null})",
         DockerKind::volumes, F{}},
        {"unused image", R"({"Images":[{"Containers":0,"Size":100,"SharedSize":30}]})", DockerKind::images,
         F{100, 70, 1}},
        {"negative shared", R"({"Images":[{"Containers":0,"Size":100,"SharedSize":-1}]})", DockerKind::images,
         F{100, 100, 1}},
        {"shared above size", R"({"Images":[{"Containers":0,"Size":100,"SharedSize":150}]})",
         DockerKind::images, F{100, 0, 1}},
        {"used images", R"({"Images":[{"Containers":1,"Size":100},{"Containers":-1,"Size":5},{"Size":7}]})",
         DockerKind::images, F{}},
        {"build cache",
         R"({"BuildCache":[{"Size":10,"InUse":false,"Shared":false},{"Size":20,"InUse":false,"Shared":true},)"
         R"({"Size":40,"InUse":true},{"Size":80}]})",
         DockerKind::buildCache, F{30, 10, 2}},
        {"stopped containers",
         R"({"Containers":[{"State":"exited","SizeRw":5},{"State":"created","SizeRw":7},{"State":"running","SizeRw":1},)"
         R"({"State":"paused","SizeRw":1},{"SizeRw":100}]})",
         DockerKind::containers, F{12, 12, 2}},
        {"capital Running is stopped", R"({"Containers":[{"State":"Running","SizeRw":3}]})",
         DockerKind::containers, F{3, 3, 1}},
        {"volumes",
         R"({"Volumes":[{"UsageData":{"Size":100,"RefCount":1}},{"UsageData":{"Size":-1,"RefCount":0}},{"Name":"v"}]})",
         DockerKind::volumes, F{100, 0, 3}},
        {"sums saturate",
         R"({"Images":[{"Containers":0,"Size":9223372036854775807},{"Containers":0,"Size":9223372036854775807},{"Containers":0,"Size":9}]})",
         DockerKind::images, F{UINT64_MAX, UINT64_MAX, 3}},
    };
    for (const auto& c : cases) {
        const auto usage = DockerDiskUsage::parse(c.body);
        EXPECT_EQ(usage.figure(c.kind), c.expected) << c.name;
    }
    // Unlike the statistics, a wrongly typed field here fails the whole document, so no figure is
    // silently too low.
    for (const std::string bad : {R"({"Images":[{"Containers":0,"Size":"100"}]})", "[]", "not json",
                                  R"({"Volumes":[3]})", R"({"BuildCache":[{"InUse":"no"}]})"}) {
        try {
            DockerDiskUsage::parse(bad);
            ADD_FAILURE() << bad;
        } catch (const DockerError& e) {
            EXPECT_EQ(e.kind(), DockerError::Kind::badResponse) << bad;
        }
    }
}

TEST(DockerDiskUsageTest, ClientRequestsSystemDf) {
    // The df path matches only if the version from the first reply was put into it; any other
    // request gets a 500.
    auto [client, fake] = clientWith([](auto&, const std::string& path) -> DockerReply {
        if (path == "/version") return {200, R"({"ApiVersion":"1.41"})"};
        if (path == "/v1.41/system/df") return {200, R"({"Volumes":[{"Name":"v"}]})"};
        return {500, ""};
    });
    auto usage = client.diskUsage();
    ASSERT_TRUE(usage);
    // A volume without usage data still counts.
    EXPECT_EQ(usage->volumes.count, 1);

    auto [failing, f2] = clientWith([](auto&, auto&) { return DockerReply{500, ""}; });
    try {
        // With a version given, the error reaches the caller. Without one, the same failure gives
        // an empty result, as the last check shows.
        failing.diskUsage("1.41");
        ADD_FAILURE();
    } catch (const DockerError& e) {
        EXPECT_TRUE(e == DockerError::http(500));
    }
    EXPECT_FALSE(failing.diskUsage());
}

TEST(DockerKindTest, RawValues) {
    for (auto kind :
         {DockerKind::images, DockerKind::buildCache, DockerKind::containers, DockerKind::volumes})
        EXPECT_EQ(dockerKindFromString(toString(kind)), kind);
    // Matching is case-sensitive, so the engine's own key for images is not a valid raw value.
    EXPECT_FALSE(dockerKindFromString("Images"));
}
