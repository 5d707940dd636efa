// The state's wiring of plan usage: polling starts at launch only when it is
// switched on, an alert becomes a plan notification, and the busiest account
// fills the widget feed's plan block.
#include "Havlorn/State/PlanUsage.h"
#include "Havlorn/State/support/StateHarness.h"

#include "HavlornCore/planusage/MemoryPlanTokenStore.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

using test::StateHarness;

TEST(AppStatePlanUsageTest, LaunchAlertsAndWidgetPlan) {
    for (const bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        StateHarness h;
        h.fakes.services().planTokens = std::make_shared<MemoryPlanTokenStore>();
        if (enabled) h.fakes.services().preferences->setBool(PlanUsage::enabledKey, true);
        AppState& s = h.start();
        PlanUsage& plans = s.planUsage();
        EXPECT_EQ(plans.running(), enabled);
        if (enabled) {
            // The launch poll found no token: no request, one status.
            ASSERT_TRUE(h.until([&] { return plans.readings().contains("claude"); }));
            EXPECT_EQ(plans.reading().status, PlanUsage::noToken);
        }

        PlanUsageParser::Window session;
        session.used = 95;
        session.resets = s.time().now() + 3600;
        plans.apply(session, std::nullopt, PlanAccount::primary(), s.time().now());
        ASSERT_EQ(h.fakes.notifications->posted.size(), 1u);
        const auto& posted = h.fakes.notifications->posted.front();
        EXPECT_EQ(posted.kind, "plan");
        EXPECT_EQ(posted.title, "Claude at 95%");
        EXPECT_EQ(posted.id, "plan-claude-session");
        EXPECT_FALSE(posted.body.empty());

        const auto plan = s.widgetSnapshot().plan;
        EXPECT_EQ(plan.has_value(), enabled);
        if (plan) {
            EXPECT_EQ(plan->account, "Claude");
            EXPECT_EQ(plan->used, 95);
        }
        s.shutdown();
        EXPECT_FALSE(plans.running());
    }
}

} // namespace
} // namespace havlorn
