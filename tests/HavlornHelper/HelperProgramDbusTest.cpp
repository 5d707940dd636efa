// The real havlorn-helper program against logind played by python3-dbusmock:
// what needs no waiting (disable, heartbeat, restore, a killed client, a
// killed helper, SIGTERM, refused peers, floods, logind unreachable). The
// trusted owner is this user, so it also runs unprivileged; the uid 65534
// peers need root (HelperForOthersDbusTest).
#include "HavlornCore/keepawake/MockLogindBus.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/system/SystemCommandRunner.h"
#include "HavlornHelper/support/HelperTestSupport.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <sys/stat.h>

using namespace havlorn;
using havlorn::test::MockLogindBus;
namespace fs = std::filesystem;

namespace {

const std::string kLid = "sleep:handle-lid-switch";

fs::path helperProgram() { return HAVLORN_HELPER_PROGRAM; }

class HelperProcess {
  public:
    HelperProcess(const fs::path& dir, const fs::path& allowed)
        : socket_(dir / "helper.sock"), log_(dir / "helper.log") {
        pid_ = test::spawnWith({helperProgram().string(), "--socket", socket_.string(), "--allowed-client",
                                allowed.string(), "--trusted-uid", std::to_string(::getuid())},
                               user_.environment(), nullptr, log_.string());
        test::waitUntil([&] { return fs::exists(socket_); }, std::chrono::seconds(60));
    }
    ~HelperProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0 && fs::exists(socket_); }
    const fs::path& socket() const { return socket_; }
    std::string log() const { return test::fileText(log_); }
    bool waitForLog(const std::string& text) const {
        return test::waitUntil([&] { return log().find(text) != std::string::npos; },
                               std::chrono::seconds(60));
    }
    // Exit status after sig, -1 when it did not end normally.
    int signalAndWait(int sig) {
        ::kill(pid_, sig);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    fs::path socket_;
    fs::path log_;
    test::PrivateUser user_; // a service reads no caller's folders
    pid_t pid_ = -1;
};

// The real helper in `dir`, which is opened so that uid 65534 reaches the socket.
std::unique_ptr<HelperProcess> helperForAll(const test::TempDir& dir) {
    ::chmod(dir.path().c_str(), 0755);
    return std::make_unique<HelperProcess>(dir.path(), test::selfPath());
}

LidSleepHelperOptions clientOptions(const HelperProcess& helper) {
    LidSleepHelperOptions o;
    o.socketPath = helper.socket();
    o.socketDirectory = helper.socket().parent_path();
    o.trustedUid = ::getuid();
    return o;
}

// As root: this user seated in the logind mock, and the real helper in a
// folder that uid 65534 reaches.
class HelperForOthersDbusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::getuid() != 0) {
            HAVLORN_SKIP_OR_FAIL("running a client as uid 65534 needs root");
        }
        HAVLORN_REQUIRE_BUS(bus);
        ASSERT_TRUE(test::seatThisUser(bus));
        helper = helperForAll(dir);
        ASSERT_TRUE(helper->started()) << helper->log();
    }

    MockLogindBus bus;
    test::TempDir dir;
    std::unique_ptr<HelperProcess> helper;
};

} // namespace

