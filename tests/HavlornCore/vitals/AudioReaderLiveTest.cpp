// The audio reader against Debian's pulseaudio, run as nobody in a temporary
// HOME and runtime folder with two null sinks, and against captured pactl text.
#include "HavlornCore/support/ChildProcess.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/support/ScopedEnvironment.h"
#include "HavlornCore/system/SystemCommandRunner.h"
#include "HavlornCore/vitals/AudioReader.h"
#include "HavlornCore/vitals/VitalsNumbers.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/PrivateUser.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

using namespace havlorn;
namespace fs = std::filesystem;

namespace {

// A private server for one test. The constructor doesn't throw when the server can't start but
// leaves the reason in problem, so the test has to look there before using anything else. An empty
// problem means that pactl has already had an answer.
class PulseServer {
  public:
    PulseServer() {
        if (!fs::exists("/usr/bin/pulseaudio") || !fs::exists("/usr/bin/pactl")) {
            problem = "pulseaudio or pactl is not installed";
            return;
        }
        // As root the server is started under user 65534, so its home and runtime folders must
        // belong to that user.
        const bool root = ::geteuid() == 0;
        for (const char* sub : {"home", "run"}) {
            fs::create_directories(dir_ / sub);
            ::chmod((dir_ / sub).c_str(), 0700);
            if (root && ::chown((dir_ / sub).c_str(), 65534, 65534) != 0) problem = "chown failed";
        }
        // Lets user 65534 pass through the temporary folder to its own folders below it.
        if (root) ::chmod(dir_.path().c_str(), 0755);
        fs::create_directories(dir_ / "client/home");
        fs::create_directories(dir_ / "client/run");
        ::chmod((dir_ / "client/run").c_str(), 0700);
        // The place where a client looks below its runtime folder, which is what lets the last
        // part of the server test find it without an address.
        socket = (dir_ / "run/pulse/native").string();
        std::vector<std::string> argv;
        // setpriv replaces itself with the program that follows, so the child's pid is the
        // server's own and stop reaches it.
        if (root) argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        // With -n the default script isn't loaded, so only the modules given below exist. The
        // negative idle time keeps the server running while no client is connected.
        for (std::string a : {"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                              "--disable-shm=yes", "--log-target=stderr"})
            argv.push_back(a);
        // Sink one is loaded before sink two, and the test relies on that order for outputs[0] and
        // outputs[1]. Anonymous access is needed because the clients may run as another user and
        // don't have the server's cookie.
        for (std::string m :
             std::vector<std::string>{"module-null-sink sink_name=one sink_properties=device.description=One",
                                      "module-null-sink sink_name=two sink_properties=device.description=Two",
                                      "module-native-protocol-unix auth-anonymous=1 socket=" + socket})
            argv.insert(argv.end(), {"-L", m});
        try {
            // Its configuration, cookie and sockets are the server's alone.
            daemon_ = std::make_unique<test::ChildProcess>(
                argv, (dir_ / "pulseaudio.log").string(),
                test::privateUserEnvironment(dir_ / "home", dir_ / "run"));
        } catch (const std::exception& e) {
            problem = e.what();
            return;
        }
        // A started process doesn't mean a listening socket, so readiness is the first pactl info
        // that exits with 0.
        if (test::waitUntil([&] { return pactl({"info"}).first == 0; }, std::chrono::seconds(60),
                            std::chrono::milliseconds(50)))
            return;
        problem = "pulseaudio did not answer: " + test::readFileOrEmpty((dir_ / "pulseaudio.log").string());
    }
    ~PulseServer() {
        // There is no process when the constructor returned early.
        if (daemon_) daemon_->stop(5);
    }

    std::pair<int, std::string> pactl(std::vector<std::string> args) const {
        args.insert(args.begin(), "/usr/bin/pactl");
        return test::ChildProcess::run(args, 60, environment());
    }
    // For the clients: this server, and no caller's client settings or home.
    std::map<std::string, std::string> environment() const {
        auto environment = test::privateUserEnvironment(dir_ / "client/home", dir_ / "client/run");
        // Names the server explicitly, because the client's own runtime folder has no socket in
        // it.
        environment["PULSE_SERVER"] = "unix:" + socket;
        environment["PULSE_CLIENTCONFIG"] = config();
        return environment;
    }
    std::string config() const {
        const auto file = dir_ / "client.conf";
        // Without autospawn off, a client that can't connect might start a server of its own and
        // answer from that. The file is written on first use.
        if (!fs::exists(file)) std::ofstream(file) << "autospawn = no\n";
        return file.string();
    }
    fs::path runtime() const { return dir_ / "run"; }

    std::string problem;
    std::string socket;

  private:
    // Declared before the process, so it is destroyed after it and the server's folders outlast
    // the server.
    test::TempDir dir_;
    std::unique_ptr<test::ChildProcess> daemon_;
};

// The pointer leads into the snapshot passed in, so it is valid only until that snapshot is
// assigned again or destroyed. Null means that no client has this pid.
const AudioClient* clientOf(const AudioReader::Snapshot& s, pid_t pid) {
    auto it =
        std::find_if(s.clients.begin(), s.clients.end(), [&](const AudioClient& c) { return c.pid == pid; });
    return it == s.clients.end() ? nullptr : &*it;
}

// The system runner with a limit that only bounds a hang: the reader's own
// 2 s limit for pactl is a guess at a busy machine's speed, which this test
// must not make.
struct PatientRunner final : CommandRunning {
    using CommandRunning::run;
    // Changes the time limit in a copy and passes the other options on as they are. The using line
    // above keeps the base class's other run overloads callable, which this override would
    // otherwise hide.
    CommandResult run(const std::vector<std::string>& argv, const CommandOptions& options) override {
        CommandOptions patient = options;
        patient.timeout = test::scaledSeconds(60);
        return system.run(argv, patient);
    }
    SystemCommandRunner system;
};

template <typename F> bool eventually(F f) {
    return test::waitUntil(f, std::chrono::seconds(60), std::chrono::milliseconds(50));
}

} // namespace

TEST(AudioReader, DevicesVolumeMuteAndStreamsFromARealServer) {
    PulseServer server;
    if (!server.problem.empty()) {
        HAVLORN_SKIP_OR_FAIL(server.problem);
    }
    // The reader's pactl runs in this process's environment: its cookie and
    // settings go to the client's folders, not to the caller's.
    test::ScopedEnvironment environment;
    // The PULSE_ variables are left out on purpose: the reader has to reach the server through the
    // address it is given below, not through the environment.
    for (const auto& [name, value] : server.environment())
        if (name == "HOME" || name.starts_with("XDG_")) environment.set(name, value);
    PatientRunner runner;
    AudioReader reader(&runner, {"unix:" + server.socket, std::nullopt});

    auto snapshot = reader.read();
    ASSERT_EQ(snapshot.outputs.size(), 2u);
    EXPECT_EQ(snapshot.outputs[0].name, "One");
    EXPECT_TRUE(snapshot.outputs[0].isDefault);
    EXPECT_FALSE(snapshot.outputs[1].isDefault);
    EXPECT_EQ(snapshot.outputs[1].volume, 1.0f);
    EXPECT_TRUE(snapshot.clients.empty()); // pactl itself is not a client worth listing

    ASSERT_EQ(server.pactl({"set-sink-volume", "one", "20%"}).first, 0);
    ASSERT_EQ(server.pactl({"set-sink-volume", "two", "50%"}).first, 0);
    ASSERT_EQ(server.pactl({"set-sink-mute", "two", "1"}).first, 0);
    ASSERT_EQ(server.pactl({"set-default-sink", "two"}).first, 0);
    snapshot = reader.read();
    ASSERT_EQ(snapshot.outputs.size(), 2u);
    // Half of 65536 is exact in a float, so this can be compared directly. 20 % is not a whole
    // number of steps and is compared as a whole percentage instead.
    EXPECT_EQ(snapshot.outputs[1].volume, 0.5f);
    ASSERT_TRUE(snapshot.outputs[0].volume);
    EXPECT_EQ(vitals::wholeInt64(double(*snapshot.outputs[0].volume) * 100), 20);
    EXPECT_TRUE(snapshot.outputs[1].muted);
    // The default has moved to the second sink while the order of the outputs stayed the same.
    EXPECT_TRUE(snapshot.outputs[1].isDefault);
    EXPECT_FALSE(snapshot.outputs[0].muted);

    test::TempDir logs;
    // /dev/zero never ends, so the stream is still playing whenever the reader looks. The recorder
    // listens to the other sink's monitor, which keeps the two streams independent.
    test::ChildProcess player({"/usr/bin/pacat", "--device=two", "/dev/zero"}, (logs / "pacat.log").string(),
                              server.environment());
    test::ChildProcess recorder({"/usr/bin/parec", "--device=one.monitor"}, (logs / "parec.log").string(),
                                server.environment());
    // Streams show up some time after their processes start, so this reads until both are there.
    // Each round replaces the snapshot, and with it the clients that the old pointers led to, so
    // both are looked up anew. The last snapshot stays for the checks below, which may dereference
    // clientOf only because this assertion passed.
    ASSERT_TRUE(eventually([&] {
        snapshot = reader.read();
        const AudioClient* p = clientOf(snapshot, player.pid());
        const AudioClient* r = clientOf(snapshot, recorder.pid());
        return p && p->playing && r && r->recording;
    })) << "clients: "
        << snapshot.clients.size();
    EXPECT_FALSE(clientOf(snapshot, player.pid())->recording);
    EXPECT_FALSE(clientOf(snapshot, recorder.pid())->playing);

    // Found through the runtime folder's socket as well.
    AudioReader byRuntime(&runner, {std::nullopt, server.runtime().string()});
    EXPECT_EQ(byRuntime.serverAddress(), "unix:" + server.socket);
    EXPECT_EQ(byRuntime.read().outputs.size(), 2u);
    player.stop(5);
    recorder.stop(5);
}

TEST(AudioReader, NoServerMeansNoPactl) {
    // Answers with success and valid JSON, so a needless run would still give an empty snapshot.
    // Only the counter can tell the difference.
    struct CountingRunner final : CommandRunning {
        int runs = 0;
        using CommandRunning::run;
        CommandResult run(const std::vector<std::string>&, const CommandOptions&) override {
            ++runs;
            return {0, "{}"};
        }
    } runner;
    test::TempDir runtime; // no pulse/native socket in it
    AudioReader reader(&runner, {std::nullopt, runtime.path().string()});
    EXPECT_EQ(reader.serverAddress(), std::nullopt);
    EXPECT_EQ(reader.read(), AudioReader::Snapshot{});
    EXPECT_EQ(runner.runs, 0);
}

TEST(AudioReader, PactlTextEdges) {
    // String indexes, a corked stream, a client without pid, a volume-less sink.
    const std::string list = R"({"sinks":[
        {"index":"7","name":"a","description":"","mute":true},
        {"index":3,"name":"b","description":"Speakers","volume":{"front-left":{"value":30000},"front-right":{"value":45000}}},
        {"name":"no index"}],
      "sink_inputs":[{"client":"12","corked":true},{"client":13,"corked":false}],
      "source_outputs":[{"client":"12","corked":false}],
      "clients":[
        {"index":"12","properties":{"application.process.id":"4242","application.id":"org.example.Recorder"}},
        {"index":13,"properties":{"application.process.id":"4343"}},
        {"index":14,"properties":{"application.process.id":"0"}},
        {"index":15,"properties":{}}]})";
    const auto s = AudioReader::parse(R"({"default_sink_name":"b"})", list);
    // Three sinks go in and two come out: the one without an index is dropped.
    ASSERT_EQ(s.outputs.size(), 2u);
    // The text index "7" becomes a number and the empty description becomes "Output", not the
    // sink's name "a". A missing volume stays unset rather than turning into 0.
    EXPECT_EQ(s.outputs[0], (AudioDevice{7, "Output", false, std::nullopt, true}));
    EXPECT_EQ(s.outputs[1].name, "Speakers");
    EXPECT_TRUE(s.outputs[1].isDefault);
    ASSERT_TRUE(s.outputs[1].volume);
    EXPECT_EQ(vitals::wholeInt64(double(*s.outputs[1].volume) * 100), 69) << "the louder channel, 68.66 %";
    // Streams are joined to clients by index, whether it is written as text or as a number. Client
    // 12 has a corked playback and a running recording, so it only records; client 13 only plays.
    // Clients 14 and 15, with pid 0 or none and without streams, don't appear.
    EXPECT_EQ(s.clients, (std::vector<AudioClient>{{4242, "org.example.Recorder", false, true},
                                                   {4343, std::nullopt, true, false}}));
    // Broken JSON, or an object where a list belongs, gives an empty snapshot and no exception.
    EXPECT_EQ(AudioReader::parse("not json", "[1,2"), AudioReader::Snapshot{});
    EXPECT_EQ(AudioReader::parse("{}", "{\"sinks\":{}}"), AudioReader::Snapshot{});
}

