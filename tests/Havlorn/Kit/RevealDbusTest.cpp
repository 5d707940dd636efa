// Reveal against a FileManager1 stand-in (python3-dbusmock) on a private bus,
// and without one against a stub xdg-open on PATH.
#include "Havlorn/Kit/Reveal.h"
#include "HavlornCore/support/ChildProcess.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/support/PrivateSessionBus.h"
#include "HavlornCore/support/ScopedEnvironment.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/QtDbusExit.h"
#include "common/TestTime.h"

#include <QDBusConnection>
#include <QDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>

using namespace havlorn;

namespace {

// Polls for the bus name up to 400 times at 0.05 s, about 20 s in all, because the mock is started
// separately and may not own it yet. The signature 'ass' is an array of strings followed by one
// string.
const char* kAddShowItems = R"PY(
import sys, time, dbus
bus = dbus.bus.BusConnection(sys.argv[1])
for _ in range(400):
    if bus.name_has_owner('org.freedesktop.FileManager1'):
        break
    time.sleep(0.05)
mock = dbus.Interface(bus.get_object('org.freedesktop.FileManager1', '/org/freedesktop/FileManager1'),
                      'org.freedesktop.DBus.Mock')
mock.AddMethod('org.freedesktop.FileManager1', 'ShowItems', 'ass', '', '')
print('ready')
)PY";

// Prints one line per recorded call: the method name, then the entries of its first argument
// joined by spaces. The timestamp and the second argument are dropped.
const char* kCalls = R"PY(
import sys, dbus
bus = dbus.bus.BusConnection(sys.argv[1])
mock = dbus.Interface(bus.get_object('org.freedesktop.FileManager1', '/org/freedesktop/FileManager1'),
                      'org.freedesktop.DBus.Mock')
for _, name, args in mock.GetCalls():
    print(name, ' '.join(str(a) for a in args[0]))
)PY";

// The object's own address makes the connection name unique among live instances. `name` must stay
// declared before `bus`, since members initialise in declaration order and `bus` is built from it.
struct Connection {
    QString name;
    QDBusConnection bus;
    explicit Connection(const std::string& address)
        : name(QString("reveal-%1").arg(reinterpret_cast<quintptr>(this))),
          bus(QDBusConnection::connectToBus(QString::fromStdString(address), name)) {}
    ~Connection() { QDBusConnection::disconnectFromBus(name); }
};

} // namespace

TEST(RevealDbus, fileManagerGetsTheFolderUriAndXdgOpenIsTheFallback) {
    test::PrivateSessionBus session(false);
    if (!session.problem.empty()) HAVLORN_SKIP_OR_FAIL(session.problem);
    if (!test::ChildProcess::which("dbus-send")) HAVLORN_SKIP_OR_FAIL("dbus-send is missing");
    test::TempDir dir;
    // The space in the name shows whether the path stays one argument and gets percent-encoded in
    // the URI.
    const auto cwd = dir / "my project";
    std::filesystem::create_directories(cwd);
    const QString cwdText = QString::fromStdString(cwd.string());

    // A stub xdg-open first on PATH writes what it was given.
    const auto bin = dir / "bin";
    std::filesystem::create_directories(bin);
    const auto opened = dir / "opened.txt";
    // Each argument goes on its own line and `>>` appends, so a split path or a second run would
    // show up as extra lines.
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened.string() << "'\n";
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    test::ScopedEnvironment environment;
    environment.set("PATH", bin.string() + ":" + std::getenv("PATH"));

    Connection c(session.address);
    ASSERT_TRUE(c.bus.isConnected());
    DesktopReveal reveal(c.bus);
    QStringList done;
    reveal.onDone = [&](const QString& what) { done << what; };

    // No file manager on the bus: the folder opens with xdg-open.
    reveal.showItems({cwdText});
    // qWaitFor keeps the event loop running while it waits, which a plain sleep would not.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty(); }, test::scaledMillis(30000)));
    EXPECT_EQ(done.constFirst(), "xdg-open " + cwdText);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(opened); }, test::scaledMillis(30000)));
    // The shell creates the file when it opens the redirection, before printf writes, so existence
    // alone doesn't mean the line is there.
    QTest::qWait(test::scaledMillis(50));
    EXPECT_EQ(test::readFileOrEmpty(opened.string()), cwd.string() + "\n");
    // notes.txt is never created here, so the answer can't depend on the file existing.
    EXPECT_EQ(DesktopReveal::folderToOpen(cwdText + "/notes.txt"), cwdText) << "a file opens its folder";

    // With FileManager1: ShowItems gets the file URI, and xdg-open runs no more.
    test::ChildProcess mock({"/usr/bin/python3", "-m", "dbusmock", "org.freedesktop.FileManager1",
                             "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1"},
                            (dir / "mock.log").string(), session.environment());
    // Returns only once ShowItems has been added, so the next reveal can't reach a mock without
    // it.
    const auto [status, output] =
        test::ChildProcess::run({"/usr/bin/python3", "-c", kAddShowItems, session.address}, 60);
    if (status != 0) HAVLORN_SKIP_OR_FAIL("python3-dbusmock did not start: " << output);
    // Without this the wait below would end at once on the first round's entry.
    done.clear();
    reveal.showItems({cwdText});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty(); }, test::scaledMillis(30000)));
    EXPECT_EQ(done.constFirst(), "FileManager1");
    const auto [s2, calls] = test::ChildProcess::run({"/usr/bin/python3", "-c", kCalls, session.address}, 60);
    EXPECT_EQ(calls,
              "ShowItems " + QUrl::fromLocalFile(cwdText).toString(QUrl::FullyEncoded).toStdString() + "\n");
    // Checks the encoding against a literal, independently of the QUrl call that built the
    // expected text above.
    EXPECT_NE(calls.find("my%20project"), std::string::npos) << calls;
    // Still the single line from the first round, so the stub wasn't run again.
    EXPECT_EQ(test::readFileOrEmpty(opened.string()), cwd.string() + "\n");
}
