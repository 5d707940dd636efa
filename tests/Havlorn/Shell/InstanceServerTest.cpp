// A later start's hand-over: what it sends for its arguments, and what the
// running copy takes from the socket: its own user's lines, up to 4 KiB,
// known lines only; a socket left by a dead run is replaced.
#include "Havlorn/Shell/InstanceServer.h"
#include "Havlorn/Kit/InstanceLock.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/TestTime.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace havlorn;
namespace fs = std::filesystem;

namespace {

struct Server {
    test::TempDir dir;
    fs::path path = InstanceServer::socketPath(dir / "havlorn");
    InstanceServer server{path};
    QSignalSpy urls{&server, &InstanceServer::urlReceived};
    QSignalSpy reopens{&server, &InstanceServer::reopenReceived};
};

// Sends from another thread, as a second process would, while this one runs events.
InstanceClient::Result sendAndWait(const fs::path& path, const std::vector<std::string>& lines) {
    InstanceClient::Result result;
    std::atomic<bool> done{false};
    std::thread sender([&] {
        result = InstanceClient::send(path, lines);
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 60'000));
    sender.join();
    return result;
}

// Sends raw bytes and waits until the server has closed the connection.
void sendRaw(const fs::path& path, const std::string& bytes) {
    std::atomic<bool> done{false};
    std::thread sender([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            ::shutdown(fd, SHUT_WR);
            char buffer[64];
            while (::recv(fd, buffer, sizeof(buffer), 0) > 0) {
            }
        }
        ::close(fd);
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 60'000));
    sender.join();
}

} // namespace

TEST(InstanceClient, linesForTheArguments) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {{}, {"reopen"}},
        {{"--login-item"}, {}},
        {{"havlorn://open?tab=plans"}, {"url havlorn://open?tab=plans"}},
        {{"havlorn://open?tab=cpu", "havlorn://open?tab=memory"},
         {"url havlorn://open?tab=cpu", "url havlorn://open?tab=memory"}},
        {{"--login-item", "havlorn://open"}, {"url havlorn://open"}},
        // Options are not URLs; a URL that would break the line is left out.
        {{"--verbose"}, {"reopen"}},
        {{"havlorn://open?tab=cpu\nreopen"}, {"reopen"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstanceClient::lines(c.arguments), c.lines) << ::testing::PrintToString(c.arguments);
}

TEST(InstanceServer, takesTheLinesOfALaterStartInOrder) {
    Server s;
    ASSERT_TRUE(s.server.listen()) << s.server.error().toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(s.path.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(s.path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u) << "only the user may connect";

    const auto sent = sendAndWait(s.path, {"url havlorn://open?tab=plans", "reopen", "url x://y"});
    EXPECT_EQ(sent.outcome, InstanceClient::Outcome::delivered) << sent.error;
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.urls.size() == 2 && s.reopens.size() == 1; }, 60'000));
    EXPECT_EQ(s.urls.at(0).at(0).toString(), "havlorn://open?tab=plans");
    EXPECT_EQ(s.urls.at(1).at(0).toString(), "x://y");

    s.server.close();
    EXPECT_FALSE(fs::exists(s.path));
}

TEST(InstanceServer, dropsWhatPassesFourKilobytesAndUnknownLines) {
    Server s;
    ASSERT_TRUE(s.server.listen()) << s.server.error().toStdString();
    // Unknown lines are skipped; a line running past 4 KiB is dropped with the rest.
    const std::string longURL = "havlorn://open?tab=cpu&pad=" + std::string(5 * 1024, 'x');
    sendRaw(s.path, "hello\nREOPEN\nurl havlorn://open?tab=memory\nurl " + longURL + "\nreopen\n");
    // The lines of the next connection arrive after everything of the first was handled.
    sendRaw(s.path, "url havlorn://open?tab=docker\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.urls.size() == 2; }, 60'000));
    EXPECT_EQ(s.urls.at(0).at(0).toString(), "havlorn://open?tab=memory");
    EXPECT_EQ(s.urls.at(1).at(0).toString(), "havlorn://open?tab=docker");
    EXPECT_EQ(s.reopens.size(), 0);
}

// What the running copy would drop unseen is not sent at all: the later
// start learns it, to say so.
TEST(InstanceClient, linksLongerThanTheServerReadsAreNotSent) {
    Server s;
    ASSERT_TRUE(s.server.listen()) << s.server.error().toStdString();
    const std::size_t room = std::size_t(InstanceServer::maxBytes) - std::string("url \n").size();
    const std::string fits = "havlorn://open?tab=cpu&pad=" + std::string(room - 27, 'x');
    ASSERT_EQ(fits.size(), room);
    struct Case {
        std::vector<std::string> lines;
        std::string said; // empty: delivered
    };
    const std::string big(3000, 'y');
    const Case cases[] = {
        {{"url " + fits + "x"},
         "the link is 4092 bytes, more than the 4091 it takes from another start; "
         "nothing was handed to it"},
        {{"url " + big, "url " + big}, "the links are 6000 bytes together, more than the 4086"},
        {{"url " + fits}, ""},
    };
    for (const auto& c : cases) {
        const auto sent = sendAndWait(s.path, c.lines);
        if (c.said.empty()) {
            EXPECT_EQ(sent.outcome, InstanceClient::Outcome::delivered) << sent.error;
        } else {
            EXPECT_EQ(sent.outcome, InstanceClient::Outcome::tooLong);
            EXPECT_NE(sent.error.find(c.said), std::string::npos) << sent.error;
        }
    }
    // Only the one that fits arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.urls.size() == 1; }, 60'000));
    sendAndWait(s.path, {"reopen"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.reopens.size() == 1; }, 60'000));
    ASSERT_EQ(s.urls.size(), 1);
    EXPECT_EQ(s.urls.at(0).at(0).toString().toStdString(), fits);
}

TEST(InstanceServer, replacesASocketNobodyListensOn) {
    Server s;
    // A run that died without removing its socket.
    folders::ensureClosedDirectory(s.path.parent_path());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, s.path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(fs::exists(s.path));
    EXPECT_EQ(InstanceClient::send(s.path, {"reopen"}, std::chrono::milliseconds(0)).outcome,
              InstanceClient::Outcome::noServer);

    ASSERT_TRUE(s.server.listen()) << s.server.error().toStdString();
    sendAndWait(s.path, {"reopen"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.reopens.size() == 1; }, 60'000));

    // A socket someone answers on is left alone.
    InstanceServer second(s.path);
    EXPECT_FALSE(second.listen());
    EXPECT_TRUE(second.error().contains("another program listens there")) << second.error().toStdString();
    sendAndWait(s.path, {"reopen"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.reopens.size() == 2; }, 60'000));
}

TEST(InstanceServer, refusesAPeerOfAnotherUser) {
    if (::getuid() != 0) HAVLORN_SKIP_OR_FAIL("a peer of uid 65534 needs root");
    Server s;
    ASSERT_TRUE(s.server.listen()) << s.server.error().toStdString();
    // Opened up so the peer reaches the check itself, not the file modes in front of it.
    ::chmod(s.dir.path().c_str(), 0755);
    ::chmod(s.path.parent_path().c_str(), 0755);
    ::chmod(s.path.c_str(), 0777);

    // A raw client: the tool's own refuses a listener of another user first.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, s.path.c_str(), sizeof(address.sun_path) - 1);
    const std::string lines = "url havlorn://open?tab=cpu\nreopen\n";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) ::_exit(4);
        const bool sent = ::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL) == ssize_t(lines.size());
        ::_exit(sent ? 0 : 5);
    }
    int status = -1;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 60'000));
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the peer reached the server";

    sendAndWait(s.path, {"url havlorn://open?tab=memory"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.urls.size() >= 1; }, 60'000));
    QTest::qWait(0);
    ASSERT_EQ(s.urls.size(), 1);
    EXPECT_EQ(s.urls.at(0).at(0).toString(), "havlorn://open?tab=memory");
    EXPECT_EQ(s.reopens.size(), 0);
}

// With XDG_RUNTIME_DIR unset (sudo, su, cron) another user (uid 65534) makes
// havlorn-<uid> in the temporary folder first, holds the lock in it and
// listens there. A later start must neither take that folder nor hand its
// URL to that listener.
TEST(InstanceClient, anotherUsersFolderAndListenerGetNothing) {
    if (::getuid() != 0) HAVLORN_SKIP_OR_FAIL("a user of uid 65534 needs root");
    test::TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const fs::path shared = dir / "tmp";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    const fs::path taken = shared / ("havlorn-" + std::to_string(::getuid())) / "havlorn";
    const std::string takenParent = taken.parent_path().string(), takenFolder = taken.string(),
                      lockFile = (taken / "instance.lock").string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, InstanceServer::socketPath(taken).c_str(), sizeof(address.sun_path) - 1);

    int ready[2], told[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(told), 0);
    const pid_t attacker = ::fork();
    ASSERT_GE(attacker, 0);
    if (attacker == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        ::umask(0);
        ::mkdir(takenParent.c_str(), 0777);
        ::mkdir(takenFolder.c_str(), 0777);
        const int lock = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0666);
        if (lock < 0 || ::flock(lock, LOCK_EX) != 0) ::_exit(4);
        const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(server, 4) != 0)
            ::_exit(5);
        (void)::write(ready[1], "r", 1);
        // Whatever a connection brings goes to the test.
        for (;;) {
            const int c = ::accept(server, nullptr, nullptr);
            if (c < 0) ::_exit(6);
            char buffer[256];
            ssize_t n;
            while ((n = ::read(c, buffer, sizeof buffer)) > 0)
                (void)::write(told[1], buffer, std::size_t(n));
            ::close(c);
        }
    }
    ::close(ready[1]);
    ::close(told[1]);
    struct Stop {
        pid_t pid;
        ~Stop() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } stop{attacker};
    pollfd waitReady{ready[0], POLLIN, 0};
    ASSERT_EQ(::poll(&waitReady, 1, test::scaledMillis(60'000)), 1);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the other user could not set up";
    ::close(ready[0]);

    // The runtime folder is ours, elsewhere; the lock there is free.
    const auto env = [&](const std::string& name) -> std::optional<std::string> {
        if (name == "HOME") return (dir / "home").string();
        if (name == "TMPDIR") return shared.string();
        return std::nullopt;
    };
    const fs::path folder = folders::ensureRuntimeDirectory(env);
    EXPECT_EQ(folder, dir / "home/.local/state/havlorn");
    InstanceLock mine("instance", folder);
    EXPECT_TRUE(mine.acquired()) << mine.error();
    EXPECT_EQ(InstanceLock("instance", taken).state(), InstanceLock::State::failed);

    // Sent to it even so, the other user's listener is handed nothing.
    const auto sent = InstanceClient::send(InstanceServer::socketPath(taken), {"url havlorn://open?tab=cpu"},
                                           std::chrono::milliseconds(0));
    EXPECT_EQ(sent.outcome, InstanceClient::Outcome::failed);
    EXPECT_NE(sent.error.find("runs as another user (uid 65534)"), std::string::npos) << sent.error;

    ::kill(attacker, SIGKILL);
    std::string received;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(told[0], buffer, sizeof buffer)) > 0)
        received.append(buffer, std::size_t(n));
    ::close(told[0]);
    EXPECT_EQ(received, "");
}