TEST(HelperProgramDbusTest, DisableHeartbeatRestoreAndSigterm) {
    MockLogindBus bus;
    HAVLORN_REQUIRE_BUS(bus);
    ASSERT_TRUE(test::seatThisUser(bus));
    test::TempDir dir;
    HelperProcess helper(dir.path(), test::selfPath());
    ASSERT_TRUE(helper.started()) << helper.log();
    EXPECT_TRUE(helper.waitForLog("helper started, turning sleep back on\nrelease " + kLid +
                                  " inhibitor reason helperStart"));
    SystemCommandRunner runner;
    LidSleepHelper client(runner, clientOptions(helper));
    int changes = 0;
    client.onChange = [&] { ++changes; };
    client.setSleepDisabled(true, 3600);
    ASSERT_TRUE(test::pump(client, [&] { return changes == 1; }));
    EXPECT_EQ(client.lastMessage(), "Sleep disabled");
    EXPECT_TRUE(bus.waitFor(kLid, true));
    client.tick(Timestamp::now() + 31); // heartbeat: the helper still has sleep disabled
    test::pump(
        client, [] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(client.requestedDisabled());
    EXPECT_TRUE(client.restoreAndWait());
    EXPECT_TRUE(bus.waitFor(kLid, false));

    client.setSleepDisabled(true, 3600);
    ASSERT_TRUE(test::pump(client, [&] { return changes == 2; }));
    EXPECT_TRUE(bus.waitFor(kLid, true));
    EXPECT_EQ(helper.signalAndWait(SIGTERM), 0);
    EXPECT_NE(
        helper.log().find("SIGTERM, turning sleep back on\nrelease " + kLid + " inhibitor reason uninstall"),
        std::string::npos);
    EXPECT_TRUE(bus.waitFor(kLid, false));
    // The client learns of the loss without a refusal.
    ASSERT_TRUE(test::pump(client, [&] { return changes == 3; }));
    EXPECT_FALSE(client.requestedDisabled());
}

TEST(HelperProgramDbusTest, KilledClientAndKilledHelperBothBringSleepBack) {
    MockLogindBus bus;
    HAVLORN_REQUIRE_BUS(bus);
    ASSERT_TRUE(test::seatThisUser(bus));
    test::TempDir dir;
    HelperProcess helper(dir.path(), test::selfPath());
    ASSERT_TRUE(helper.started()) << helper.log();

    int out = -1;
    const pid_t client = test::spawnWith(
        {test::selfPath().string()},
        {{"HAVLORN_TEST_HELPER_CLIENT", helper.socket().string()}, {"HAVLORN_TEST_HELPER_HOLD", "1"}}, &out);
    ASSERT_GT(client, 0);
    EXPECT_EQ(test::readLine(out), "reply true Sleep disabled");
    ::close(out);
    EXPECT_TRUE(bus.waitFor(kLid, true));
    ::kill(client, SIGKILL);
    ::waitpid(client, nullptr, 0);
    EXPECT_TRUE(bus.waitFor(kLid, false));
    EXPECT_TRUE(helper.waitForLog("reason connectionLost"));

    SystemCommandRunner runner;
    LidSleepHelper app(runner, clientOptions(helper));
    std::vector<std::string> events;
    app.onChange = [&] { events.push_back("change"); };
    app.onRefused = [&](const std::string& text) { events.push_back(text); };
    app.setSleepDisabled(true, 3600);
    ASSERT_TRUE(test::pump(app, [&] { return events.size() == 1; }));
    EXPECT_TRUE(bus.waitFor(kLid, true));
    helper.signalAndWait(SIGKILL);
    EXPECT_TRUE(bus.waitFor(kLid, false)); // the kernel closed the helper's inhibitor
    ASSERT_TRUE(test::pump(app, [&] { return events.size() == 2; }));
    EXPECT_EQ(events, (std::vector<std::string>{"change", "change"}));
    EXPECT_FALSE(app.requestedDisabled());
    EXPECT_EQ(app.fd(), -1);
}

TEST_F(HelperForOthersDbusTest, PeerOfAnotherUserIsRefused) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        // Any end of the conversation without an answer is a refusal.
        const std::string script = "import socket,struct,sys\n"
                                   "s=socket.socket(socket.AF_UNIX);s.connect(sys.argv[1])\n"
                                   "b=b'{\"op\":\"setSleepDisabled\",\"disable\":true,\"maxDuration\":60}'\n"
                                   "try:\n"
                                   "  s.sendall(struct.pack('>I',len(b))+b);s.settimeout(5);d=s.recv(100)\n"
                                   "except (BrokenPipeError,ConnectionResetError):\n"
                                   "  d=b''\n"
                                   "sys.exit(0 if d==b'' else 1)\n";
        ::execl("/usr/bin/python3", "python3", "-c", script.c_str(), helper->socket().c_str(),
                static_cast<char*>(nullptr));
        ::_exit(4);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the helper answered a stranger, status " << status;
    EXPECT_TRUE(helper->waitForLog("uid 65534: peer is not the allowed client"));
    EXPECT_FALSE(bus.holds(kLid));
}

