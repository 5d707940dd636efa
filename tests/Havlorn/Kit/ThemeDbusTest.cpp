// The theme's sources in order: HAVLORN_THEME, then the desktop portal's
// color-scheme (python3-dbusmock on a private bus), followed as it changes,
// then the platform window colour.
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/Theme.h"
#include "HavlornCore/support/ChildProcess.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/support/PrivateSessionBus.h"
#include "HavlornCore/support/ScopedEnvironment.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/QtDbusExit.h"
#include "common/TestTime.h"

#include <QApplication>
#include <QDBusConnection>
#include <QProxyStyle>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

using namespace havlorn;

namespace {

// Read answers the value in the nested variant portals send.
const char* kPortal = R"PY(
import sys, time, dbus
bus = dbus.bus.BusConnection(sys.argv[1])
for _ in range(400):
    if bus.name_has_owner('org.freedesktop.portal.Desktop'):
        break
    time.sleep(0.05)
mock = dbus.Interface(bus.get_object('org.freedesktop.portal.Desktop', '/org/freedesktop/portal/desktop'),
                      'org.freedesktop.DBus.Mock')
mock.AddMethod('org.freedesktop.portal.Settings', 'Read', 'ss', 'v',
               'ret = dbus.UInt32(1, variant_level=2) if list(args) == ["org.freedesktop.appearance", "color-scheme"] '
               'else dbus.String("", variant_level=2)')
print('ready')
)PY";

// Sends SettingChanged in the mock's name: the arguments are the bus address, the group, the key
// and the number. The number goes out as a uint32 in one variant, while the mock's Read wraps its
// answer in two, so the theme has to unwrap both depths.
const char* kChange = R"PY(
import sys, dbus
bus = dbus.bus.BusConnection(sys.argv[1])
mock = dbus.Interface(bus.get_object('org.freedesktop.portal.Desktop', '/org/freedesktop/portal/desktop'),
                      'org.freedesktop.DBus.Mock')
mock.EmitSignal('org.freedesktop.portal.Settings', 'SettingChanged', 'ssv',
                [sys.argv[2], sys.argv[3], dbus.UInt32(int(sys.argv[4]), variant_level=1)])
)PY";

// A connection of the test's own to the bus at `address`, kept apart from the session bus of
// whoever runs the tests. Qt finds connections by name and hands back the existing one when a name
// is taken, so the name is built from this object's address, which no other live object shares.
struct Connection {
    // Must stay declared before `bus`: members are initialised in the order of their declaration,
    // and connectToBus reads the name.
    QString name;
    QDBusConnection bus;
    explicit Connection(const std::string& address)
        : name(QString("theme-%1").arg(reinterpret_cast<quintptr>(this))),
          bus(QDBusConnection::connectToBus(QString::fromStdString(address), name)) {}
    // Takes the name out of Qt's table; the link itself closes once the last QDBusConnection that
    // refers to it is gone. A Theme declared after the Connection is destroyed before it, so it
    // still has its bus while it shuts down.
    ~Connection() { QDBusConnection::disconnectFromBus(name); }
};

} // namespace

