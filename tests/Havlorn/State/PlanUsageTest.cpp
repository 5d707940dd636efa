// The plan-usage model over a scripted token store and an INI file of its
// own: start-up decoding, account edits, the derived values, the statuses a
// keyring lookup or a refused save leads to, and the alert rule.
#include "Havlorn/State/PlanUsage.h"
#include "HavlornCore/planusage/linux/PlanUsageSender.h"
#include "Havlorn/Fakes/ManualTimekeeper.h"

#include "Havlorn/State/support/QtApp.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using namespace havlorn;

namespace {

// Answers lookups as told and counts prompting ones; saves as told.
class ScriptedTokenStore final : public PlanTokenStoring {
  public:
    mutable std::mutex lock;
    PlanTokenLookup answer = PlanTokenLookup::nothing();
    std::optional<PlanTokenStoreError> refusal;
    mutable int lookups = 0;
    mutable int promptingLookups = 0;

    std::optional<std::string> token(const PlanAccount& account) const override {
        auto found = lookup(account, false);
        return found.kind == PlanTokenLookup::Kind::token ? std::optional(found.token) : std::nullopt;
    }
    PlanTokenLookup lookup(const PlanAccount&, bool mayPrompt) const override {
        std::lock_guard guard(lock);
        ++lookups;
        if (mayPrompt) ++promptingLookups;
        return answer;
    }
    void setToken(const std::optional<std::string>& value, const PlanAccount&) override {
        std::lock_guard guard(lock);
        if (refusal) throw *refusal;
        answer = value && !value->empty() ? PlanTokenLookup::found(*value) : PlanTokenLookup::nothing();
    }
};

const Timestamp kNow = Timestamp::fromSecondsSince1970(1'900'000'000);

class PlanUsageTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    Preferences prefs{QString::fromStdString((dir / "prefs.ini").string())};
    ManualTimekeeper clock{kNow};
    std::shared_ptr<ScriptedTokenStore> store = std::make_shared<ScriptedTokenStore>();

    PlanUsageTest() { test::qtApp(); }

    std::unique_ptr<PlanUsage> make() {
        // A port nothing listens on: any request that goes out fails at once.
        PlanUsage::Options options;
        options.baseURL = "https://127.0.0.1:9";
        options.send = PlanUsageSender::sending();
        return std::make_unique<PlanUsage>(prefs, store, clock, options);
    }

    static PlanUsageParser::Window window(double used, std::optional<double> resetsIn = std::nullopt) {
        PlanUsageParser::Window w;
        w.used = used;
        if (resetsIn) w.resets = kNow + *resetsIn;
        return w;
    }
};

std::vector<std::string> ids(const std::vector<PlanAccount>& accounts) {
    std::vector<std::string> out;
    for (const auto& a : accounts)
        out.push_back(a.id + "=" + a.name);
    return out;
}

} // namespace