// Without logind nobody can be shown to sit at the machine: every peer is
// refused and sleep stays on.
TEST(HelperProgramDbusTest, LogindUnreachableRefusesEveryPeer) {
    MockLogindBus bus(false);
    HAVLORN_REQUIRE_BUS(bus);
    ASSERT_TRUE(test::logIn());
    test::TempDir dir;
    HelperProcess helper(dir.path(), test::selfPath());
    ASSERT_TRUE(helper.started()) << helper.log();
    EXPECT_TRUE(helper.waitForLog("reason helperStart")); // the start-up restore logs and carries on
    EXPECT_EQ(test::bareClient(test::selfPath(), helper.socket()), "closed");
    EXPECT_TRUE(helper.waitForLog("uid " + std::to_string(::getuid()) + ": logind")) << helper.log();
}

TEST(HelperProgramDbusTest, InhibitRefusedByLogind) {
    MockLogindBus bus;
    HAVLORN_REQUIRE_BUS(bus);
    ASSERT_TRUE(test::seatThisUser(bus));
    ASSERT_TRUE(bus.failInhibit(true));
    test::TempDir dir;
    HelperProcess helper(dir.path(), test::selfPath());
    ASSERT_TRUE(helper.started()) << helper.log();
    SystemCommandRunner runner;
    LidSleepHelper client(runner, clientOptions(helper));
    std::vector<std::string> refusals;
    client.onRefused = [&](const std::string& text) { refusals.push_back(text); };
    client.setSleepDisabled(true, 3600);
    ASSERT_TRUE(test::pump(client, [&] { return !refusals.empty(); }));
    EXPECT_EQ(refusals.front(), "systemd-logind refused the sleep inhibitor");
    EXPECT_TRUE(helper.waitForLog("inhibit " + kLid + " failed: "));
    client.setSleepDisabled(false, 0);
    ASSERT_TRUE(
        test::pump(client, [&] { return client.lastMessage() == std::optional<std::string>("Sleep on"); }));
}

