/*
 * Runs a private tray desktop and drives a program's tray icon from outside, as a panel would. The
 * constructor checks the tools it needs, prepares folders under the session's root and opens a
 * named D-Bus connection. From then on environment() points child processes at the same bus and X
 * server. Questions about the item go through short runs of a Python probe, whose exit status and
 * printed lines become the results, while windows are read from xwininfo's text. A test checks
 * `problem` first, starts the watcher, starts its program, waits for the registration, and passes
 * the returned service name to the item's methods.
 */
#include "Havlorn/Shell/support/TrayHarness.h"

#include "common/PrivateUser.h"
#include "common/QtDbusExit.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QTest>

#include <sstream>
#include <sys/stat.h>

namespace havlorn::test {

namespace fs = std::filesystem;

namespace {

const std::string python = "/usr/bin/python3";

// The probe's arguments come in a fixed order: bus address, the item's service (or "-" for
// commands that concern no item), the command, then the command's own arguments.
std::string probeScript() { return shellSupportScript("sni_probe.py"); }

std::vector<std::string> lines(const std::string& text) { return outputLines(text); }

} // namespace

std::string shellSupportScript(const std::string& name) {
    return std::string(HAVLORN_SOURCE_DIR) + "/tests/Havlorn/Shell/support/" + name;
}

// A last line without a newline still counts, and a line of blanks is kept: "a\n\nb" gives "a" and
// "b".
std::vector<std::string> outputLines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// The first check that fails sets `problem` and returns, so root_ and connectionName_ stay empty;
// the destructor relies on that to know whether there is a connection to close.
TrayHarness::TrayHarness() : session_(false) {
    if (!session_.problem.empty()) {
        problem = session_.problem;
        return;
    }
    if (!ChildProcess::which("Xvfb")) {
        problem = "Xvfb is missing (xvfb)";
        return;
    }
    if (xvfb_.display().empty()) {
        problem = "Xvfb did not start";
        return;
    }
    if (ChildProcess::run({python, "-c", "import dbusmock"}, 60).first != 0) {
        problem = "python3-dbusmock is missing";
        return;
    }
    if (!ChildProcess::which("xwininfo")) {
        problem = "xwininfo is missing (x11-utils)";
        return;
    }
    root_ = session_.root / "desktop";
    // These names must match the paths in environment(), which hands them to the programs as their
    // home, XDG and runtime folders. The runtime folder is then closed to other users, as the XDG
    // rules demand.
    for (const char* sub : {"home", "config", "data", "state", "cache", "run"})
        fs::create_directories(root_ / sub);
    ::chmod((root_ / "run").c_str(), 0700);
    // Qt keeps connections in a table by name for the whole process. The object's address in the
    // name keeps two harnesses that live at once from sharing one.
    connectionName_ = QString("tray-harness-%1").arg(reinterpret_cast<quintptr>(this));
    QDBusConnection::connectToBus(QString::fromStdString(session_.address), connectionName_);
}

TrayHarness::~TrayHarness() {
    // Must come before the disconnect, because stopWatcher() asks the bus through this connection
    // whether the watcher's name is gone.
    stopWatcher();
    if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
}

QDBusConnection TrayHarness::bus() const { return QDBusConnection(connectionName_); }

std::map<std::string, std::string> TrayHarness::environment() const {
    auto env = privateUserEnvironment(root_ / "home", root_ / "run");
    const std::map<std::string, std::string> desktop{{"DISPLAY", xvfb_.display()},
                                                     {"DBUS_SESSION_BUS_ADDRESS", session_.address},
                                                     {"QT_QPA_PLATFORM", "xcb"},
                                                     {"QT_XCB_GL_INTEGRATION", "none"},
                                                     {"QT_SCALE_FACTOR", "1"},
                                                     {"WAYLAND_DISPLAY", ""},
                                                     {"XDG_CONFIG_HOME", (root_ / "config").string()},
                                                     {"XDG_DATA_HOME", (root_ / "data").string()},
                                                     {"XDG_STATE_HOME", (root_ / "state").string()},
                                                     {"XDG_CACHE_HOME", (root_ / "cache").string()}};
    // Assignment rather than insert, so these values replace any that the private user's
    // environment already holds.
    for (const auto& [name, value] : desktop)
        env[name] = value;
    return env;
}

bool TrayHarness::startWatcher(bool host) {
    // An earlier watcher must be off the bus first, or the wait below would find its name and
    // report success before the new one is up.
    stopWatcher();
    std::vector<std::string> argv{
        python,
        "-m",
        "dbusmock",
        "--session",
        "--template",
        std::string(HAVLORN_SOURCE_DIR) + "/tests/fixtures/dbusmock/status_notifier_watcher.py"};
    if (!host) {
        argv.push_back("--parameters");
        argv.push_back(R"({"host": false})");
    }
    watcher_ = std::make_unique<ChildProcess>(argv, (root_ / "watcher.log").string(), environment());
    const auto b = bus();
    // The wait ends when the name appears or when the process dies, so a watcher that fails at
    // once does not cost the full minute. The running() check after it turns the second case into
    // false.
    return QTest::qWaitFor(
               [&] {
                   return b.interface()->isServiceRegistered("org.kde.StatusNotifierWatcher").value() ||
                          !watcher_->running();
               },
               60'000) &&
           watcher_->running();
}

void TrayHarness::stopWatcher() {
    if (!watcher_) return;
    watcher_->stop(10);
    watcher_.reset();
    // The bus releases the name on its own time after the process ends, so this waits until it is
    // free for the next watcher.
    const auto b = bus();
    (void)QTest::qWaitFor(
        [&] { return !b.interface()->isServiceRegistered("org.kde.StatusNotifierWatcher").value(); }, 60'000);
}

void TrayHarness::announceHost() {
    ChildProcess::run({python, probeScript(), session_.address, "-", "host"}, 60);
}

std::unique_ptr<ChildProcess> TrayHarness::start(const std::vector<std::string>& argv,
                                                 const std::string& logName,
                                                 const std::map<std::string, std::string>& extra) {
    auto env = environment();
    // Applied last, so a caller's value wins over the harness's own.
    for (const auto& [k, v] : extra)
        env[k] = v;
    return std::make_unique<ChildProcess>(argv, (root_ / logName).string(), env);
}

std::vector<std::string> TrayHarness::registrations() const {
    const auto [status, out] =
        ChildProcess::run({python, probeScript(), session_.address, "-", "registrations"}, 60);
    // A failed probe looks the same as no registrations, which lets waitForRegistration() simply
    // try again.
    return status == 0 ? lines(out) : std::vector<std::string>{};
}

std::optional<std::string> TrayHarness::waitForRegistration(std::size_t count, int milliseconds) const {
    std::vector<std::string> seen;
    (void)QTest::qWaitFor(
        [&] {
            // Each poll starts a probe and blocks until it ends, so the wait can run past
            // `milliseconds`. The last list is kept for the check after the loop: with a count of
            // 2 and three registrations found, the third is returned.
            seen = registrations();
            return seen.size() >= count;
        },
        milliseconds);
    if (seen.size() < count) return std::nullopt;
    return seen.back();
}

QString TrayHarness::toolTipTitle(const std::string& service) const {
    const auto [status, out] =
        ChildProcess::run({python, probeScript(), session_.address, service, "tooltip"}, 60);
    if (status != 0) return {};
    QString text = QString::fromStdString(out);
    // Takes off only the one newline that ends the output; further newlines belong to the title.
    if (text.endsWith('\n')) text.chop(1);
    return text;
}

std::vector<QImage> TrayHarness::iconPixmaps(const std::string& service) const {
    const fs::path folder = root_ / ("pixmaps-" + std::to_string(::getpid()));
    // The folder's name is the same for each call in this process, so files of an earlier call
    // must go or they would be returned again.
    fs::remove_all(folder);
    fs::create_directories(folder);
    ChildProcess::run({python, probeScript(), session_.address, service, "pixmaps", folder.string()}, 60);
    std::vector<QImage> images;
    // The directory is walked in no set order, so callers should find an image by its size, not
    // its position.
    for (const auto& e : fs::directory_iterator(folder)) {
        int w = 0, h = 0, n = 0;
        // The size comes from the file name: "22_24_0.argb" gives width 22 and height 24. The
        // third number must be there but is not used.
        if (std::sscanf(e.path().filename().c_str(), "%d_%d_%d.argb", &w, &h, &n) != 3) continue;
        QFile file(QString::fromStdString(e.path().string()));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray data = file.readAll();
        // Four bytes a pixel, so 22 by 24 needs 2112 bytes. The loop below reads without further
        // checks and depends on this one.
        if (data.size() != qsizetype(w) * h * 4) continue;
        // Network byte order ARGB32, as the StatusNotifierItem protocol sends it.
        QImage image(w, h, QImage::Format_ARGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Rows follow each other without padding: at width 22, pixel x 3, y 2 starts at
                // byte (2 * 22 + 3) * 4 = 188.
                const auto* p = reinterpret_cast<const uchar*>(data.constData()) + (qsizetype(y) * w + x) * 4;
                // The bytes run alpha, red, green, blue, while qRgba takes alpha last.
                image.setPixel(x, y, qRgba(p[1], p[2], p[3], p[0]));
            }
        images.push_back(image);
    }
    return images;
}

bool TrayHarness::activate(const std::string& service, int x, int y) const {
    return ChildProcess::run({python, probeScript(), session_.address, service, "activate", std::to_string(x),
                              std::to_string(y)},
                             60)
               .first == 0;
}

bool TrayHarness::clickMenu(const std::string& service, const QString& label) const {
    return ChildProcess::run({python, probeScript(), session_.address, service, "click", label.toStdString()},
                             60)
               .first == 0;
}

std::vector<QString> TrayHarness::menuLabels(const std::string& service) const {
    const auto [status, out] =
        ChildProcess::run({python, probeScript(), session_.address, service, "menu"}, 60);
    std::vector<QString> labels;
    if (status != 0) return labels;
    // Entries printed as empty lines are dropped, so positions here can differ from those in the
    // menu.
    for (const auto& line : lines(out))
        labels.push_back(QString::fromStdString(line));
    return labels;
}

std::vector<TrayHarness::Window> TrayHarness::mappedWindows(const std::string& title) const {
    std::vector<Window> windows;
    const auto [status, tree] =
        ChildProcess::run({"xwininfo", "-display", xvfb_.display(), "-root", "-children"}, 60);
    if (status != 0) return windows;
    // Lines like:   0x200006 "Havlorn": ("havlorn-shot" "Havlorn")  440x171+832+8  +832+8
    for (const auto& line : lines(tree)) {
        const auto quote = line.find('"');
        if (quote == std::string::npos) continue;
        const auto end = line.find('"', quote + 1);
        if (end == std::string::npos) continue;
        // The main window's title goes on after the application's name.
        const auto name = line.substr(quote + 1, end - quote - 1);
        if (name != title && !name.starts_with(title + " ")) continue;
        std::istringstream in(line);
        std::string id;
        in >> id;
        // The list of children does not tell whether a window is mapped, so each match is asked
        // about by its id. One that closed in between gives an error status and is passed over.
        const auto [s, info] = ChildProcess::run({"xwininfo", "-display", xvfb_.display(), "-id", id}, 60);
        if (s != 0 || info.find("Map State: IsViewable") == std::string::npos) continue;
        // atoi skips the blanks after the label and stops at the line's end, so "Width: 440" gives
        // 440; a label that is not found gives 0.
        const auto field = [&](const std::string& name) {
            const auto at = info.find(name);
            return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + name.size());
        };
        // `title` is the text searched for, not the window's full name.
        windows.push_back({id, title,
                           QRect(field("Absolute upper-left X:"), field("Absolute upper-left Y:"),
                                 field("Width:"), field("Height:"))});
    }
    return windows;
}

std::string TrayHarness::output(const std::string& logName) const {
    return readFileOrEmpty((root_ / logName).string());
}

bool TrayHarness::waitForOutput(const std::string& logName, const std::string& text) const {
    // The whole log is searched on each poll, so text written before the call counts too.
    return QTest::qWaitFor([&] { return output(logName).find(text) != std::string::npos; }, 60'000);
}

} // namespace havlorn::test
