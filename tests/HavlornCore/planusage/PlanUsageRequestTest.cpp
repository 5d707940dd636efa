#include "HavlornCore/planusage/PlanUsageRequest.h"
#include "HavlornCore/planusage/MemoryPlanTokenStore.h"
#include "HavlornLogic/foundation/Version.h"

#include <gtest/gtest.h>

#include <thread>

using namespace havlorn;

TEST(PlanUsageRequestTest, MakesTheRequestWithThreeHeadersInOrder) {
    auto request = PlanUsageRequest::make("sk-ant-oat01-abc");
    EXPECT_EQ(request.url, "https://api.anthropic.com/api/oauth/usage");
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.timeout, 15);
    EXPECT_EQ(request.headers, (std::vector<std::pair<std::string, std::string>>{
                                   {"Authorization", "Bearer sk-ant-oat01-abc"},
                                   {"anthropic-beta", "oauth-2025-04-20"},
                                   {"User-Agent", "Havlorn/" + std::string(version)}}));
    EXPECT_EQ(PlanUsageRequest::make("t", "https://127.0.0.1:8443").url, "https://127.0.0.1:8443/api/oauth/usage");
}

TEST(PlanUsageRequestTest, StatusLines) {
    const std::vector<std::pair<int, std::string>> cases{
        {200, "Up to date"},
        {401, "The token was refused. Paste a fresh one."},
        {403, "The token was refused. Paste a fresh one."},
        {429, "Rate limited, trying again in 10 minutes"},
        {0, "Could not check (HTTP 0)"},
        {402, "Could not check (HTTP 402)"},
        {404, "Could not check (HTTP 404)"},
        {500, "Could not check (HTTP 500)"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(PlanUsageRequest::status(code), text) << code;
}

TEST(MemoryPlanTokenStoreTest, TrimsForgetsAndKeepsAccountsApart) {
    MemoryPlanTokenStore store(std::map<std::string, std::string>{{"claude", "seeded"}});
    const PlanAccount primary = PlanAccount::primary();
    const PlanAccount work{"work", "Work"};
    EXPECT_EQ(store.token(primary), "seeded");
    EXPECT_EQ(store.token(work), std::nullopt);

    store.setToken("  tok-work\n", work);
    EXPECT_EQ(store.token(work), "tok-work");
    EXPECT_EQ(store.token(primary), "seeded");

    store.setToken(" \n\t", primary);
    EXPECT_EQ(store.token(primary), std::nullopt);
    store.setToken(std::nullopt, primary); // forgetting nothing succeeds
    store.setToken(std::nullopt, work);
    EXPECT_EQ(store.token(work), std::nullopt);
}

TEST(MemoryPlanTokenStoreTest, SharedBetweenThreads) {
    MemoryPlanTokenStore store;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&store, i] {
            const PlanAccount account{"a" + std::to_string(i), "A"};
            for (int n = 0; n < 200; ++n) {
                store.setToken("t" + std::to_string(n), account);
                EXPECT_TRUE(store.token(account).has_value());
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(store.token(PlanAccount{"a3", "A"}), "t199");
}
