// The plan-usage views on the offscreen platform over an AppState on fakes,
// with tokens in memory and requests aimed at a closed loopback port: the
// popover's plans tab through its states, the plans badge, the settings
// block's account editing and token field, the Agents page's card and the
// rings beside the agents' figures.
#include "Havlorn/Kit/BigTile.h"
#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/PlanRings.h"
#include "Havlorn/Kit/Theme.h"
#include "Havlorn/State/PlanUsage.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/Views/Agents/AgentTabs.h"
#include "Havlorn/Views/Plans/PlanSettings.h"
#include "Havlorn/Views/Plans/PlanViews.h"
#include "Havlorn/Views/PopoverTabBar.h"
#include "Havlorn/Views/Vitals/OverviewPage.h"
#include "Havlorn/Views/support/FontChecks.h"
#include "Havlorn/Views/support/PopoverHarness.h"
#include "Havlorn/Views/support/TextRecorder.h"
#include "HavlornCore/planusage/MemoryPlanTokenStore.h"
#include "common/AccessibleWalk.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace havlorn;
using namespace havlorn::test;

namespace {

constexpr double hour = 3600;

class PlanViewsTest : public ::testing::Test {
  protected:
    StateHarness h;
    RecordingPopoverOps ops;

    AppState& start() {
        h.fakes.services().planTokens = std::make_shared<MemoryPlanTokenStore>();
        // Nothing listens there: a check fails at once, on this machine.
        h.fakes.services().planUsageBaseURL = "https://127.0.0.1:9";
        return h.start();
    }
    PlanUsage& plans() { return h.state->planUsage(); }
    Timestamp now() { return h.state->time().now(); }
    void enable(bool on) {
        h.state->preferences().setBool(PlanUsage::enabledKey, on);
        settleViews();
    }
    // A session window `elapsed` seconds into its five hours.
    PlanUsageParser::Window session(double used, double elapsed) {
        return {used, now() + (5 * hour - elapsed)};
    }
    void read(const PlanAccount& account, std::optional<PlanUsageParser::Window> s,
              std::optional<PlanUsageParser::Window> week = std::nullopt) {
        plans().apply(s, week, account, now());
        settleViews();
    }
    PlanAccount account(const std::string& id) {
        for (const auto& a : plans().accounts())
            if (a.id == id) return a;
        ADD_FAILURE() << id;
        return {};
    }
};

QString textOf(QWidget* root, const char* name) {
    auto* label = root->findChild<Label*>(name);
    return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
}

TEST_F(PlanViewsTest, popoverSectionGoesFromSetUpToRingsBurnCardAndBanner) {
    AppState& s = start();
    PlanPopoverSection section(TabContext{s, ops, [](std::string) {}});
    section.show();
    settleViews();

    // Off: the set-up card, whatever is stored, and no account counted.
    EXPECT_EQ(section.findChild<Label*>("planAccountCount"), nullptr);
    EXPECT_EQ(textOf(&section, "planSetUpText"), PlanTexts::setUpOffText);
    QTest::mouseClick(section.findChild<QPushButton*>("planSetUp"), Qt::LeftButton);
    EXPECT_EQ(ops.calls, std::vector<std::string>{"openSettings:integrations"});

    // On without a token, then with only a week window: still the card.
    enable(true);
    EXPECT_EQ(textOf(&section, "planSetUpText"), "No token");
    EXPECT_EQ(section.findChild<Label*>("planAccountCount"), nullptr) << "nothing is followed yet";
    read(PlanAccount::primary(), std::nullopt, PlanUsageParser::Window{30, std::nullopt});
    EXPECT_EQ(textOf(&section, "planSetUpText"), "Up to date");
    EXPECT_EQ(textOf(&section, "planAccountCount"), "1 account");
    EXPECT_EQ(section.findChild<QWidget*>("planRingGrid"), nullptr);

    // A second account with a session window: two tiles, the primary's "n/a"
    // with its status, and the burn card of the busier one.
    const auto id = plans().addAccount("Work");
    ASSERT_TRUE(id);
    read(account(*id), session(40, 4.5 * hour));
    EXPECT_EQ(textOf(&section, "planAccountCount"), "2 accounts");
    auto* primaryTile = dynamic_cast<PlanRingTile*>(section.findChild<QWidget*>("planTile-claude"));
    ASSERT_NE(primaryTile, nullptr);
    EXPECT_EQ(primaryTile->percentText(), "n/a");
    EXPECT_EQ(primaryTile->fill(), 0);
    EXPECT_EQ(primaryTile->caption()->text(), "Up to date");
    EXPECT_NE(section.findChild<QWidget*>(QString::fromStdString("planTile-" + *id)), nullptr);
    EXPECT_EQ(section.findChild<QWidget*>("planSetUpCard"), nullptr);
    EXPECT_NE(section.findChild<QWidget*>("burnChart"), nullptr);
    EXPECT_EQ(section.findChild<QWidget*>("planAlertBanner"), nullptr); // 40 % and on pace

    // The busier one over 90 %: one banner with its whole percentage.
    read(account(*id), session(92.8, 4.9 * hour));
    const auto banners = section.findChildren<QWidget*>("planAlertBanner");
    ASSERT_EQ(banners.size(), 1);
}

// The ring's percentage and the settings' Session and Week figures draw
// every digit of one width, so a new reading does not shift them.
TEST_F(PlanViewsTest, planFiguresHaveDigitsOfOneWidth) {
    AppState& s = start();
    enable(true);
    read(PlanAccount::primary(), session(72, 2 * hour), PlanUsageParser::Window{35, std::nullopt});
    PlanPopoverSection section(TabContext{s, ops, [](std::string) {}});
    section.show();
    settleViews();
    auto* tile = section.findChild<QWidget*>("planTile-claude");
    ASSERT_NE(tile, nullptr);
    TextRecorder device;
    tile->render(&device);
    const auto ring = device.fontOf("72%");
    ASSERT_TRUE(ring);
    EXPECT_TRUE(digitsOfOneWidth(*ring)) << "ring";

    PlanUsageSection settings(s);
    settings.show();
    settleViews();
    for (const char* name : {"planSession", "planWeek"}) {
        auto* figure = settings.findChild<Label*>(name);
        ASSERT_NE(figure, nullptr) << name;
        EXPECT_TRUE(figure->isVisibleTo(&settings)) << name;
        EXPECT_TRUE(digitsOfOneWidth(figure->font())) << name;
    }

    // The agents card's window percentages and a further account's figures.
    ASSERT_TRUE(plans().addAccount("Work"));
    PlanUsageCard card(s, [] {});
    card.show();
    settleViews();
    const auto percents = card.findChildren<Label*>("planPercent");
    ASSERT_EQ(percents.size(), 2);
    for (Label* percent : percents)
        EXPECT_TRUE(digitsOfOneWidth(percent->font())) << percent->text().toStdString();
    auto* other = card.findChild<Label*>("planAccountSession");
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(digitsOfOneWidth(other->font()));
}

TEST_F(PlanViewsTest, aRingTileAndTheBannerAreReadAsOneElementEach) {
    AppState& s = start();
    PlanPopoverSection section(TabContext{s, ops, [](std::string) {}});
    section.show();
    enable(true);
    const auto id = plans().addAccount("Work");
    ASSERT_TRUE(id);
    // The primary account has no session window; the other is over 90 %.
    read(PlanAccount::primary(), std::nullopt, PlanUsageParser::Window{30, std::nullopt});
    read(account(*id), session(92.8, 4.9 * hour));

    auto* tree = accessibleOf(&section);
    const auto tile = [&](const std::string& account) {
        return dynamic_cast<PlanRingTile*>(
            section.findChild<QWidget*>(QString::fromStdString("planTile-" + account)));
    };
    ASSERT_TRUE(tile("claude") && tile(*id));
    const struct {
        PlanRingTile* tile;
        QString name;
    } tiles[] = {{tile("claude"), "Claude, 0 percent used, Up to date"},
                 {tile(*id), "Work, 92 percent used, " + tile(*id)->caption()->text()}};
    for (const auto& t : tiles) {
        SCOPED_TRACE(t.name.toStdString());
        auto* node = accessibleOf(t.tile);
        EXPECT_EQ(node->role(), QAccessible::StaticText);
        EXPECT_EQ(node->text(QAccessible::Name).toStdString(), t.name.toStdString());
        EXPECT_EQ(node->childCount(), 0) << "its ring, name and caption are not read apart";
        EXPECT_EQ(test::nodesSaying(tree, t.name), 1);
    }
    EXPECT_EQ(test::findNamed(tree, "Work"), nullptr);
    EXPECT_EQ(test::findNamed(tree, tile(*id)->caption()->text()), nullptr);

    auto* banner = section.findChild<QWidget*>("planAlertBanner");
    ASSERT_NE(banner, nullptr);
    const QString detail = textOf(banner, "planAlertDetail");
    ASSERT_FALSE(detail.isEmpty());
    auto* node = accessibleOf(banner);
    EXPECT_EQ(node->role(), QAccessible::StaticText);
    EXPECT_EQ(node->text(QAccessible::Name).toStdString(), ("Work at 92%, " + detail).toStdString());
    EXPECT_EQ(node->childCount(), 0);
    EXPECT_EQ(test::nodesSaying(tree, "Work at 92%"), 1) << "the title is read once, in the banner";
}

TEST_F(PlanViewsTest, burnCardWaitsForAResetTime) {
    AppState& s = start();
    (void)s;
    const PlanTexts::Clock clock{"UTC", "en_US", now()};
    BurnCard noReset(PlanUsageParser::Window{50, std::nullopt}, {}, clock);
    EXPECT_EQ(textOf(&noReset, "burnWaiting"), PlanTexts::waitingForReset);
    EXPECT_EQ(noReset.chart(), nullptr);

    // Under ten minutes in: the line, no projection and no sentence.
    BurnCard young(session(5, 300), {}, clock);
    ASSERT_NE(young.chart(), nullptr);
    EXPECT_FALSE(young.chart()->burn().projection);
    EXPECT_EQ(young.findChild<Label*>("burnSentence"), nullptr);

    BurnCard runningOut(session(50, 2 * hour), {}, clock);
    ASSERT_NE(runningOut.chart(), nullptr);
    EXPECT_TRUE(runningOut.chart()->burn().projection);
    const QString sentence = textOf(&runningOut, "burnSentence");
    EXPECT_TRUE(sentence.startsWith("At this rate you hit 100% at "));
    // The chart is not read: the sentence under it says the same.
    runningOut.show();
    bool chartRead = false;
    for (const auto& read : test::readBelow(accessibleOf(&runningOut)))
        chartRead = chartRead || read.node->object() == runningOut.chart();
    EXPECT_FALSE(chartRead);
    EXPECT_EQ(test::nodesSaying(accessibleOf(&runningOut), sentence), 1);
}

TEST_F(PlanViewsTest, plansBadgeFollowsTheBusiestSessionWindow) {
    AppState& s = start();
    PopoverView view(s, ops);
    view.show();
    settleViews();
    EXPECT_FALSE(view.tabBar()->hasBadge(PopoverTab::plans));
    read(PlanAccount::primary(), session(90, hour));
    EXPECT_TRUE(view.tabBar()->hasBadge(PopoverTab::plans));
    read(PlanAccount::primary(), session(89.9, hour));
    EXPECT_FALSE(view.tabBar()->hasBadge(PopoverTab::plans));
}

TEST_F(PlanViewsTest, settingsEditAccountsAndKeepTheTokenOutOfSight) {
    AppState& s = start();
    PlanUsageSection section(s);
    section.show();
    settleViews();

    // Off: the switch and the note only.
    EXPECT_FALSE(section.enabledToggle()->isChecked());
    EXPECT_FALSE(section.newName()->isVisibleTo(&section));
    EXPECT_TRUE(section.caption()->text().contains("its own keyring item (Secret Service)"));
    const auto others = section.findChild<QWidget*>("otherPlansList")
                            ->findChildren<QWidget*>(QRegularExpression("^otherPlan-"));
    EXPECT_EQ(others.size(), 4);
    QTest::mouseClick(section.enabledToggle(), Qt::LeftButton);
    settleViews();
    EXPECT_TRUE(plans().enabled());
    EXPECT_TRUE(section.newName()->isVisibleTo(&section));
    EXPECT_TRUE(section.alertToggle()->isChecked()); // on when never set

    // Adding: an empty field names the account, the field empties either way.
    QTest::mouseClick(section.addButton(), Qt::LeftButton);
    section.newName()->setText("  ");
    QTest::mouseClick(section.addButton(), Qt::LeftButton);
    settleViews();
    ASSERT_EQ(plans().accounts().size(), 3u);
    EXPECT_EQ(plans().accounts()[1].name, "Claude account");
    EXPECT_TRUE(section.newName()->text().isEmpty());
    EXPECT_EQ(section.rowCount(), 3u);
    EXPECT_EQ(section.row("claude")->removeButton(), nullptr);
    EXPECT_NE(section.row(plans().accounts()[1].id)->removeButton(), nullptr);

    // At six the button is off and the field still takes text.
    for (int i = 0; i < 3; ++i)
        plans().addAccount("more");
    settleViews();
    EXPECT_FALSE(section.addButton()->isEnabled());
    section.newName()->setText("seventh");
    EXPECT_EQ(section.newName()->text(), "seventh");
    QTest::mouseClick(section.row(plans().accounts()[5].id)->removeButton(), Qt::LeftButton);
    settleViews();
    EXPECT_TRUE(section.addButton()->isEnabled());
    EXPECT_EQ(section.rowCount(), 5u);

    // The name field is plain: its empty end shows the card's ground, in both looks.
    Theme theme;
    for (const auto look : {Appearance::light, Appearance::dark}) {
        theme.force(look);
        settleViews();
        QLineEdit* name = section.row("claude")->nameField();
        const QImage picture = section.grab().toImage();
        const QPoint inside = name->mapTo(&section, QPoint(name->width() - 4, name->height() / 2));
        const QPoint above = name->mapTo(&section, QPoint(name->width() - 4, -1));
        EXPECT_EQ(picture.pixelColor(inside), picture.pixelColor(above)) << int(look);
    }
    theme.force(Appearance::light);

    // Return renames; the token field is masked, Save needs text, and after
    // Save the field is empty and the row says a token is stored.
    auto* row = section.row("claude");
    row->nameField()->setText("Me");
    QTest::keyClick(row->nameField(), Qt::Key_Return);
    settleViews();
    EXPECT_EQ(plans().accounts()[0].name, "Me");
    EXPECT_EQ(row->tokenField()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(row->saveButton()->isEnabled());
    EXPECT_FALSE(row->forgetButton()->isVisibleTo(row));
    EXPECT_EQ(row->tokenField()->placeholderText(), "Paste a Claude OAuth access token");
    QTest::keyClicks(row->tokenField(), "sk-secret");
    EXPECT_TRUE(row->saveButton()->isEnabled());
    QTest::keyClick(row->tokenField(), Qt::Key_Return); // only the button saves
    settleViews();
    EXPECT_FALSE(plans().hasToken("claude"));
    QTest::mouseClick(row->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(row->tokenField()->text().isEmpty());
    ASSERT_TRUE(h.until([&] { return row->forgetButton()->isVisibleTo(row); }));
    EXPECT_EQ(row->tokenField()->placeholderText(), "Token saved. Paste a new one to replace it");
    // The check the save started fails at the closed port before the token goes.
    ASSERT_TRUE(h.until([&] { return row->status()->text().startsWith("Could not check: "); }));
    QTest::mouseClick(row->forgetButton(), Qt::LeftButton);
    settleViews();
    EXPECT_FALSE(row->forgetButton()->isVisibleTo(row));
    EXPECT_EQ(row->status()->text(), "No token");

    // Percentages of a reading, rounded down; the alert switch writes its key.
    plans().apply(session(99.9, hour), PlanUsageParser::Window{7, std::nullopt}, plans().accounts()[0],
                  now());
    settleViews();
    EXPECT_EQ(row->session()->text(), "Session 99%");
    EXPECT_EQ(row->week()->text(), "Week 7%");
    QTest::mouseClick(section.alertToggle(), Qt::LeftButton);
    EXPECT_EQ(s.preferences().boolValue(PlanUsage::alertKey), false);
}

TEST_F(PlanViewsTest, agentsCardShowsOffNoDataAndUsage) {
    AppState& s = start();
    int opened = 0;
    PlanUsageCard card(s, [&] { ++opened; });
    card.show();
    settleViews();

    EXPECT_FALSE(card.checkNow()->isVisibleTo(&card));
    EXPECT_EQ(textOf(&card, "planCardText"), PlanTexts::cardOffText);
    QTest::mouseClick(card.findChild<QPushButton*>("planOpenSettings"), Qt::LeftButton);
    EXPECT_EQ(opened, 1);

    enable(true);
    EXPECT_TRUE(card.checkNow()->isVisibleTo(&card));
    EXPECT_EQ(textOf(&card, "planCardText"), "No token");
    // Check now asks the model: the lookup finds no token and says so.
    QTest::mouseClick(card.checkNow(), Qt::LeftButton);
    ASSERT_TRUE(h.until([&] { return plans().readings().contains("claude"); }));

    const auto work = plans().addAccount("Work");
    ASSERT_TRUE(work);
    read(PlanAccount::primary(), std::nullopt, PlanUsageParser::Window{130, std::nullopt});
    const auto percents = card.findChildren<Label*>("planPercent");
    ASSERT_EQ(percents.size(), 2);
    EXPECT_EQ(percents[0]->text(), "n/a");
    EXPECT_EQ(percents[1]->text(), "130%");
    EXPECT_EQ(card.findChild<PlanRings*>("planCardRings")->toolTip(), "Claude plan: session 0%, week 130%");
    EXPECT_EQ(textOf(&card, "planCardStatus"), "Claude plan. Up to date.");
    auto* line = card.findChild<QWidget*>(QString::fromStdString("planAccountLine-" + *work));
    ASSERT_NE(line, nullptr);
    // Never read: its status stands in for the session.
    const auto texts = line->findChildren<Label*>();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](Label* l) { return l->text() == "No token"; }));

