/*
 * Sets up a private desktop for screen reader tests: an X server, a session bus, an accessibility
 * bus, a focus follower and, when asked for, a tray watcher and Orca. The constructor starts the
 * children in the order they depend on each other and records why it stopped in `problem`;
 * `startOrca` is a separate step after it. The children write logs under `root_`, and `output`,
 * `events` and `spoken` read those logs anew on each call. Tests move through the growing lists
 * with a `seen` index that they keep themselves. Under root, the directories and most children are
 * handed to an unprivileged account.
 */
#include "Havlorn/Shell/support/ScreenReaderDesktop.h"

#include "Havlorn/Shell/support/TrayHarness.h"
#include "HavlornCore/support/PrivateSessionBus.h"

#include "common/PrivateUser.h"
#include "common/TestTime.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace havlorn::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string python = "/usr/bin/python3";

std::string support(const std::string& script) { return shellSupportScript(script); }

// Root's tests run the desktop as nobody, whom Debian always has.
constexpr uid_t nobody = 65534;
bool asRoot() { return ::geteuid() == 0; }
uid_t accountUid() { return asRoot() ? nobody : ::geteuid(); }
gid_t accountGid() { return asRoot() ? nobody : ::getegid(); }

// Orca's speech goes nowhere: the dummy module, through libao's null device
// (without a sound output speech-dispatcher does not start, and a sound
// server's can hold Orca up after its first words).
const char* kSpeechConfig =
    "AddModule \"dummy\" \"sd_dummy\" \"\"\nDefaultModule dummy\nAudioOutputMethod \"libao\"\n";

std::vector<std::string> lines(const std::string& text) { return outputLines(text); }

// Without root there is nothing to hand over. Under root the children run as nobody and could not
// write into directories that root created. A failed chown throws instead of setting `problem`.
void own(const fs::path& path) {
    if (asRoot() && ::chown(path.c_str(), nobody, nobody) != 0)
        throw std::runtime_error("chown " + path.string());
}

} // namespace

// Role and name are printed even when empty, while the other parts bring their own separator, so
// an absent one leaves no trace: role "button", name "Quit" and states "focused" give "button:
// Quit [focused]".
std::string ScreenReaderDesktop::Node::text() const {
    std::string out = role + ": " + name;
    if (!description.empty()) out += ", " + description;
    if (!value.empty()) out += ", " + value;
    if (!states.empty()) out += " [" + states + "]";
    return out;
}

