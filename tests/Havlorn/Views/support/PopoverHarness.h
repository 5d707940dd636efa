// The popover over an AppState on fakes: the state harness, the popover's
// real command adapter (or a recorder of its calls) and the content widget,
// with helpers to fill the state's lists and press keys.
// Not thread-safe: the test's main thread.
#pragma once

#include "Havlorn/State/support/StateHarness.h"
#include "Havlorn/Views/AppStatePopoverOps.h"
#include "Havlorn/Views/PopoverView.h"

#include <QApplication>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace havlorn::test {

// Every call of the popover, as text: "killGhost:<pid>:<force>", "openMain:agents", …
class RecordingPopoverOps final : public PopoverOps {
  public:
    // Kept in the order the calls came in, so a test can compare the whole list or look for a
    // single text. Showing, hiding and the two availability questions leave no entry here.
    std::vector<std::string> calls;
    // A balance, not a total: showing adds one and hiding takes one away. It is 1 while the
    // popover is open once, back at 0 after a matching hide, and negative if a hide came without a
    // show.
    int shown = 0;
    // The answer canOpenMain() gives; a test sets it to false to see how the popover behaves when
    // there is no main window to open.
    bool mainAvailable = true;
    bool settingsAvailable = true;

    void popoverShown() override { ++shown; }
    void popoverHidden() override { --shown; }
    void requestSessionQuit(const AgentSession& s) override {
        calls.push_back("requestSessionQuit:" + s.id());
    }
    void askToKillGhost(const Ghost& g) override {
        calls.push_back("askToKillGhost:" + std::to_string(g.root.pid()));
    }
    // Only a forced kill gets a suffix: pid 4242 is recorded as "killGhost:4242", or as
    // "killGhost:4242:force" with force.
    void killGhost(const Ghost& g, bool force) override {
        calls.push_back("killGhost:" + std::to_string(g.root.pid()) + (force ? ":force" : ""));
    }
    // The flag is not recorded, so both of its values leave the same text and a test cannot tell
    // them apart here.
    void stopServer(const DevServer& s, bool) override { calls.push_back("stopServer:" + s.id); }
    // Only the key is kept; the process identities passed along are dropped.
    void toggleRowDetail(const std::string& key, std::vector<ProcessIdentity>) override {
        calls.push_back("toggleRowDetail:" + key);
    }
    void closeRowDetail() override { calls.push_back("closeRowDetail"); }
    void openLocalhost(std::uint16_t port) override {
        calls.push_back("openLocalhost:" + std::to_string(port));
    }
    void protect(const std::string& line) override { calls.push_back("protect:" + line); }
    void openTerminal(const std::string& folder) override { calls.push_back("openTerminal:" + folder); }
    // Of the identity only the pid is written. The parts are joined by colons without escaping, so
    // a test compares the full text rather than splitting it.
    void requestTreeQuit(ProcessIdentity identity, std::string title, std::string detail,
                         std::string rule) override {
        calls.push_back("requestTreeQuit:" + std::to_string(identity.pid) + ":" + title + ":" + detail + ":" +
                        rule);
    }
    void setDiskWritesEnabled(bool on) override {
        // The std::string is needed: two string literals cannot be joined with +.
        calls.push_back(std::string("setDiskWritesEnabled:") + (on ? "on" : "off"));
    }
    void setAutoQuitLeftBehind(bool on) override {
        calls.push_back(std::string("setAutoQuitLeftBehind:") + (on ? "on" : "off"));
    }
    void unloadModel(const LoadedModel& model) override { calls.push_back("unloadModel:" + model.id()); }
    void unloadIdleModels() override { calls.push_back("unloadIdleModels"); }
    void setLocalModelAutoUnload(bool on) override {
        calls.push_back(std::string("setLocalModelAutoUnload:") + (on ? "on" : "off"));
    }
    void confirmMCPPrompt() override { calls.push_back("confirmMCPPrompt"); }
    void cancelSessionQuit() override { calls.push_back("cancelSessionQuit"); }
    void confirmSessionQuit() override { calls.push_back("confirmSessionQuit"); }
    void confirmTreeQuit() override { calls.push_back("confirmTreeQuit"); }
    void dismissMCPPrompt() override { calls.push_back("dismissMCPPrompt"); }
    void denyMCPPrompt() override { calls.push_back("denyMCPPrompt"); }
    void clearTreeQuitPrompt() override { calls.push_back("clearTreeQuitPrompt"); }
    void clearKeyboardGhost() override { calls.push_back("clearKeyboardGhost"); }
    void prepareKillAll() override { calls.push_back("prepareKillAll"); }
    void killAll(bool automate) override {
        // True is recorded as "killAll:automate" and false as "killAll:once".
        calls.push_back(std::string("killAll:") + (automate ? "automate" : "once"));
    }
    void cancelKillAll() override { calls.push_back("cancelKillAll"); }
    void finishOnboarding() override { calls.push_back("finishOnboarding"); }
    void setLaunchAtLogin(bool on) override {
        calls.push_back(std::string("setLaunchAtLogin:") + (on ? "on" : "off"));
    }
    void refresh() override { calls.push_back("refresh"); }
    void quit() override { calls.push_back("quit"); }
    void openMain(const std::string& tab) override { calls.push_back("openMain:" + tab); }
    void openSettings(const std::string& pane) override { calls.push_back("openSettings:" + pane); }
    // A question, not a command, so it is answered without a record and does not disturb
    // comparisons of calls.
    bool canOpenMain() const override { return mainAvailable; }
    bool canOpenSettings() const override { return settingsAvailable; }
    void copy(const std::string& text) override { calls.push_back("copy:" + text); }
    void reveal(const std::string& path) override { calls.push_back("reveal:" + path); }
};

// Lets queued announcements reach the views (watch() coalesces a turn).
inline void settleViews() {
    // Handling one event can queue another, so a single pass may not carry a change all the way to
    // the widgets. Timers that are not yet due are not waited for.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

inline void press(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Sends both the press and the release to the target, then settles, so the caller can check
    // the result on its next line.
    QTest::keyClick(target, key, modifiers);
    settleViews();
}

// The first child widget of a type; findChild needs Q_OBJECT in the class it
// looks for, and most views have none.
template <typename T> T* childOf(QWidget* parent) {
    // The search covers all descendants, not just direct children, but not the parent itself. The
    // cast also accepts classes derived from T. The widget found still belongs to its parent, so
    // the caller must not delete it.
    for (auto* w : parent->findChildren<QWidget*>())
        if (auto* t = dynamic_cast<T*>(w)) return t;
    return nullptr;
}

} // namespace havlorn::test