TEST(ThemeDbus, portalReadAndSettingChangedSwitchTheTheme) {
    test::ScopedEnvironment environment;
    // The variable outranks the portal, so one set in the shell that runs the tests would hide
    // what is measured here.
    environment.unset("HAVLORN_THEME");
    test::PrivateSessionBus session(false);
    if (!session.problem.empty()) HAVLORN_SKIP_OR_FAIL(session.problem);
    test::TempDir dir;
    // Declared after the bus and the directory, so it is destroyed before them: the mock runs on
    // that bus and logs into that directory.
    test::ChildProcess mock({"/usr/bin/python3", "-m", "dbusmock", "org.freedesktop.portal.Desktop",
                             "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings"},
                            (dir / "mock.log").string(), session.environment());
    // Has to finish before the theme starts. The script looks for the mock's name up to 400 times,
    // 0.05 s apart (about 20 s), and then adds the Read method that start() depends on.
    const auto [status, output] =
        test::ChildProcess::run({"/usr/bin/python3", "-c", kPortal, session.address}, 60);
    if (status != 0) HAVLORN_SKIP_OR_FAIL("python3-dbusmock did not start: " << output);

    Connection c(session.address);
    Theme theme;
    // Made before start(), so the palette check below covers a widget that already exists when the
    // theme switches.
    Label label("text");
    // No event loop runs between this call and the checks, so the portal must have been asked and
    // answered by the time start() returns. The mock answers 1, which means dark.
    theme.start(c.bus);
    EXPECT_EQ(theme.source(), Theme::Source::portal);
    EXPECT_EQ(theme.appearance(), Appearance::dark);
    EXPECT_EQ(Kit::appearanceOf(QApplication::palette()), Appearance::dark);
    // The kit's style is Fusion behind a proxy that redraws the dark tick box's edge.
    const auto* proxy = qobject_cast<QProxyStyle*>(QApplication::style());
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->baseStyle()->name().toLower(), "fusion");
    EXPECT_EQ(label.palette().color(QPalette::WindowText),
              Theme::palette(Appearance::dark).color(QPalette::WindowText))
        << "kit text follows the palette";

    // Made after start(), so the first switch to dark is not counted.
    QSignalSpy changed(&theme, &Theme::changed);
    // An ASSERT inside the lambda leaves the lambda and not the test: after a failed script the
    // test goes on with the failure recorded.
    auto emitChange = [&](const char* group, const char* key, int value) {
        const auto [s, out] = test::ChildProcess::run(
            {"/usr/bin/python3", "-c", kChange, session.address, group, key, std::to_string(value)}, 60);
        ASSERT_EQ(s, 0) << out;
    };
    emitChange("org.freedesktop.appearance", "accent-color", 0); // another key: ignored
    // The mock's Read still answers 1 after this signal, so the theme can turn light only by
    // taking the 2 from the signal itself. The signal is handled once the event loop turns, which
    // happens in the wait below.
    emitChange("org.freedesktop.appearance", "color-scheme", 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() >= 1; }, test::scaledMillis(30000)));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(theme.appearance(), Appearance::light);
    EXPECT_EQ(Kit::appearanceOf(&label), Appearance::light);
    EXPECT_EQ(label.palette().color(QPalette::WindowText),
              Theme::palette(Appearance::light).color(QPalette::WindowText));
    // Back to dark, to show that the subscription outlives the first change and works in both
    // directions.
    emitChange("org.freedesktop.appearance", "color-scheme", 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() >= 2; }, test::scaledMillis(30000)));
    EXPECT_EQ(theme.appearance(), Appearance::dark);
}

TEST(ThemeDbus, environmentWinsAndWithoutAPortalTheWindowColourDecides) {
    // The value is unwrapped through both variants: 1 inside two of them is dark, a bare 0 is
    // light, and a string gives no appearance at all instead of falling back to light.
    EXPECT_EQ(
        Theme::fromColorScheme(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(1u))))),
        Appearance::dark);
    EXPECT_EQ(Theme::fromColorScheme(QVariant(0u)), Appearance::light);
    EXPECT_EQ(Theme::fromColorScheme(QVariant(QString("x"))), std::nullopt);

    test::PrivateSessionBus session(false);
    if (!session.problem.empty()) HAVLORN_SKIP_OR_FAIL(session.problem);
    // Shared by both blocks below; no mock is started on this bus.
    Connection c(session.address);
    {
        test::ScopedEnvironment environment;
        environment.set("HAVLORN_THEME", "dark");
        Theme theme;
        theme.start(c.bus);
        EXPECT_EQ(theme.source(), Theme::Source::environment);
        EXPECT_EQ(theme.appearance(), Appearance::dark);
    }
    {
        test::ScopedEnvironment environment;
        environment.unset("HAVLORN_THEME");
        // Has to come before start(), which here judges by the window colour. The dark theme of
        // the block above changed the application's palette, and without this line that palette
        // would be read as the platform's.
        QApplication::setPalette(Theme::palette(Appearance::light)); // stands in for the platform's colours
        Theme theme;
        theme.start(c.bus); // no portal on this bus
        EXPECT_EQ(theme.source(), Theme::Source::windowColour);
        EXPECT_EQ(theme.appearance(), Appearance::light);
    }
}