// Each failed step fills `problem` and returns, leaving the later children null, so a test has to
// look at `problem` before using the desktop. The checks for installed programs come before the
// directory is made, which leaves `root_` empty on those returns.
ScreenReaderDesktop::ScreenReaderDesktop(Panel panel) : xvfb_("1280x800x24") {
    for (const char* program : {"dbus-daemon", "setpriv", "unshare"})
        if (!ChildProcess::which(program)) {
            problem = std::string(program) + " is missing";
            return;
        }
    if (!fs::exists("/usr/libexec/at-spi-bus-launcher")) {
        problem = "at-spi2-core is missing";
        return;
    }
    if (ChildProcess::run({python, "-c", "import pyatspi, dbusmock"}, 60).first != 0) {
        problem = "python3-pyatspi or python3-dbusmock is missing";
        return;
    }
    if (xvfb_.display().empty()) {
        problem = "Xvfb did not start: " + xvfb_.state();
        return;
    }
    char pattern[] = "/tmp/havlorn-reader-XXXXXX";
    if (!::mkdtemp(pattern)) {
        problem = "mkdtemp failed";
        return;
    }
    // Assigned as soon as the directory exists, because the destructor cleans up by `root_`.
    // mkdtemp makes it with mode 0700, which would shut nobody out, hence the wider mode.
    root_ = pattern;
    ::chmod(root_.c_str(), 0755);
    own(root_);
    // create_directories makes the parents as the current user too, so the inner loop climbs to
    // `root_` and hands over each level: for "home/.local/share/Havlorn" that is four directories.
    for (const char* sub : {"home", "home/.config/speech-dispatcher", "home/.local/share/Havlorn", "run"}) {
        fs::create_directories(root_ / sub);
        for (fs::path p = root_ / sub; p != root_; p = p.parent_path())
            own(p);
    }
    ::chmod((root_ / "run").c_str(), 0700);
    // Both streams are temporaries, so each file is flushed and closed at the end of its
    // statement, before any child can read it.
    std::ofstream(root_ / "bus.conf") << quietSessionBusConfig();
    std::ofstream(root_ / "home/.config/speech-dispatcher/speechd.conf") << kSpeechConfig;

    // With --nofork the daemon stays the process that `bus_` watches and stops. Its address goes
    // to standard output, which is how it reaches bus.log.
    bus_ = run(
        {"dbus-daemon", "--config-file=" + (root_ / "bus.conf").string(), "--nofork", "--print-address=1"},
        "bus.log");
    // The wait ends at the first line of output or at the daemon's death. A daemon that dies may
    // have left an error line, so `running` is asked again before that line is taken for an
    // address.
    if (!waitUntil([&] { return !lines(output("bus.log")).empty() || !bus_->running(); }, 20s) ||
        !bus_->running()) {
        problem = "the session bus did not start: " + output("bus.log");
        return;
    }
    // `environment` is built anew for each child, so this has to be set before the next `run` for
    // the children below to find the bus.
    address_ = lines(output("bus.log")).front();

    if (panel == Panel::tray)
        watcher_ =
            run({python, "-m", "dbusmock", "--session", "--template",
                 std::string(HAVLORN_SOURCE_DIR) + "/tests/fixtures/dbusmock/status_notifier_watcher.py"},
                "watcher.log");
    accessibilityBus_ = run({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, "atspi.log");
    // A started process may not own its bus name yet. dbus-send with --print-reply fails until
    // somebody answers, so its exit status serves as the readiness test that is polled below.
    const auto answers = [&](const std::string& name, const std::string& path, const std::string& method) {
        return once({"dbus-send", "--bus=" + address_, "--print-reply", "--dest=" + name, path, method})
                   .first == 0;
    };
    if (!waitUntil([&] { return answers("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"); }, 30s,
                   100ms)) {
        problem = "the AT-SPI bus did not start: " + output("atspi.log");
        return;
    }
    if (panel == Panel::tray && !waitUntil(
                                    [&] {
                                        return answers("org.kde.StatusNotifierWatcher",
                                                       "/StatusNotifierWatcher",
                                                       "org.freedesktop.DBus.Peer.Ping");
                                    },
                                    30s, 100ms)) {
        problem = "the StatusNotifierWatcher did not start: " + output("watcher.log");
        return;
    }
    // Started before any application, and waited for, so that focus changes are being recorded by
    // the time a test launches its program.
    follower_ = run({python, support("atspi_probe.py"), "follow", "Havlorn"}, "focus.log");
    if (!waitUntil([&] { return output("focus.log").starts_with("listening\n") || !follower_->running(); },
                   30s, 50ms) ||
        !follower_->running()) {
        problem = "the focus follower did not start: " + output("focus.log");
        return;
    }
}

// Clients stop before the session bus they are connected to, roughly the reverse of the start
// order. The pointers may be null, since the constructor can return early and Orca is optional.
ScreenReaderDesktop::~ScreenReaderDesktop() {
    for (auto* child : {&orca_, &follower_, &accessibilityBus_, &watcher_, &bus_})
        if (*child) (*child)->stop(10);
    if (root_.empty()) return;
    // What a failed test saw (Orca's log, the follower's, the programs') stays to be read.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test && test->result()->Failed()) {
        std::fprintf(stderr, "the desktop's logs are kept in %s\n", root_.c_str());
        return;
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

// The desktop's values replace those of the private user's environment. The fixed language matters
// to the tests: `startOrca` waits for an English phrase.
std::map<std::string, std::string> ScreenReaderDesktop::environment() const {
    auto env = privateUserEnvironment(root_ / "home", root_ / "run");
    const std::map<std::string, std::string> desktop{
        {"DISPLAY", xvfb_.display()}, {"DBUS_SESSION_BUS_ADDRESS", address_},
        {"QT_QPA_PLATFORM", "xcb"},   {"QT_XCB_GL_INTEGRATION", "none"},
        {"QT_SCALE_FACTOR", "1"},     {"WAYLAND_DISPLAY", ""},
        {"QT_ACCESSIBILITY", "1"},    {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
        {"LANG", "C.UTF-8"},          {"LANGUAGE", ""}};
    for (const auto& [name, value] : desktop)
        env[name] = value;
    return env;
}

// `relative` has to lie below `root_`: an absolute path would replace it in the join, and the
// climb through the parents ends only on meeting `root_`.
void ScreenReaderDesktop::putFile(const fs::path& relative, const std::string& content) const {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
    for (fs::path p = path; p != root_; p = p.parent_path())
        own(p);
}

// setpriv replaces itself with the program, so the process that gets stopped is the program
// itself. Root's supplementary groups are dropped along with its ids.
std::vector<std::string> ScreenReaderDesktop::asAccount(std::vector<std::string> argv) const {
    if (!asRoot()) return argv;
    std::vector<std::string> out{"setpriv", "--reuid=" + std::to_string(nobody),
                                 "--regid=" + std::to_string(nobody), "--clear-groups"};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

// Entries in `extra` win over the desktop's environment.
std::unique_ptr<ChildProcess> ScreenReaderDesktop::run(const std::vector<std::string>& argv,
                                                       const std::string& logName,
                                                       const std::map<std::string, std::string>& extra,
                                                       bool keepInputOpen) const {
    auto env = environment();
    for (const auto& [k, v] : extra)
        env[k] = v;
    return std::make_unique<ChildProcess>(asAccount(argv), (root_ / logName).string(), env, std::nullopt,
                                          keepInputOpen);
}

std::pair<int, std::string> ScreenReaderDesktop::once(const std::vector<std::string>& argv) const {
    return ChildProcess::run(asAccount(argv), 60, environment());
}

// Returns true only once Orca has spoken its first words. The index used for that wait is local,
// so a test that starts its own at 0 meets the start-up phrase again.
bool ScreenReaderDesktop::startOrca() {
    if (!ChildProcess::which("orca")) {
        problem = "Orca is missing (orca, speech-dispatcher)";
        return false;
    }
    const std::string debug = (root_ / "orca.debug").string();
    // Its own process namespace: Orca's --replace ends every Orca its user runs.
    std::vector<std::string> orca{python, support("orca_run.py"), "--replace", "--debug-file=" + debug};
    std::vector<std::string> argv;
    // A new process namespace needs privilege. Root has it, so it unshares first and drops to
    // nobody inside; another user gains it through a user namespace that maps their ids to
    // themselves. --fork is needed because only children enter the new process namespace, and
    // --mount-proc makes /proc show that namespace alone.
    if (asRoot()) {
        argv = {"unshare", "--pid", "--fork", "--mount-proc"};
        const auto account = asAccount(orca);
        argv.insert(argv.end(), account.begin(), account.end());
    } else {
        argv = {"unshare",
                "--user",
                "--map-user=" + std::to_string(accountUid()),
                "--map-group=" + std::to_string(accountGid()),
                "--pid",
                "--fork",
                "--mount-proc"};
        argv.insert(argv.end(), orca.begin(), orca.end());
    }
    auto env = environment();
    env["AUDIODEV"] = "null";
    orca_ = std::make_unique<ChildProcess>(argv, (root_ / "orca.log").string(), env);
    std::size_t seen = 0;
    if (!waitForSpeech(seen, "Screen reader on", 60s)) {
        problem = "Orca did not start: " + output("orca.log");
        return false;
    }
    return true;
}

std::unique_ptr<ChildProcess> ScreenReaderDesktop::start(const std::vector<std::string>& argv,
                                                         const std::string& logName, bool commands) {
    return run(argv, logName, {}, commands);
}

std::string ScreenReaderDesktop::output(const std::string& logName) const {
    return readFileOrEmpty((root_ / logName).string());
}

// Each try is a fresh probe process, repeated for up to 60 seconds. Only the first registered item
// is returned, and nothing on timeout.
std::optional<std::string> ScreenReaderDesktop::waitForItem() const {
    std::optional<std::string> item;
    waitUntil(
        [&] {
            const auto [status, out] =
                once({python, support("sni_probe.py"), address_, "-", "registrations"});
            const auto found = lines(out);
            if (status == 0 && !found.empty()) item = found.front();
            return item.has_value();
        },
        60s, 200ms);
    return item;
}

bool ScreenReaderDesktop::activate(const std::string& item) const {
    return once({python, support("sni_probe.py"), address_, item, "activate", "0", "0"}).first == 0;
}

bool ScreenReaderDesktop::clickMenu(const std::string& item, const std::string& label) const {
    return once({python, support("sni_probe.py"), address_, item, "click", label}).first == 0;
}

// The display is passed as an argument, so this runs without the desktop's environment or account.
// All keys go to one process, in the given order.
bool ScreenReaderDesktop::press(const std::vector<std::string>& keys) const {
    std::vector<std::string> argv{python, support("x_key.py"), xvfb_.display()};
    argv.insert(argv.end(), keys.begin(), keys.end());
    return ChildProcess::run(argv, 60).first == 0;
}

std::vector<ScreenReaderDesktop::Node> ScreenReaderDesktop::events() const {
    std::vector<Node> out;
    for (const auto& line : lines(output("focus.log"))) {
        std::vector<std::string> f;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            f.push_back(cell);
        // Pads short lines so that the indexing below stays in range: a line of three cells gets
        // four empty ones. An empty last cell then counts as 0, where std::stoul would throw.
        f.resize(7);
        if (f[0] == "listening") continue;
        out.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6].empty() ? 0 : std::stoul(f[6])});
    }
    return out;
}

// Events that `wanted` rejects are consumed as well. With `seen` at 2 and a match at index 3,
// event 3 is returned and `seen` becomes 4; on timeout it stands past everything read, so a later
// call looks at newer events only.
std::optional<ScreenReaderDesktop::Node>
ScreenReaderDesktop::nextEvent(std::size_t& seen, const std::function<bool(const Node&)>& wanted,
                               std::chrono::seconds limit) const {
    std::optional<Node> found;
    waitUntil(
        [&] {
            const auto all = events();
            for (; seen < all.size(); ++seen)
                if (wanted(all[seen])) {
                    // The increment is done here because returning skips the loop's own.
                    found = all[seen++];
                    return true;
                }
            return false;
        },
        limit, 20ms);
    return found;
}

std::optional<ScreenReaderDesktop::Node> ScreenReaderDesktop::nextFocus(std::size_t& seen,
                                                                        std::chrono::seconds limit) const {
    return nextEvent(
        seen, [](const Node& n) { return n.event == "focus"; }, limit);
}

std::vector<std::pair<std::string, std::string>>
ScreenReaderDesktop::focusableControls(const std::string& window) const {
    return listing("stops", window);
}

std::vector<std::pair<std::string, std::string>>
ScreenReaderDesktop::shownNodes(const std::string& window) const {
    return listing("texts", window);
}

// Takes one snapshot without waiting. A failed probe gives an empty list, just as a window with
// nothing to list would.
std::vector<std::pair<std::string, std::string>>
ScreenReaderDesktop::listing(const std::string& mode, const std::string& window) const {
    std::vector<std::pair<std::string, std::string>> out;
    const auto [status, text] = once({python, support("atspi_probe.py"), mode, "Havlorn", window});
    if (status != 0) return out;
    for (const auto& line : lines(text)) {
        // Splits at the first tab only, so further tabs stay in the second part. A line without a
        // tab becomes the first part whole, with an empty second.
        const auto tab = line.find('\t');
        out.emplace_back(line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1));
    }
    return out;
}