namespace {

constexpr unsigned kNobody = 65534;

// The allowed client run as uid 65534 (the caller is root): its one line.
std::string bareClientAs(unsigned uid, const fs::path& socket, const std::string& request = "disable",
                         pid_t* holding = nullptr, bool loggedIn = true) {
    std::map<std::string, std::string> env{{"HAVLORN_TEST_HELPER_CLIENT", socket.string()},
                                           {"HAVLORN_TEST_HELPER_REQUEST", request}};
    if (holding) env["HAVLORN_TEST_HELPER_HOLD"] = "1";
    int out = -1;
    const pid_t pid = test::spawnAs(uid, {test::selfPath().string()}, env, &out, loggedIn);
    if (pid < 0) return "spawn failed";
    std::string line = test::readLine(out);
    ::close(out);
    if (holding)
        *holding = pid;
    else
        ::waitpid(pid, nullptr, 0);
    return line;
}

void endChild(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

} // namespace

// The allowed program is not enough: its user must sit at this machine, in
// an active local session.
TEST(HelperProgramDbusTest, OnlyAUserWithAnActiveLocalSessionIsServed) {
    if (::getuid() != 0) {
        HAVLORN_SKIP_OR_FAIL("running the client as uid 65534 needs root");
    }
    struct Session {
        bool active;
        bool remote;
    };
    struct Case {
        const char* name;
        std::vector<Session> sessions; // of uid 65534
        bool outsideSessions;          // its processes belong to no session
        std::string reply;
        std::string logged;
        bool loggedIn = true; // the client comes from a login
    };
    const std::string served = "reply true Sleep disabled";
    const std::vector<Case> cases = {
        {"no session", {}, false, "closed", "uid 65534 has no active local session"},
        {"inactive session", {{false, false}}, false, "closed", "is not active"},
        {"remote session", {{true, true}}, false, "closed", "is remote"},
        {"active local session", {{true, false}}, false, served, "reason request uid 65534"},
        {"app outside its active local session", {{true, false}}, true, served, "reason request uid 65534"},
        {"app outside, only a remote session",
         {{true, true}},
         true,
         "closed",
         "uid 65534 has no active local session"},
        {"outside every login",
         {{true, false}},
         false,
         "closed",
         "uid 65534: peer is outside every login",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MockLogindBus bus;
        HAVLORN_REQUIRE_BUS(bus);
        for (std::size_t i = 0; i < c.sessions.size(); ++i) {
            ASSERT_TRUE(bus.addSession("n" + std::to_string(i), kNobody, "nobody", c.sessions[i].active,
                                       c.sessions[i].remote));
        }
        if (c.outsideSessions) {
            ASSERT_TRUE(bus.detachPids(kNobody));
        }
        test::TempDir dir;
        const auto running = helperForAll(dir);
        const HelperProcess& helper = *running;
        ASSERT_TRUE(helper.started()) << helper.log();
        EXPECT_EQ(bareClientAs(kNobody, helper.socket(), "disable", nullptr, c.loggedIn), c.reply);
        EXPECT_TRUE(helper.waitForLog(c.logged)) << helper.log();
        if (c.reply != served) {
            EXPECT_FALSE(bus.holds(kLid));
        }
    }
}

// A user outside every login runs the allowed program and floods the helper
// with connections: each is refused before logind is asked, the journal gets
// a few lines, not one per connection, and a seated user is still answered.
TEST_F(HelperForOthersDbusTest, AFloodFromOutsideEveryLoginIsRefusedBeforeLogindIsAsked) {

    constexpr long connections = 3000;
    int out = -1;
    const pid_t flooder = test::spawnAs(kNobody, {test::selfPath().string()},
                                        {{"HAVLORN_TEST_HELPER_CLIENT", helper->socket().string()},
                                         {"HAVLORN_TEST_HELPER_FLOOD", std::to_string(connections)}},
                                        &out, /*loggedIn=*/false);
    ASSERT_GT(flooder, 0);
    EXPECT_EQ(test::readLine(out), "flooding");
    EXPECT_EQ(test::bareClient(test::selfPath(), helper->socket()), "reply true Sleep disabled");
    EXPECT_EQ(test::readLine(out, std::chrono::minutes(10)), "flooded " + std::to_string(connections));
    ::close(out);
    ::waitpid(flooder, nullptr, 0);

    const std::string log = helper->log();
    int lines = 0;
    for (auto at = log.find("refused peer"); at != std::string::npos; at = log.find("refused peer", at + 1))
        ++lines;
    EXPECT_GE(lines, 1);
    EXPECT_LT(lines, connections / 10) << "a line for every refusal";
    EXPECT_NE(log.find("uid 65534: peer is outside every login"), std::string::npos) << log.substr(0, 2000);
    EXPECT_EQ(log.find("has no active local session"), std::string::npos) << "logind was asked";
}

// Users who come from a login but have no session at this machine flood the
// helper from three processes; a seated user is answered while the flood goes on.
TEST_F(HelperForOthersDbusTest, AFloodFromUsersWithoutASessionHoldsUpNoSeatedUser) {

    struct Children {
        std::vector<pid_t> pids;
        ~Children() {
            for (const pid_t pid : pids)
                endChild(pid);
        }
    } flooders;
    for (int i = 0; i < 3; ++i) {
        int out = -1;
        const pid_t pid = test::spawnAs(kNobody, {test::selfPath().string()},
                                        {{"HAVLORN_TEST_HELPER_CLIENT", helper->socket().string()},
                                         {"HAVLORN_TEST_HELPER_FLOOD", "forever"}},
                                        &out);
        ASSERT_GT(pid, 0);
        flooders.pids.push_back(pid);
        EXPECT_EQ(test::readLine(out), "flooding");
        ::close(out);
    }
    // logind has been asked about the flood, so it is under way.
    ASSERT_TRUE(helper->waitForLog("uid 65534 has no active local session")) << helper->log();

    int out = -1;
    const pid_t seated = test::spawnWith({test::selfPath().string()},
                                         {{"HAVLORN_TEST_HELPER_CLIENT", helper->socket().string()}}, &out);
    ASSERT_GT(seated, 0);
    EXPECT_EQ(test::readLine(out), "reply true Sleep disabled") << helper->log().substr(0, 2000);
    ::close(out);
    endChild(seated);
    for (const pid_t pid : flooders.pids)
        EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "a flood ended before the answer came";
}

// A peer whose environment loads other code into the allowed program.
TEST(HelperProgramDbusTest, PreloadedPeersAreRefused) {
    MockLogindBus bus;
    HAVLORN_REQUIRE_BUS(bus);
    ASSERT_TRUE(test::seatThisUser(bus));
    test::TempDir dir;
    HelperProcess helper(dir.path(), test::selfPath());
    ASSERT_TRUE(helper.started()) << helper.log();
    // A library that is loaded anyway, so the client runs as usual.
    std::string libc;
    {
        std::ifstream maps("/proc/self/maps");
        for (std::string line; std::getline(maps, line) && libc.empty();)
            if (const auto at = line.find('/');
                at != std::string::npos && line.find("/libc.so") != std::string::npos)
                libc = line.substr(at);
    }
    ASSERT_FALSE(libc.empty());
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"LD_PRELOAD", libc}, {"LD_LIBRARY_PATH", dir.path().string()}, {"LD_AUDIT", "/nonexistent.so"}};
    for (const auto& [name, value] : cases) {
        int out = -1;
        const pid_t pid = test::spawnWith({test::selfPath().string()},
                                          {{"HAVLORN_TEST_HELPER_CLIENT", helper.socket().string()},
                                           {name, value},
                                           {"ASAN_OPTIONS", "verify_asan_link_order=0"}},
                                          &out, (dir / "client.log").string());
        ASSERT_GT(pid, 0);
        EXPECT_EQ(test::readLine(out), "closed") << name << ": " << test::fileText(dir / "client.log");
        ::close(out);
        ::waitpid(pid, nullptr, 0);
        EXPECT_TRUE(helper.waitForLog("peer environment sets " + name)) << helper.log();
    }
    EXPECT_FALSE(bus.holds(kLid));
    EXPECT_EQ(test::bareClient(test::selfPath(), helper.socket()), "reply true Sleep disabled");
}

