// The plan-usage model against a real Secret Service: gnome-keyring-daemon on
// a private session bus, with python3-dbusmock standing in for the keyring's
// password prompter so any unlock dialog would be seen. Save, read and forget
// go through the keyring; a locked collection reads "Keyring locked" on a poll
// with no prompt, its item still counted as a saved token; requests go to a port nothing listens on.
#include "Havlorn/Fakes/ManualTimekeeper.h"
#include "Havlorn/State/PlanUsage.h"
#include "HavlornCore/planusage/linux/PlanUsageSender.h"

#include "Havlorn/State/support/QtApp.h"
#include "HavlornCore/planusage/linux/KeychainPlanTokenStore.h"
#include "HavlornCore/support/ChildProcess.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/support/PrivateSessionBus.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace havlorn;

namespace {

// A loopback port with nothing listening on it.
std::uint16_t closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), len);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

const char* kPrompter = "org.gnome.keyring.SystemPrompter";

} // namespace

TEST(PlanUsageKeyringTest, SavesReadsForgetsAndNeverPromptsOnALockedPoll) {
    test::PrivateSessionBus bus(/*withKeyring=*/true);
    if (!bus.problem.empty()) {
        HAVLORN_SKIP_OR_FAIL("Secret Service unavailable: " << bus.problem << "\n" << bus.log());
    }
    bus.useForThisProcess();
    test::TempDir dir;
    const std::string promptLog = (dir / "prompter.log").string();
    test::ChildProcess prompter({"/usr/bin/python3", "-m", "dbusmock", kPrompter,
                                 "/org/gnome/keyring/Prompter", "org.gnome.keyring.internal.Prompter", "-l",
                                 promptLog},
                                (dir / "prompter.out").string(), bus.environment());
    ASSERT_TRUE(test::waitUntil([&] {
        return test::ChildProcess::run({"gdbus", "introspect", "--session", "--dest", kPrompter,
                                        "--object-path", "/org/gnome/keyring/Prompter"},
                                       10)
                   .first == 0;
    })) << test::readFileOrEmpty((dir / "prompter.out").string());

    Preferences prefs(QString::fromStdString((dir / "prefs.ini").string()));
    prefs.setBool(PlanUsage::enabledKey, true);
    ManualTimekeeper clock;
    const auto store = std::make_shared<KeychainPlanTokenStore>(
        std::string(KeychainPlanTokenStore::defaultService) + ".model-test");
    PlanUsage::Options options;
    options.baseURL = "https://127.0.0.1:" + std::to_string(closedPort());
    options.send = PlanUsageSender::sending();
    const PlanAccount primary = PlanAccount::primary();
    auto settled = [](PlanUsage& model) {
        return test::waitUntil([&] {
            const auto status = model.reading().status;
            return status != PlanUsage::checking && status != PlanUsage::noToken &&
                   status != PlanUsage::saved;
        });
    };

    {
        PlanUsage model(prefs, store, clock, options);
        model.saveToken("  sk-ant-keyring-model \n", primary);
        ASSERT_TRUE(settled(model)) << model.reading().status;
        // Saved, then sent at once: the refused port gives the transport's words.
        EXPECT_EQ(model.reading().status.rfind(PlanUsage::couldNotCheck, 0), 0u) << model.reading().status;
        EXPECT_GT(model.reading().status.size(), std::string(PlanUsage::couldNotCheck).size());
        EXPECT_EQ(store->token(primary), "sk-ant-keyring-model");
    }
    {
        // A new run reads the token from the keyring on its first poll.
        PlanUsage model(prefs, store, clock, options);
        model.startTimer();
        ASSERT_TRUE(settled(model)) << model.reading().status;
        EXPECT_EQ(model.reading().status.rfind(PlanUsage::couldNotCheck, 0), 0u) << model.reading().status;
        model.forgetToken(primary);
        EXPECT_EQ(model.reading().status, PlanUsage::noToken);
        ASSERT_TRUE(test::waitUntil([&] { return !store->token(primary); }));
        model.saveToken("sk-ant-again", primary);
        ASSERT_TRUE(settled(model)) << model.reading().status;
    }

    // Lock the default collection behind the model's back.
    const auto [aliasCode, alias] = test::ChildProcess::run(
        {"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
         "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.ReadAlias", "default"});
    ASSERT_EQ(aliasCode, 0) << alias;
    const auto start = alias.find('\'');
    const std::string collection = alias.substr(start + 1, alias.find('\'', start + 1) - start - 1);
    const auto [lockCode, locked] =
        test::ChildProcess::run({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                                 "--object-path", "/org/freedesktop/secrets", "--method",
                                 "org.freedesktop.Secret.Service.Lock", "['" + collection + "']"});
    ASSERT_EQ(lockCode, 0) << locked;

    PlanUsage model(prefs, store, clock, options);
    std::vector<std::string> statuses;
    QObject::connect(&model, &PlanUsage::readingsChanged,
                     [&] { statuses.push_back(model.reading().status); });
    model.startTimer();
    ASSERT_TRUE(test::waitUntil([&] { return !statuses.empty(); }));
    EXPECT_EQ(statuses, std::vector<std::string>{PlanUsage::keyringLocked});
    // The locked item is still a saved token: the row offers to forget it
    // rather than asking for one.
    EXPECT_TRUE(model.hasToken(primary.id));
    // Nothing asked the prompter for a dialog. The mock answers no prompting
    // method, so an attempt shows in the keyring's log rather than hanging.
    EXPECT_EQ(test::readFileOrEmpty(promptLog).find("BeginPrompting"), std::string::npos)
        << test::readFileOrEmpty(promptLog);
    EXPECT_EQ(bus.log().find("system prompt"), std::string::npos) << bus.log();
    prompter.stop(5);
}