TEST_F(PlanUsageTest, StartUpDecodesEachStoredValueOnItsOwn) {
    struct Case {
        const char* label;
        std::optional<std::string> accounts, samples, alerts;
        std::vector<std::string> wantAccounts;
        std::vector<std::string> wantReadings;
        std::size_t wantSent;
    };
    const std::vector<Case> cases = {
        {"first launch", std::nullopt, std::nullopt, std::nullopt, {"claude=Claude"}, {}, 0},
        {"object instead of array",
         R"({"id":"x","name":"X"})",
         std::nullopt,
         std::nullopt,
         {"claude=Claude"},
         {},
         0},
        {"element without name", R"([{"id":"work"}])", std::nullopt, std::nullopt, {"claude=Claude"}, {}, 0},
        {"primary moved first, duplicates dropped",
         R"([{"id":"work","name":"Work"},{"id":"claude","name":" Me "},{"id":"work","name":"Again"}])",
         std::nullopt,
         std::nullopt,
         {"claude=Me", "work=Work"},
         {},
         0},
        {"samples of an unknown account, bad alerts",
         std::nullopt,
         R"({"gone":[{"at":0,"used":12}]})",
         "[1,2]",
         {"claude=Claude"},
         {"gone"},
         0},
        {"one sample without used",
         std::nullopt,
         R"({"claude":[{"at":0}]})",
         R"({"sent":{"claude|session|0":10}})",
         {"claude=Claude"},
         {},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        for (const char* key : {PlanUsage::accountsKey, PlanUsage::samplesKey, PlanUsage::alertsKey})
            prefs.remove(key);
        if (c.accounts) prefs.setData(PlanUsage::accountsKey, *c.accounts);
        if (c.samples) prefs.setData(PlanUsage::samplesKey, *c.samples);
        if (c.alerts) prefs.setData(PlanUsage::alertsKey, *c.alerts);
        auto model = make();
        EXPECT_EQ(ids(model->accounts()), c.wantAccounts);
        std::vector<std::string> readings;
        for (const auto& [id, reading] : model->readings()) {
            readings.push_back(id);
            EXPECT_EQ(reading.status, PlanUsage::noToken);
        }
        EXPECT_EQ(readings, c.wantReadings);
        EXPECT_EQ(model->alerts().sent.size(), c.wantSent);
        EXPECT_FALSE(model->running());
        EXPECT_EQ(store->lookups, 0); // start-up never touches the keyring
    }
    // A stored sample at 0 is 1 January 2001.
    prefs.setData(PlanUsage::samplesKey, R"({"work":[{"at":0,"used":3}]})");
    EXPECT_EQ(make()->reading("work").samples.at(0).at, Timestamp::fromSecondsSince2001(0));
}

TEST_F(PlanUsageTest, AccountEditsKeepTheListNormalisedAndStored) {
    auto model = make();
    std::vector<std::string> added;
    for (int i = 0; i < 5; ++i)
        added.push_back(model->addAccount("  Team " + std::to_string(i) + " ").value());
    EXPECT_EQ(model->accounts().size(), 6u);
    EXPECT_EQ(model->accounts()[1].name, "Team 0");
    EXPECT_EQ(model->addAccount("Seventh"), std::nullopt);
    EXPECT_EQ(model->accounts().size(), 6u);

    model->rename(added[0], "  ");
    model->rename("claude", "");
    model->rename("nobody", "Ignored");
    model->rename(added[1], std::string(50, 'x'));
    EXPECT_EQ(model->accounts()[0].name, "Claude");
    EXPECT_EQ(model->accounts()[1].name, "Claude account");
    EXPECT_EQ(model->accounts()[2].name, std::string(40, 'x'));

    model->apply(window(50), std::nullopt, model->accounts()[0], kNow);
    model->apply(window(60), std::nullopt, model->accounts()[2], kNow);
    // The primary stays, with its reading cleared; another goes with its reading.
    model->removeAccount(model->accounts()[0]);
    model->removeAccount(model->accounts()[2]);
    EXPECT_EQ(model->accounts().size(), 5u);
    EXPECT_EQ(model->accounts()[0].id, "claude");
    EXPECT_EQ(model->reading("claude"), PlanUsage::Reading{});
    EXPECT_FALSE(model->readings().contains(added[1]));

    // What is stored is what a new start reads.
    EXPECT_EQ(ids(make()->accounts()), ids(model->accounts()));
}

TEST_F(PlanUsageTest, ShownAndWidgetPlanFollowTheBusiestSessionWindow) {
    auto model = make();
    const auto work = model->addAccount("Work").value();
    const auto home = model->addAccount("Home").value();
    EXPECT_EQ(model->shown(), std::nullopt);

    const PlanAccount workAccount{work, "Work"}, homeAccount{home, "Home"};
    model->apply(std::nullopt, window(99), PlanAccount::primary(), kNow); // week only: never shown
    model->apply(window(80, 3600), std::nullopt, workAccount, kNow);
    model->apply(window(80, 3600), std::nullopt, homeAccount, kNow);
    ASSERT_TRUE(model->shown());
    EXPECT_EQ(model->shown()->account.id, work); // a tie goes to the earlier account

    EXPECT_EQ(model->widgetPlan(), std::nullopt); // polling off
    prefs.setBool(PlanUsage::enabledKey, true);
    model->apply(window(90, 3600), std::nullopt, homeAccount, kNow);
    const auto plan = model->widgetPlan();
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->account, "Home");
    EXPECT_EQ(plan->used, 90);
    EXPECT_EQ(plan->resets, kNow + 3600);
}

TEST_F(PlanUsageTest, FlagsReadTrueWhenAbsentButEnabledReadsFalse) {
    auto model = make();
    EXPECT_TRUE(model->alertOn());
    EXPECT_TRUE(model->fullMode());
    EXPECT_FALSE(model->enabled());
    prefs.setString(PlanUsage::alertKey, "not a bool at all");
    EXPECT_TRUE(model->flag(PlanUsage::alertKey));
    prefs.setBool(PlanUsage::proKey, false);
    EXPECT_FALSE(model->fullMode());
}

