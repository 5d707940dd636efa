// The token store against a real Secret Service: gnome-keyring-daemon on a
// private session bus started by the test.
#include "HavlornCore/planusage/linux/KeychainPlanTokenStore.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/support/PrivateSessionBus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace havlorn;

namespace {

test::PrivateSessionBus* bus = nullptr;

class KeychainPlanTokenStoreTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        bus = new test::PrivateSessionBus(/*withKeyring=*/true);
        if (bus->problem.empty())
            bus->useForThisProcess();
        else
            std::cerr << "Secret Service unavailable: " << bus->problem << "\n" << bus->log() << "\n";
    }
    static void TearDownTestSuite() {
        delete bus;
        bus = nullptr;
    }
    void SetUp() override {
        if (bus->problem.empty()) return;
        HAVLORN_SKIP_OR_FAIL("Secret Service unavailable: " << bus->problem);
    }

    // A service of its own per test, so tests never see each other's items.
    KeychainPlanTokenStore store{std::string(KeychainPlanTokenStore::defaultService) + ".test." +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    const PlanAccount primary = PlanAccount::primary();
    const PlanAccount work{"work", "Work"};
};

} // namespace

TEST_F(KeychainPlanTokenStoreTest, StoresTrimmedTokensPerAccount) {
    EXPECT_EQ(store.token(primary), std::nullopt);
    store.setToken("  sk-ant-primary\n", primary);
    store.setToken("sk-ant-work", work);
    EXPECT_EQ(store.token(primary), "sk-ant-primary");
    EXPECT_EQ(store.token(work), "sk-ant-work");

    // Another store on the same service reads the same items; another service does not.
    EXPECT_EQ(KeychainPlanTokenStore(store.service()).token(work), "sk-ant-work");
    EXPECT_EQ(KeychainPlanTokenStore(store.service() + ".other").token(work), std::nullopt);

    store.setToken("sk-ant-replaced", primary);
    EXPECT_EQ(store.token(primary), "sk-ant-replaced");
    EXPECT_EQ(store.token(work), "sk-ant-work");
}

TEST_F(KeychainPlanTokenStoreTest, BlankOrNoTokenForgets) {
    store.setToken(std::nullopt, work); // nothing stored yet: still fine
    store.setToken(" \t\n", work);
    store.setToken("tok", work);
    store.setToken(" \n", work);
    EXPECT_EQ(store.token(work), std::nullopt);
    store.setToken("tok", work);
    store.setToken(std::nullopt, work);
    EXPECT_EQ(store.token(work), std::nullopt);
}

TEST_F(KeychainPlanTokenStoreTest, NothingIsWrittenInTheClear) {
    const std::string token = "sk-ant-oat01-clear-text-probe-7f3a";
    store.setToken(token, primary);
    ASSERT_EQ(store.token(primary), token);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(bus->root)) {
        if (!entry.is_regular_file()) continue;
        EXPECT_EQ(test::readFileOrEmpty(entry.path().string()).find("clear-text-probe"), std::string::npos)
            << entry.path();
    }
}

TEST_F(KeychainPlanTokenStoreTest, LookupTellsATokenFromNone) {
    for (bool mayPrompt : {false, true}) {
        EXPECT_EQ(store.lookup(work, mayPrompt), PlanTokenLookup::nothing());
    }
    store.setToken(" sk-ant-looked-up ", work);
    for (bool mayPrompt : {false, true}) {
        EXPECT_EQ(store.lookup(work, mayPrompt), PlanTokenLookup::found("sk-ant-looked-up"));
        EXPECT_EQ(store.lookup(primary, mayPrompt), PlanTokenLookup::nothing());
    }
}