// A whole percentage set on the desktop arrives in 1/65536 steps, a hair
// under it (20 % is 13107); the volume handed on cuts back to what was set,
// in double and in float arithmetic alike.
TEST(AudioReader, AVolumeCutToAWholeNumberReadsAsTheDesktopSetIt) {
    for (int percent = 0; percent <= 150; ++percent) {
        const std::int64_t exact = std::int64_t(percent) * 65536;
        // The two raw steps around the exact value, rounded down and up. For 20 % that is 1310720
        // / 100 = 13107.2, so 13107 and 13108 must both read as 20. For 50 % both are 32768.
        for (const std::int64_t raw : {exact / 100, (exact + 99) / 100}) {
            const auto s = AudioReader::parse("{}", R"({"sinks":[{"index":1,"volume":{"mono":{"value":)" +
                                                        std::to_string(raw) + "}}}]}");
            ASSERT_EQ(s.outputs.size(), 1u);
            ASSERT_TRUE(s.outputs[0].volume);
            const float v = *s.outputs[0].volume;
            EXPECT_EQ(vitals::wholeInt64(double(v) * 100), percent) << raw;
            // The float product is rounded once more before it is widened, so it can land on the
            // other side of a whole number than the double product above.
            EXPECT_EQ(vitals::wholeInt64(double(v * 100.0f)), percent) << raw;
        }
    }
}
