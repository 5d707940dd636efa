// The token store on a session bus where no Secret Service answers: a save is
// refused with a clear error and nothing is written anywhere. After other
// cases it runs in a new copy of the program, as this process's connection to
// an earlier bus would refuse the save for another reason.
#include "HavlornCore/planusage/linux/KeychainPlanTokenStore.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/support/FreshProcess.h"
#include "HavlornCore/support/PrivateSessionBus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace havlorn;

TEST(NoSecretServiceTest, SavingIsRefusedAndNothingIsStored) {
    HAVLORN_RUN_IN_FRESH_PROCESS();
    test::PrivateSessionBus bus(/*withKeyring=*/false);
    if (!bus.problem.empty()) {
        HAVLORN_SKIP_OR_FAIL("private bus unavailable: " << bus.problem);
    }
    bus.useForThisProcess();

    KeychainPlanTokenStore store(KeychainPlanTokenStore::defaultService);
    const PlanAccount account = PlanAccount::primary();
    try {
        store.setToken("sk-ant-no-keyring", account);
        ADD_FAILURE() << "a save without a Secret Service must fail";
    } catch (const PlanTokenStoreError& e) {
        EXPECT_EQ(e.kind(), PlanTokenStoreError::Kind::noSecretService);
        EXPECT_NE(std::string(e.what()).find("not saved"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("sk-ant-no-keyring"), std::string::npos);
    }
    EXPECT_EQ(store.token(account), std::nullopt);
    // A lookup tells "no keyring" apart from "no token", with or without prompting.
    for (bool mayPrompt : {false, true}) {
        const auto found = store.lookup(account, mayPrompt);
        EXPECT_EQ(found.kind, PlanTokenLookup::Kind::unavailable);
        EXPECT_FALSE(found.reason.empty());
    }
    EXPECT_NO_THROW(store.setToken(std::nullopt, account)); // forgetting needs no service
    for (const auto& entry : std::filesystem::recursive_directory_iterator(bus.root)) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(test::readFileOrEmpty(entry.path().string()).find("sk-ant-no-keyring"),
                      std::string::npos);
        }
    }
}