namespace {

// High contrast on, animations on; the colour scheme left unset.
const char* kAccessibilityPortal = R"PY(
import sys, time, dbus
bus = dbus.bus.BusConnection(sys.argv[1])
for _ in range(400):
    if bus.name_has_owner('org.freedesktop.portal.Desktop'):
        break
    time.sleep(0.05)
mock = dbus.Interface(bus.get_object('org.freedesktop.portal.Desktop', '/org/freedesktop/portal/desktop'),
                      'org.freedesktop.DBus.Mock')
mock.AddMethod('org.freedesktop.portal.Settings', 'Read', 'ss', 'v',
               'ret = dbus.Boolean(True, variant_level=2) if list(args) in '
               '(["org.gnome.desktop.a11y.interface", "high-contrast"], '
               '["org.gnome.desktop.interface", "enable-animations"]) '
               'else dbus.String("", variant_level=2)')
print('ready')
)PY";

// Like kChange, but for a switch. The argument is compared with '1' because in Python any
// non-empty string, "0" included, counts as true.
const char* kChangeBool = R"PY(
import sys, dbus
bus = dbus.bus.BusConnection(sys.argv[1])
mock = dbus.Interface(bus.get_object('org.freedesktop.portal.Desktop', '/org/freedesktop/portal/desktop'),
                      'org.freedesktop.DBus.Mock')
mock.EmitSignal('org.freedesktop.portal.Settings', 'SettingChanged', 'ssv',
                [sys.argv[2], sys.argv[3], dbus.Boolean(sys.argv[4] == '1', variant_level=1)])
)PY";

} // namespace

TEST(ThemeDbus, contrastAndAnimationsFollowTheGnomeKeysThePortalPassesOn) {
    test::ScopedEnvironment environment;
    environment.unset("HAVLORN_THEME");
    // This variable outranks the desktop's key, so it has to be absent until the last step sets
    // it.
    environment.unset("HAVLORN_CONTRAST");
    test::PrivateSessionBus session(false);
    if (!session.problem.empty()) HAVLORN_SKIP_OR_FAIL(session.problem);
    test::TempDir dir;
    test::ChildProcess mock({"/usr/bin/python3", "-m", "dbusmock", "org.freedesktop.portal.Desktop",
                             "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings"},
                            (dir / "mock.log").string(), session.environment());
    const auto [status, output] =
        test::ChildProcess::run({"/usr/bin/python3", "-c", kAccessibilityPortal, session.address}, 60);
    if (status != 0) HAVLORN_SKIP_OR_FAIL("python3-dbusmock did not start: " << output);

    Connection c(session.address);
    Theme theme;
    theme.start(c.bus);
    EXPECT_TRUE(theme.increasedContrast()) << "read at start";
    EXPECT_TRUE(theme.animationsEnabled());

    // One spy for each setting, so the test can tell that a change of one is not announced as a
    // change of the other.
    QSignalSpy contrast(&theme, &Theme::contrastChanged);
    QSignalSpy animations(&theme, &Theme::animationsChanged);
    auto emitChange = [&](const char* group, const char* key, bool value) {
        const auto [s, out] = test::ChildProcess::run(
            {"/usr/bin/python3", "-c", kChangeBool, session.address, group, key, value ? "1" : "0"}, 60);
        ASSERT_EQ(s, 0) << out;
    };
    // Read keeps answering true for this key, so the value has to come from the signal: a theme
    // that asked the portal again would stay at increased contrast.
    emitChange("org.gnome.desktop.a11y.interface", "high-contrast", false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return contrast.count() >= 1; }, test::scaledMillis(30000)));
    EXPECT_FALSE(theme.increasedContrast());
    emitChange("org.gnome.desktop.interface", "enable-animations", false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return animations.count() >= 1; }, test::scaledMillis(30000)));
    EXPECT_FALSE(theme.animationsEnabled());
    // Checked again after the animations changed: that signal must not announce the contrast a
    // second time.
    EXPECT_EQ(contrast.count(), 1);

    // The shots' override wins over the desktop.
    environment.set("HAVLORN_CONTRAST", "1");
    // A new theme, created once the variable is set, so that its start() finds the override in
    // place.
    Theme forced;
    forced.start(c.bus);
    EXPECT_TRUE(forced.increasedContrast());
}