// A period belongs to the uid that started it: another user at the machine
// can neither end it nor start its own meanwhile, and its leaving ends nothing.
TEST_F(HelperForOthersDbusTest, AnotherUsersPeerCannotEndAPeriod) {
    ASSERT_TRUE(bus.addSession("n1", kNobody, "nobody", true));

    SystemCommandRunner runner;
    LidSleepHelper owner(runner, clientOptions(*helper));
    int changes = 0;
    owner.onChange = [&] { ++changes; };
    owner.setSleepDisabled(true, 3600);
    ASSERT_TRUE(test::pump(owner, [&] { return changes == 1; }));
    ASSERT_EQ(owner.lastMessage(), std::optional<std::string>("Sleep disabled")) << helper->log();
    ASSERT_TRUE(bus.waitFor(kLid, true));

    const std::string refused = "reply false Sleep is kept on hold for another user.";
    EXPECT_EQ(bareClientAs(kNobody, helper->socket(), "restore"), refused);
    EXPECT_EQ(bareClientAs(kNobody, helper->socket(), "disable"), refused);
    pid_t holding = -1;
    EXPECT_EQ(bareClientAs(kNobody, helper->socket(), "restore", &holding), refused);
    endChild(holding); // its connection drops
    EXPECT_TRUE(helper->waitForLog("refused uid 65534: sleep is disabled for uid 0"));
    // The helper has seen every one of those connections go; none ended the period.
    owner.tick(Timestamp::now() + 31);
    test::pump(
        owner, [] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(owner.requestedDisabled());
    EXPECT_TRUE(bus.holds(kLid));
    EXPECT_EQ(helper->log().find("connectionLost"), std::string::npos) << helper->log();

    EXPECT_TRUE(owner.restoreAndWait());
    EXPECT_TRUE(bus.waitFor(kLid, false));
    // With the period over, the other user may start its own.
    EXPECT_EQ(bareClientAs(kNobody, helper->socket()), "reply true Sleep disabled");
}