std::vector<std::string> ScreenReaderDesktop::spoken() const {
    std::vector<std::string> out;
    const std::string marker = "SPEECH OUTPUT: '";
    for (const auto& line : lines(output("orca.debug"))) {
        const auto at = line.find(marker);
        if (at == std::string::npos) continue;
        const auto begin = at + marker.size();
        // The voice follows the closing quote: "'{'established': False}".
        const auto voice = line.find("{'", begin);
        // Searching backwards from the voice keeps apostrophes in the text: 'Don't save'
        // {'established': False} gives Don't save. Without a voice the last quote of the line is
        // taken.
        const auto end = line.rfind('\'', voice == std::string::npos ? std::string::npos : voice);
        // If the line has no closing quote, the search lands on the marker's opening one, just
        // before `begin`, and the rest of the line is kept.
        out.push_back(
            line.substr(begin, end == std::string::npos || end < begin ? std::string::npos : end - begin));
    }
    return out;
}

// Matches `text` anywhere within an utterance and consumes those before it, so phrases have to be
// awaited in the order they are spoken.
bool ScreenReaderDesktop::waitForSpeech(std::size_t& seen, const std::string& text,
                                        std::chrono::seconds limit) const {
    return waitUntil(
        [&] {
            const auto all = spoken();
            for (; seen < all.size(); ++seen)
                if (all[seen].find(text) != std::string::npos) {
                    ++seen;
                    return true;
                }
            return false;
        },
        limit, 50ms);
}

} // namespace havlorn::test
