// Installing the lid helper from the state with the system's command runner:
// in a build tree nothing is run; with the units in a fixture system root, a
// pkexec that waits (as for its password dialog) keeps the client frozen
// until quit ends it.
#include "Havlorn/State/support/StubPkexec.h"

#include "HavlornCore/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace havlorn {
namespace {

using test::StateHarness;
using test::useStubPkexec;

std::vector<pid_t> pidsIn(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<pid_t> pids;
    for (pid_t pid; in >> pid;)
        pids.push_back(pid);
    return pids;
}

TEST(AppStateLidHelperLive, InABuildTreeTheInstallIsUnavailableWithoutAPrompt) {
    StateHarness h;
    h.fakes.sampler->holdSamples = true;
    AppState& s = h.start();
    EXPECT_EQ(s.helperInstall(), HelperInstallState::unavailable);
    s.installLidHelper();
    ASSERT_TRUE(h.until([&] { return !s.lidFrozen(); }));
    EXPECT_EQ(s.helperInstall(), HelperInstallState::unavailable);
    EXPECT_TRUE(h.fakes.lidRunner->commands().empty());
    EXPECT_FALSE(s.helperMessage());
}

TEST(AppStateLidHelperLive, AWaitingPkexecFreezesTheClientUntilQuitEndsIt) {
    test::HelperRoot root(false);
    const auto pids = root.root / "pkexec.pids";
    StateHarness h;
    useStubPkexec(h, root, "echo $$ >> '" + pids.string() + "'\nexec sleep 300\n");
    AppState& s = h.start();
    EXPECT_EQ(s.helperInstall(), HelperInstallState::notInstalled);

    s.installLidHelper();
    EXPECT_TRUE(s.lidFrozen());
    ASSERT_TRUE(h.until([&] { return pidsIn(pids).size() == 1; }));
    // A second install while the first waits returns at once and runs nothing.
    s.installLidHelper();
    // The client is the lane's while frozen: its status is not read, even
    // when the units changed meanwhile; nor is it ticked.
    root.enable();
    s.refreshHelperStatus();
    h.fakes.time->advance(AppState::lidTickPeriod * 2);
    ManualTimekeeper::settle();
    EXPECT_TRUE(s.lidFrozen());
    EXPECT_EQ(s.helperInstall(), HelperInstallState::notInstalled);

    h.state->shutdown();
    const pid_t stub = pidsIn(pids).front();
    EXPECT_TRUE(h.until([&] { return ::kill(stub, 0) != 0; })) << "quit must end the waiting pkexec";
    EXPECT_EQ(pidsIn(pids).size(), 1u);
}

TEST(AppStateLidHelperLive, WhenPkexecReturnsTheStateAndMessageFollow) {
    struct Case {
        const char* name;
        const char* script; // after the shebang, with WANTS and UNIT set
        HelperInstallState state;
        std::optional<std::string> message;
    };
    const std::vector<Case> cases = {
        {"allowed", "mkdir -p \"$WANTS\" && ln -s \"$UNIT\" \"$WANTS/\"\n", HelperInstallState::ready,
         std::nullopt},
        {"dismissed", "exit 126\n", HelperInstallState::notInstalled,
         "Couldn't install the helper: the administrator did not allow it."},
    };
    for (const auto& c : cases) {
        test::HelperRoot root(false);
        StateHarness h;
        useStubPkexec(h, root,
                      "WANTS='" + (root.root / "etc/systemd/system/sockets.target.wants").string() +
                          "'\nUNIT='" + (root.units / "havlorn-helper.socket").string() + "'\n" + c.script);
        AppState& s = h.start();
        s.installLidHelper();
        ASSERT_TRUE(h.until([&] { return !s.lidFrozen(); })) << c.name;
        EXPECT_EQ(s.helperInstall(), c.state) << c.name;
        EXPECT_EQ(s.helperMessage(), c.message) << c.name;
    }
}

} // namespace
} // namespace havlorn
