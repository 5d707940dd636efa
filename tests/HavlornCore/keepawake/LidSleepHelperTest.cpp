// The helper client's install state and its systemctl commands, with a
// recording command runner; nothing here runs pkexec or systemctl.
#include "HavlornCore/keepawake/LidSleepHelper.h"
#include "HavlornCore/keepawake/HelperInstallation.h"
#include "HavlornCore/support/HelperRoot.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

using namespace havlorn;
namespace fs = std::filesystem;

namespace {

// Keeps each argument vector and answers with a preset exit status and empty output. onRun lets a
// test apply the effect the command would have had, before the caller sees the result.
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

// An empty file, executable or not, with its folders.
void touch(const fs::path& path, bool executable = true) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "";
    ::chmod(path.c_str(), executable ? 0755 : 0644);
}

} // namespace

TEST(HelperInstallation, States) {
    test::HelperRoot installed(false);
    // Reads the tree afresh on each call, so every change below shows at once. The current user is
    // passed as the owner to accept, because files made by the test do not belong to root unless
    // it runs as root.
    const auto state = [&] { return HelperInstallation::state(installed.root.path(), ::getuid()); };
    EXPECT_EQ(state(), HelperInstallState::notInstalled);
    installed.enable();
    EXPECT_EQ(state(), HelperInstallState::ready);
    ::chmod(installed.program.c_str(), 0777); // anyone could swap the program
    EXPECT_EQ(state(), HelperInstallState::unavailable);
    ::chmod(installed.program.c_str(), 0755);
    ::chmod(installed.program.parent_path().c_str(), 0777);
    // Write access to the folder is enough to rename another file over the program, so the
    // program's own mode of 0755 does not make up for it.
    EXPECT_EQ(state(), HelperInstallState::unavailable);
    ::chmod(installed.program.parent_path().c_str(), 0755);
    // A partial installation is a different state from none: with the service unit gone the answer
    // is unavailable, not notInstalled.
    fs::remove(installed.units / "havlorn-helper.service");
    EXPECT_EQ(state(), HelperInstallState::unavailable);
}

// No units where systemd looks: the build either carries the helper (not
// installed yet) or has none.
TEST(HelperInstallation, WithoutUnitsTheBuildDecides) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, bool>> files; // under the folder, executable
        const char* application;
        HelperInstallState want;
    };
    // The helper is accepted beside the application, or in lib/havlorn next to the bin folder
    // holding the application. In the fifth row, going up from opt would reach lib/havlorn too,
    // but opt is not a bin folder, so that helper must not count.
    const std::vector<Case> cases = {
        {"build tree",
         {{"build/bin/Havlorn", true}, {"build/bin/havlorn-helper", true}},
         "build/bin/Havlorn",
         HelperInstallState::notInstalled},
        {"installed prefix",
         {{"opt/bin/Havlorn", true}, {"opt/lib/havlorn/havlorn-helper", true}},
         "opt/bin/Havlorn",
         HelperInstallState::notInstalled},
        {"build without the helper",
         {{"build/bin/Havlorn", true}},
         "build/bin/Havlorn",
         HelperInstallState::unavailable},
        {"helper not executable",
         {{"build/bin/Havlorn", true}, {"build/bin/havlorn-helper", false}},
         "build/bin/Havlorn",
         HelperInstallState::unavailable},
        {"lib/havlorn outside a bin prefix",
         {{"opt/Havlorn", true}, {"lib/havlorn/havlorn-helper", true}},
         "opt/Havlorn",
         HelperInstallState::unavailable},
        {"no application known", {{"build/bin/havlorn-helper", true}}, "", HelperInstallState::unavailable},
    };
    for (const auto& c : cases) {
        test::TempDir folder;
        const fs::path system = folder / "system";
        // The folder exists but stays empty, so the result depends on the files of the case and
        // not on a missing system root.
        fs::create_directories(system);
        for (const auto& [file, executable] : c.files)
            touch(folder / file, executable);
        // An empty name has to become an empty path. Joining it to the folder would give the
        // folder itself, which is not the same as having no application.
        const fs::path application = *c.application ? folder / c.application : fs::path();
        EXPECT_EQ(HelperInstallation::state(system, ::getuid(), application), c.want) << c.name;
        EXPECT_FALSE(HelperInstallation::unitsInstalled(system)) << c.name;
    }
}