    // A sentence only with a session window that can be forecast.
    EXPECT_EQ(card.findChild<Label*>("planCardSentence"), nullptr);
    read(PlanAccount::primary(), session(50, 2 * hour), PlanUsageParser::Window{30, std::nullopt});
    EXPECT_TRUE(textOf(&card, "planCardSentence").startsWith("At this rate you hit 100% at "));
    // The basic view drops the forecast and the further accounts.
    s.preferences().setBool(PlanUsage::proKey, false);
    settleViews();
    EXPECT_EQ(card.findChild<Label*>("planCardSentence"), nullptr);
    EXPECT_EQ(card.findChild<QWidget*>(QString::fromStdString("planAccountLine-" + *work)), nullptr);
}

TEST_F(PlanViewsTest, agentRingsOnlyWhileOnWithAWindow) {
    AppState& s = start();
    AgentsTabView tab(TabContext{s, ops, [](std::string) {}}, nullptr);
    GivenFileChooser files(std::nullopt);
    OverviewPage overview(s, files);
    tab.show();
    overview.show();
    settleViews();
    PlanRings* tileRings = nullptr;
    for (auto* child : overview.tile(MainTab::agents)->findChildren<QWidget*>())
        if (auto* rings = dynamic_cast<PlanRings*>(child)) tileRings = rings;
    ASSERT_NE(tileRings, nullptr);

    read(PlanAccount::primary(), std::nullopt, PlanUsageParser::Window{75, std::nullopt});
    // Off: a stored reading is ignored.
    EXPECT_FALSE(tab.planRings()->isVisibleTo(&tab));
    EXPECT_FALSE(tileRings->isVisibleTo(&overview));
    enable(true);
    EXPECT_TRUE(tab.planRings()->isVisibleTo(&tab));
    EXPECT_TRUE(tileRings->isVisibleTo(&overview));
    EXPECT_EQ(tab.planRings()->toolTip(), "Claude plan: session 0%, week 75%");
    EXPECT_EQ(tileRings->toolTip(), "Claude plan: session 0%, week 75%");
}

} // namespace
