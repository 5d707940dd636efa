// The Integrations pane with the official MCP TypeScript SDK client (installed
// by scripts/setup into tests/peers/mcp-client) running `havlorn mcp` as
// agent clients do: its calls show in the pane's tools block, its quit
// request of a test process raises the pane's box, and "Allow quit" stops
// that process and logs the answer without counting it as a call.
#include "Havlorn/Kit/Label.h"
#include "Havlorn/State/support/LiveTrees.h"
#include "Havlorn/State/support/StateHarness.h"
#include "Havlorn/Views/Settings/IntegrationsPane.h"
#include "Havlorn/Views/Settings/SettingsWindow.h"
#include "HavlornCore/support/ChildProcess.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornLogic/mcp/MCPRequestLog.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

using namespace havlorn;
using namespace havlorn::test;
namespace fs = std::filesystem;

namespace {

const fs::path peerDir = fs::path(HAVLORN_SOURCE_DIR) / "tests" / "peers" / "mcp-client";

void settle() {
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();
}

TEST(IntegrationsPaneLive, AnSdkClientsCallsShowAndItsQuitRequestIsAnsweredInThePane) {
    const auto node = ChildProcess::which("node");
    if (!node || !fs::exists(peerDir / "node_modules" / "@modelcontextprotocol" / "sdk")) {
        HAVLORN_SKIP_OR_FAIL("the MCP SDK peer is missing: run scripts/setup");
    }
    StateHarness h(Timestamp::now());
    // The SDK hands the server only HOME and a few more, so the state keeps
    // its files where the tool finds them from HOME.
    const fs::path home = h.dir / "home";
    const fs::path data = home / ".local" / "share" / "Havlorn";
    fs::create_directories(data);
    ::chmod(data.c_str(), 0700);
    h.fakes.services().paths.appSupport = data;
    useLiveSampler(h);
    AppState& state = h.start();
    state.mutateSettings([](HavlornSettings& v) {
        v.gracePeriod = 1;
        v.onboardingDone = true;
    });
    state.setMCPEnabled(true);
    LiveTree target("exec sleep 300");
    ASSERT_TRUE(treeHas(target.root(), 1));

    QPointer<SettingsWindow> window = new SettingsWindow(state, {});
    struct Closer {
        QPointer<SettingsWindow>& w;
        ~Closer() { delete w.data(); }
    } closer{window};
    window->show();
    window->select(SettingsPane::integrations);
    settle();
    auto* pane = dynamic_cast<IntegrationsPane*>(window->pane(SettingsPane::integrations));
    ASSERT_TRUE(pane);
    auto* mcp = pane->mcp();
    const auto count = [mcp](const char* tool) {
        auto* label = mcp->toolsBlock()->findChild<Label*>(QStringLiteral("count-") + tool);
        return label ? label->text() : QString();
    };
    ASSERT_TRUE(h.until([&] { return count("status") == "0"; }));

    const std::string out = (h.dir / "peer.out").string();
    ChildProcess peer(
        {*node, (peerDir / "client.mjs").string(), HAVLORN_CLI_PATH, "on", std::to_string(target.root())},
        out, {{"HOME", home.string()}, {"PATH", "/usr/local/bin:/usr/bin:/bin"}});
    ASSERT_EQ(peer.wait(120), 0) << readFileOrEmpty(out);

    // The block reads the log on its own tick while it shows.
    EXPECT_TRUE(h.until([&] { return count("status") == "1"; })) << count("status").toStdString();
    EXPECT_EQ(count("request_quit"), "1");

    // The next pass takes the request from the inbox.
    state.refresh();
    ASSERT_TRUE(h.until([&] { return state.mcpPrompt().has_value(); }));
    settle();
    EXPECT_TRUE(mcp->promptBox()->isVisibleTo(pane));
    ASSERT_TRUE(mcp->allowQuit()->isEnabled());
    mcp->allowQuit()->click();
    EXPECT_TRUE(h.until([&] { return target.groupGone(); }));
    settle();
    EXPECT_FALSE(mcp->promptBox()->isVisibleTo(pane));
    ASSERT_TRUE(h.until([&] {
        for (const auto& e : MCPRequestLog(data).entries(Timestamp::now()))
            if (e.result == "confirmed in the app") return true;
        return false;
    }));
    // Once the block shows the answer at the top of its call log, the count is unchanged.
    const auto newest = [mcp] {
        const auto results = mcp->toolsBlock()->findChildren<Label*>(QStringLiteral("callResult"));
        return results.isEmpty() ? QString() : results.front()->text();
    };
    EXPECT_TRUE(h.until([&] {
        mcp->readLog();
        return newest() == "confirmed in the app";
    })) << newest().toStdString();
    EXPECT_EQ(count("request_quit"), "1") << "the app's own answer is no call";
}

} // namespace