TEST(LidSleepHelper, RegisterAndUnregisterRunArgumentVectors) {
    test::HelperRoot installed(false);
    RecordingRunner runner;
    // Plays systemctl's part: argv[2] is the verb after pkexec and systemctl, and enable changes
    // the fake root. registerHelper() can return ready only if it reads the state after the
    // command has run.
    runner.onRun = [&](const std::vector<std::string>& argv) {
        if (argv.size() > 2 && argv[2] == "enable") installed.enable();
    };
    LidSleepHelper client(runner, installed.lidOptions());
    EXPECT_EQ(client.registerHelper(), HelperInstallState::ready);
    EXPECT_EQ(client.lastMessage(), std::nullopt);
    ASSERT_EQ(runner.calls.size(), 1u);
    // Program paths are absolute and every argument is its own element, so no shell parses the
    // command.
    EXPECT_EQ(runner.calls[0], (std::vector<std::string>{"/usr/bin/pkexec", "/usr/bin/systemctl", "enable",
                                                         "--now", "havlorn-helper.socket"}));

    // 126 is pkexec's exit code for a dismissed prompt, and the client turns it into the message
    // checked below.
    runner.status = 126; // the password prompt was dismissed
    client.unregisterHelper();
    ASSERT_EQ(runner.calls.size(), 2u);
    // The service is named along with the socket because stopping a socket unit does not stop a
    // service it has already started.
    EXPECT_EQ(runner.calls[1],
              (std::vector<std::string>{"/usr/bin/pkexec", "/usr/bin/systemctl", "disable", "--now",
                                        "havlorn-helper.socket", "havlorn-helper.service"}));
    EXPECT_EQ(client.lastMessage(), "Couldn't remove the helper: the administrator did not allow it.");
    EXPECT_FALSE(client.requestedDisabled());
}

TEST(LidSleepHelper, ABuildTreeNeverPrompts) {
    test::TempDir buildTree;
    RecordingRunner runner;
    LidSleepHelperOptions options;
    // The folder is empty and no application is given, so there is neither a unit to enable nor a
    // helper to offer.
    options.systemRoot = buildTree.path();
    LidSleepHelper client(runner, options);
    EXPECT_EQ(client.registerHelper(), HelperInstallState::unavailable);
    EXPECT_TRUE(runner.calls.empty());

    // With the helper built beside the application but no units installed,
    // systemctl would find nothing to enable: no prompt either, and a reason.
    touch(buildTree / "bin/Havlorn");
    touch(buildTree / "bin/havlorn-helper");
    options.systemRoot = buildTree / "system";
    options.application = buildTree / "bin/Havlorn";
    LidSleepHelper built(runner, options);
    // A helper is at hand, so the state is notInstalled, yet registration still refuses because it
    // also needs the units. The runner is shared with the first client, so its empty call list
    // covers both.
    EXPECT_EQ(built.installState(), HelperInstallState::notInstalled);
    EXPECT_EQ(built.registerHelper(), HelperInstallState::notInstalled);
    EXPECT_TRUE(runner.calls.empty());
    EXPECT_EQ(built.lastMessage(),
              "Couldn't install the helper: its systemd units are not installed. Install "
              "Havlorn's package first.");
}

TEST(LidSleepHelper, UnreachableHelperRefusesTheDisable) {
    test::TempDir root;
    fs::create_directories(root / "run");
    ::chmod((root / "run").c_str(), 0755);
    RecordingRunner runner;
    LidSleepHelperOptions options;
    // The current user owns the folder and its mode is 0755, so it passes the ownership check.
    // What fails is the next step, as no socket exists there.
    options.trustedUid = ::getuid();
    options.socketDirectory = root / "run";
    options.socketPath = root / "run/helper.sock";
    LidSleepHelper client(runner, options);
    std::vector<std::string> events;
    // Both callbacks write to one list so that their order can be checked: the refusal is reported
    // before the change. They run before setSleepDisabled() returns, since the list is compared
    // right after it.
    client.onRefused = [&](const std::string& text) { events.push_back("refused: " + text); };
    client.onChange = [&] { events.push_back("change"); };
    client.setSleepDisabled(true, 14400);
    EXPECT_EQ(events, (std::vector<std::string>{"refused: The helper is not running.", "change"}));
    // A refused request is not kept as pending, so the client does not claim that sleep is
    // disabled.
    EXPECT_FALSE(client.requestedDisabled());
    EXPECT_EQ(client.fd(), -1);
    // The time lies a minute ahead, so that a heartbeat could fall due. Without a connection,
    // tick() must not open one by itself.
    client.tick(Timestamp::now() + 60); // no heartbeat, no connection
    EXPECT_EQ(client.fd(), -1);

    // A restore that cannot be sent only leaves its text.
    events.clear();
    // Unlike a refused disable, a failed restore calls neither callback. The reason can be read
    // from lastMessage(), and restoreAndWait() reports the failure as false.
    client.setSleepDisabled(false, 0);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(client.lastMessage(), "The helper is not running.");
    EXPECT_FALSE(client.restoreAndWait());

    // A socket folder others can write is not the helper's.
    ::chmod((root / "run").c_str(), 0777);
    // There is still no socket, but the text no longer says the helper is not running, which shows
    // that the folder is checked before a connection is tried.
    client.setSleepDisabled(true, 14400);
    EXPECT_NE(client.lastMessage()->find("is not owned by root"), std::string::npos);
}