TEST_F(PlanUsageTest, APollThatFindsNoUsableTokenSaysWhyAndSendsNothing) {
    struct Case {
        PlanTokenLookup answer;
        std::string status;
        bool stored; // the row offers "Forget token"
    };
    const std::vector<Case> cases = {
        {PlanTokenLookup::nothing(), PlanUsage::noToken, false},
        {PlanTokenLookup::lockedStore(), PlanUsage::keyringLocked, true},
        {PlanTokenLookup::noStore("org.freedesktop.secrets was not provided"), PlanUsage::noKeyring, false},
    };
    prefs.setBool(PlanUsage::enabledKey, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        store->answer = c.answer;
        auto model = make();
        std::vector<std::string> seen;
        QObject::connect(model.get(), &PlanUsage::readingsChanged,
                         [&] { seen.push_back(model->reading().status); });
        model->startTimer();
        ASSERT_TRUE(test::waitUntil([&] { return !seen.empty(); }));
        ManualTimekeeper::settle();
        EXPECT_EQ(seen, std::vector<std::string>{c.status}); // never "Checking"
        EXPECT_TRUE(model->running());
        EXPECT_EQ(store->promptingLookups, 0); // a poll never prompts
        EXPECT_EQ(model->hasToken(std::string(PlanAccount::primaryID)), c.stored);
        model->forgetToken(PlanAccount::primary());
        EXPECT_FALSE(model->hasToken(std::string(PlanAccount::primaryID)));
    }
}

TEST_F(PlanUsageTest, ARefusedSaveSaysWhyAndKeepsNoToken) {
    struct Case {
        std::optional<PlanTokenStoreError> refusal;
        std::string status;
    };
    const std::vector<Case> cases = {
        {PlanTokenStoreError(PlanTokenStoreError::Kind::noSecretService, 0, "no service", "not provided"),
         "Not saved: no keyring (Secret Service) is running."},
        {PlanTokenStoreError(PlanTokenStoreError::Kind::saveFailed, 2, "refused",
                             "Cannot create an item in a locked collection"),
         "Not saved: the keyring refused it (Cannot create an item in a locked collection)."},
        {std::nullopt, PlanUsage::saved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        store->refusal = c.refusal;
        store->answer = PlanTokenLookup::nothing();
        auto model = make();
        model->apply(window(40), std::nullopt, PlanAccount::primary(), kNow);
        ASSERT_EQ(model->reading().samples.size(), 1u);
        model->saveToken("sk-ant-pasted", PlanAccount::primary());
        ASSERT_TRUE(test::waitUntil([&] { return model->reading().samples.empty(); }));
        EXPECT_EQ(model->reading().status, c.status);
        EXPECT_EQ(model->reading(),
                  (PlanUsage::Reading{std::nullopt, std::nullopt, c.status, std::nullopt, {}}));
    }
}

TEST_F(PlanUsageTest, AlertsFireOncePerWindowAndOnlyWhenSwitchedOn) {
    auto model = make();
    std::vector<std::string> fired;
    model->onAlert = [&](const std::string& title, const std::string&, const std::string& id) {
        fired.push_back(title + " / " + id);
    };
    const PlanAccount claude = PlanAccount::primary();
    model->apply(window(89.9, 3600), window(95, 86'400), claude, kNow);
    model->apply(window(90, 3600), window(96, 86'400), claude, kNow + 60);
    model->apply(window(95, 3600), std::nullopt, claude, kNow + 120);
    EXPECT_EQ(fired, (std::vector<std::string>{"Claude at 95% this week / plan-claude-week",
                                               "Claude at 90% / plan-claude-session"}));
    // The next window (a new reset time) may fire again; the record is stored.
    model->apply(window(92.7, 7200), std::nullopt, claude, kNow + 180);
    EXPECT_EQ(fired.back(), "Claude at 92% / plan-claude-session");
    EXPECT_EQ(make()->alerts(), model->alerts());

    // With the alert off, nothing fires and the record is not written.
    prefs.setBool(PlanUsage::alertKey, false);
    const auto before = prefs.dataValue(PlanUsage::alertsKey);
    model->apply(window(99, 99'999), std::nullopt, claude, kNow + 240);
    EXPECT_EQ(fired.size(), 3u);
    EXPECT_EQ(prefs.dataValue(PlanUsage::alertsKey), before);
}

TEST_F(PlanUsageTest, ASuccessfulAnswerReplacesTheWindowsAndSamplesTheSession) {
    auto model = make();
    const PlanAccount claude = PlanAccount::primary();
    model->apply(window(30, 3600), window(10), claude, kNow);
    model->apply(window(31, 3600), std::nullopt, claude, kNow + 600);
    auto r = model->reading();
    EXPECT_EQ(r.status, PlanUsage::upToDate);
    EXPECT_EQ(r.week, std::nullopt);
    EXPECT_EQ(r.checkedAt, kNow + 600);
    EXPECT_EQ(r.samples.size(), 2u);
    // Usage fell by more than half a point: the window started over.
    model->apply(window(2, 3600), std::nullopt, claude, kNow + 1200);
    EXPECT_EQ(model->reading().samples, (std::vector<PlanSample>{{kNow + 1200, 2}}));
    // A week-only answer adds no sample and clears the session.
    model->apply(std::nullopt, window(50), claude, kNow + 1800);
    EXPECT_EQ(model->reading().session, std::nullopt);
    EXPECT_EQ(model->reading().samples.size(), 1u);
    EXPECT_EQ(make()->reading().samples, model->reading().samples); // stored
}
