// The helper client's install state and its systemctl commands, with a
// recording command runner; nothing here runs pkexec or systemctl.
#include "HavlornCore/keepawake/LidSleepHelper.h"
#include "HavlornCore/keepawake/HelperInstallation.h"
#include "HavlornCore/support/HelperRoot.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>


using namespace havlorn;
namespace fs = std::filesystem;

namespace {

class RecordingRunner : public CommandRunning {
  public:
    CommandResult run(const std::vector<std::string>& argv, const CommandOptions&) override {
        calls.push_back(argv);
        if (onRun) onRun(argv);
        return {status, ""};
    }
    std::vector<std::vector<std::string>> calls;
    int status = 0;
    std::function<void(const std::vector<std::string>&)> onRun;
};

} // namespace

TEST(HelperInstallation, States) {
    test::HelperRoot installed(false);
    const auto state = [&] { return HelperInstallation::state(installed.root.path(), ::getuid()); };
    EXPECT_EQ(state(), HelperInstallState::notInstalled);
    installed.enable();
    EXPECT_EQ(state(), HelperInstallState::ready);
    ::chmod(installed.program.c_str(), 0777); // anyone could swap the program
    EXPECT_EQ(state(), HelperInstallState::unavailable);
    ::chmod(installed.program.c_str(), 0755);
    ::chmod(installed.program.parent_path().c_str(), 0777);
    EXPECT_EQ(state(), HelperInstallState::unavailable);
    ::chmod(installed.program.parent_path().c_str(), 0755);
    fs::remove(installed.units / "havlorn-helper.service");
    EXPECT_EQ(state(), HelperInstallState::unavailable);

    test::TempDir buildTree;
    EXPECT_EQ(HelperInstallation::state(buildTree.path(), ::getuid()), HelperInstallState::unavailable);
}

TEST(LidSleepHelper, RegisterAndUnregisterRunArgumentVectors) {
    test::HelperRoot installed(false);
    RecordingRunner runner;
    runner.onRun = [&](const std::vector<std::string>& argv) {
        if (argv.size() > 2 && argv[2] == "enable") installed.enable();
    };
    LidSleepHelper client(runner, installed.lidOptions());
    EXPECT_EQ(client.registerHelper(), HelperInstallState::ready);
    EXPECT_EQ(client.lastMessage(), std::nullopt);
    ASSERT_EQ(runner.calls.size(), 1u);
    EXPECT_EQ(runner.calls[0], (std::vector<std::string>{"/usr/bin/pkexec", "/usr/bin/systemctl", "enable",
                                                         "--now", "havlorn-helper.socket"}));

    runner.status = 126; // the password prompt was dismissed
    client.unregisterHelper();
    ASSERT_EQ(runner.calls.size(), 2u);
    EXPECT_EQ(runner.calls[1],
              (std::vector<std::string>{"/usr/bin/pkexec", "/usr/bin/systemctl", "disable", "--now",
                                        "havlorn-helper.socket", "havlorn-helper.service"}));
    EXPECT_EQ(client.lastMessage(), "Couldn't remove the helper: the administrator did not allow it.");
    EXPECT_FALSE(client.requestedDisabled());
}

TEST(LidSleepHelper, BuildTreeIsUnavailableWithoutAPrompt) {
    test::TempDir buildTree;
    RecordingRunner runner;
    LidSleepHelperOptions options;
    options.systemRoot = buildTree.path();
    LidSleepHelper client(runner, options);
    EXPECT_EQ(client.registerHelper(), HelperInstallState::unavailable);
    EXPECT_TRUE(runner.calls.empty());
}

TEST(LidSleepHelper, UnreachableHelperRefusesTheDisable) {
    test::TempDir root;
    fs::create_directories(root / "run");
    ::chmod((root / "run").c_str(), 0755);
    RecordingRunner runner;
    LidSleepHelperOptions options;
    options.trustedUid = ::getuid();
    options.socketDirectory = root / "run";
    options.socketPath = root / "run/helper.sock";
    LidSleepHelper client(runner, options);
    std::vector<std::string> events;
    client.onRefused = [&](const std::string& text) { events.push_back("refused: " + text); };
    client.onChange = [&] { events.push_back("change"); };
    client.setSleepDisabled(true, 14400);
    EXPECT_EQ(events, (std::vector<std::string>{"refused: The helper is not running.", "change"}));
    EXPECT_FALSE(client.requestedDisabled());
    EXPECT_EQ(client.fd(), -1);
    client.tick(Timestamp::now() + 60); // no heartbeat, no connection
    EXPECT_EQ(client.fd(), -1);

    // A restore that cannot be sent only leaves its text.
    events.clear();
    client.setSleepDisabled(false, 0);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(client.lastMessage(), "The helper is not running.");
    EXPECT_FALSE(client.restoreAndWait());

    // A socket folder others can write is not the helper's.
    ::chmod((root / "run").c_str(), 0777);
    client.setSleepDisabled(true, 14400);
    EXPECT_NE(client.lastMessage()->find("is not owned by root"), std::string::npos);
}
