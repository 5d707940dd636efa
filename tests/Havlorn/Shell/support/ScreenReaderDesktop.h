// The desktop of someone who works with a screen reader and the keyboard,
// for tests that drive a program by keys and check what reaches the reader:
// Xvfb, a private session bus with the AT-SPI bus and a StatusNotifierWatcher
// (a panel) on it, and the program with Qt's accessibility bridge on. All of
// it but the X server runs as an ordinary account: the caller, or nobody
// when the tests run as root (the session bus wants a user with a passwd
// entry, and Orca is not run as root). Everything lives in a folder of its
// own, with its own HOME and XDG folders.
//
// - The focus is followed from the bus's events, as Orca follows it
//   (atspi_probe.py follow): a node that takes the focus, a window that is
//   activated, a change of the focused node, a notification that shows.
// - Keys go through the X server's XTEST extension (x_key.py), as a keyboard
//   sends them: "Tab", "shift+Tab", "Down".
// - Orca, on request, in a process namespace of its own (it ends or refuses
//   every other Orca of its user), speaking through speech-dispatcher's dummy
//   output (a sound output can hold Orca up after its first words); what it
//   says is read from its debug log's "SPEECH OUTPUT:" lines, written a line
//   at a time (orca_run.py).
// Not thread-safe: one owner, on the test's thread.
#pragma once

#include "HavlornCore/support/ChildProcess.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/support/Xvfb.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace havlorn::test {

class ScreenReaderDesktop {
  public:
    // A panel with a StatusNotifierWatcher, where a tray icon can go, or none.
    enum class Panel { tray, none };
    explicit ScreenReaderDesktop(Panel panel = Panel::tray);
    ScreenReaderDesktop(const ScreenReaderDesktop&) = delete;
    ScreenReaderDesktop& operator=(const ScreenReaderDesktop&) = delete;
    ~ScreenReaderDesktop();

    // Empty when the X server, the buses, the watcher and the focus follower run.
    std::string problem;

    const std::filesystem::path& root() const { return root_; }
    std::string display() const { return xvfb_.display(); }
    // What a program started here gets: the display, the bus, the account's folders.
    std::map<std::string, std::string> environment() const;
    // Writes a file of the account's, below root() (settings.json in
    // "home/.local/share/Havlorn").
    void putFile(const std::filesystem::path& relative, const std::string& content) const;
    // argv as the account runs it.
    std::vector<std::string> asAccount(std::vector<std::string> argv) const;

    // Starts Orca and waits until it speaks; false, with `problem` set, when
    // it is missing or does not come up.
    bool startOrca();

    // A program with the accessibility bridge on; its standard input stays
    // open (writeInput) when `commands`; its output in root()/<logName>.
    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv, const std::string& logName,
                                        bool commands = false);
    std::string output(const std::string& logName) const;

    // The tray's item once it registered with the watcher.
    std::optional<std::string> waitForItem() const;
    // Activates the item as a panel does on a click: the popover opens.
    bool activate(const std::string& item) const;
    // Picks the entry with this label in the item's menu.
    bool clickMenu(const std::string& item, const std::string& label) const;

    // Presses keys on the X server: names or "+"-joined chords.
    bool press(const std::vector<std::string>& keys) const;

    // One event of the followed focus.
    struct Node {
        std::string event; // focus, window, changed or live
        std::string role, name, description, value, states;
        std::size_t rows = 0; // of a list, table or tree
        // "role: name, description, value [states]", for messages.
        std::string text() const;
    };
    // Every event so far.
    std::vector<Node> events() const;
    // Waits for an event after the first `seen` that `wanted` takes; moves
    // `seen` past it. None when the time runs out first.
    std::optional<Node> nextEvent(std::size_t& seen, const std::function<bool(const Node&)>& wanted,
                                  std::chrono::seconds limit = std::chrono::seconds(30)) const;
    // The next focus event after `seen`.
    std::optional<Node> nextFocus(std::size_t& seen,
                                  std::chrono::seconds limit = std::chrono::seconds(30)) const;

    // The shown controls of the window named `window` that take the focus, in
    // the tree's order: role and name.
    std::vector<std::pair<std::string, std::string>> focusableControls(const std::string& window) const;
    // Every shown node of that window outside its item views, as a reader
    // reading through it meets them: role and name, in the tree's order.
    std::vector<std::pair<std::string, std::string>> shownNodes(const std::string& window) const;

    // What Orca said so far, one utterance a line.
    std::vector<std::string> spoken() const;
    // Waits until an utterance after the first `seen` holds `text`; moves `seen` past it.
    bool waitForSpeech(std::size_t& seen, const std::string& text,
                       std::chrono::seconds limit = std::chrono::seconds(30)) const;

  private:
    std::unique_ptr<ChildProcess> run(const std::vector<std::string>& argv, const std::string& logName,
                                      const std::map<std::string, std::string>& extra = {},
                                      bool keepInputOpen = false) const;
    std::pair<int, std::string> once(const std::vector<std::string>& argv) const;
    std::vector<std::pair<std::string, std::string>> listing(const std::string& mode,
                                                             const std::string& window) const;

    std::filesystem::path root_;
    Xvfb xvfb_;
    std::string address_;
    std::unique_ptr<ChildProcess> bus_;
    std::unique_ptr<ChildProcess> watcher_;
    std::unique_ptr<ChildProcess> accessibilityBus_;
    std::unique_ptr<ChildProcess> follower_;
    std::unique_ptr<ChildProcess> orca_;
};

} // namespace havlorn::test

// A desktop named `d` for the test (a Panel may follow), which ends (a skip, or a failure under
// CI) when it could not be had.
#define HAVLORN_SCREEN_READER_DESKTOP(d, ...)                                                                \
    ::havlorn::test::ScreenReaderDesktop d{__VA_ARGS__};                                                     \
    if (!d.problem.empty()) HAVLORN_SKIP_OR_FAIL(d.problem)
