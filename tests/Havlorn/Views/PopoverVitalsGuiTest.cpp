// The popover's measure tabs as a user meets them: each tab shows its figures
// over the fake readers, the memory and disk bodies stand above the agent-tool
// sections, the find-space row at the foot of the disk figures in the disk
// colour (also after a new colour set), a tick
// redraws the figures, the Bluetooth tab asks for a reading when it shows,
// a click on an overview row switches the popover to that tab, and a tick
// that changes one row's figure leaves the other rows' symbols unpainted.
#include "Havlorn/Fakes/Recorders.h"
#include "Havlorn/Kit/IconCache.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/PopoverKit.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Kit/support/PaintRecorder.h"
#include "Havlorn/Model/ChartTheme.h"
#include "Havlorn/Model/StoredDefaults.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/Views/Agents/AgentTabs.h"
#include "Havlorn/Views/Agents/SessionRows.h"
#include "Havlorn/Views/PopoverControls.h"
#include "Havlorn/Views/PopoverTabBar.h"
#include "Havlorn/Views/Storage/FindSpaceRow.h"
#include "Havlorn/Views/TabSectionView.h"
#include "Havlorn/Views/Vitals/PopoverVitalsTab.h"
#include "Havlorn/Views/support/PopoverScenes.h"

#include <QBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

using namespace havlorn;
using namespace havlorn::test;

namespace {

// The colour set the views read, announced through the preferences as the settings do.
struct StoredTheme {
    std::string theme;
    StoredTheme() {
        storedDefaults::setReader([this](std::string_view key) -> std::optional<std::string> {
            if (key != "customize.theme" || theme.empty()) return std::nullopt;
            return theme;
        });
    }
    ~StoredTheme() { storedDefaults::setReader({}); }
    void set(AppState& state, std::string value) {
        theme = std::move(value);
        state.preferences().setString("customize.theme", theme);
        settleViews();
    }
};

TrackedModel loadedModel(const AppState& state) {
    TrackedModel t;
    t.model.provider = LocalModelProvider::ollama;
    t.model.name = "llama3:8b";
    t.model.sizeBytes = 4'700'000'000;
    t.lastActive = state.time().now() - 3600;
    return t;
}

struct Scene {
    StateHarness h;
    FakeVitalsSources* sources;
    AppState* state;
    RecordingPopoverOps ops;
    std::unique_ptr<PopoverView> view;
    Scene() {
        auto fake = std::make_unique<FakeVitalsSources>();
        sources = fake.get();
        h.fakes.services().vitalsSources = std::move(fake);
        state = &startScene(h, {});
        view = std::make_unique<PopoverView>(*state, ops);
        view->show();
        settleViews();
    }
    ~Scene() { view.reset(); }
    // The tab's content, or the first of its children of that type (the Disk
    // tab holds its measure body beside the big-file card).
    template <typename T> T* content() const {
        QWidget* content = view->section()->content();
        if (auto* t = dynamic_cast<T*>(content)) return t;
        for (QWidget* child : content->findChildren<QWidget*>())
            if (auto* t = dynamic_cast<T*>(child)) return t;
        return nullptr;
    }
    void open(PopoverTab tab) {
        QTest::mouseClick(view->tabBar()->item(tab), Qt::LeftButton);
        settleViews();
    }
    // One read of the readers, after any read already under way.
    void tick() {
        auto& m = state->monitor();
        ASSERT_TRUE(h.until([&] { return !m.reading(); }));
        m.apply(m.read(m.plan()));
        settleViews();
    }
};

std::vector<QString> labelTexts(QWidget* widget) {
    std::vector<QString> out;
    for (auto* label : widget->findChildren<QLabel*>())
        if (label->isVisibleTo(widget) && !label->text().isEmpty()) out.push_back(label->text());
    return out;
}

bool shows(QWidget* widget, const QString& text) {
    const auto texts = labelTexts(widget);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

int top(QWidget* w, QWidget* in) { return w->mapTo(in, QPoint(0, 0)).y(); }

} // namespace

TEST(PopoverVitals, everyMeasureTabShowsItsBody) {
    Scene s;
    const std::vector<std::pair<PopoverTab, QString>> tabs = {
        {PopoverTab::cpu, "Load Average"},
        {PopoverTab::memory, "Swap Used"},
        {PopoverTab::disk, "Top Apps by Disk Writes"},
        {PopoverTab::network, "Downloaded Today"},
        {PopoverTab::gpu, "Top Apps by Energy"},
        {PopoverTab::sound, "Nothing is playing."},
        {PopoverTab::bluetooth, "0 paired"},
    };
    for (const auto& [tab, text] : tabs) {
        s.open(tab);
        auto* body = s.content<PopoverVitalsTab>();
        ASSERT_NE(body, nullptr) << toString(tab);
        EXPECT_TRUE(body->isVisible());
        // The figures and the list stand in one card.
        auto* hero = body->findChild<QWidget*>("vitalsHero");
        ASSERT_NE(hero, nullptr);
        EXPECT_TRUE(body->card()->isAncestorOf(hero)) << toString(tab);
        if (body->rows()) {
            EXPECT_TRUE(body->card()->isAncestorOf(body->rows())) << toString(tab);
        }
        // Titles of lists are painted; look in the body's model for those.
        const auto& b = body->body();
        bool found = b.listTitle == text.toStdString() || shows(body, text);
        EXPECT_TRUE(found) << toString(tab) << " lacks " << text.toStdString();
    }
}

TEST(PopoverVitals, memoryAndDiskBodiesStandAboveTheirSectionsWhateverTheColours) {
    Scene s;
    StoredTheme stored;
    s.state->setLocalModels({loadedModel(*s.state)});
    for (const char* theme : {"", "calm"}) {
        if (*theme) stored.set(*s.state, theme);
        s.open(PopoverTab::memory);
        auto* memory = s.content<PopoverVitalsTab>();
        ASSERT_NE(memory, nullptr);
        auto* models = childOf<MemoryToolsTabView>(memory);
        ASSERT_NE(models, nullptr) << theme;
        auto* memoryHero = memory->findChild<QWidget*>("vitalsHero");
        ASSERT_NE(memoryHero, nullptr);
        EXPECT_LT(top(memoryHero, memory), top(models, memory));
        EXPECT_FALSE(memory->card()->isAncestorOf(models)) << "the sections stand below the card";

        s.open(PopoverTab::disk);
        auto* disk = s.content<PopoverVitalsTab>();
        ASSERT_NE(disk, nullptr);
        // A new colour set while the tab shows makes the body's widgets again.
        const auto before = disk->body().tint;
        stored.set(*s.state, *theme ? "colourBlind" : "calm");
        ASSERT_NE(disk->body().tint, before) << "the bar takes the new set's colour";
        auto* writers = childOf<DiskToolsTabView>(disk);
        auto* findSpace = childOf<FindSpaceRow>(disk);
        auto* hero = disk->findChild<QWidget*>("vitalsHero");
        ASSERT_NE(writers, nullptr) << theme;
        ASSERT_NE(findSpace, nullptr) << "the find-space row survives the new colours " << theme;
        ASSERT_NE(hero, nullptr);
        // At the foot of the disk figures, under a divider, above the writers.
        EXPECT_LT(top(hero, disk), top(findSpace, disk));
        EXPECT_LT(top(findSpace, disk), top(writers, disk));
        EXPECT_TRUE(disk->card()->isAncestorOf(findSpace));
        EXPECT_FALSE(disk->card()->isAncestorOf(writers));
        auto* box = qobject_cast<QBoxLayout*>(disk->card()->layout());
        ASSERT_NE(box, nullptr);
        const int at = box->indexOf(findSpace);
        ASSERT_GT(at, 0);
        EXPECT_NE(dynamic_cast<Divider*>(box->itemAt(at - 1)->widget()), nullptr);
        // Its sparkles take the disk colour of the set in use.
        auto* icon = childOf<SymbolView>(findSpace);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->symbol(), "sparkles");
        EXPECT_EQ(icon->color(), ColorRef(ChartTheme::color(ChartTheme::Role::disk))) << theme;
        // As large as its 12-point text.
        EXPECT_EQ(icon->sizeHint(), QSize(SymbolIcon::sideForPoints(12), SymbolIcon::sideForPoints(12)));
    }
}

TEST(PopoverVitals, theMemoryCardEndsTheTabUntilALocalModelIsLoaded) {
    Scene s;
    s.open(PopoverTab::memory);
    auto* memory = s.content<PopoverVitalsTab>();
    ASSERT_NE(memory, nullptr);
    auto* models = childOf<MemoryToolsTabView>(memory);
    ASSERT_NE(models, nullptr);
    // No room is left under the card for a section that shows nothing.
    EXPECT_FALSE(models->isVisible());
    EXPECT_EQ(memory->card()->geometry().bottom(), memory->rect().bottom());

    s.state->setLocalModels({loadedModel(*s.state)});
    settleViews();
    EXPECT_TRUE(models->isVisible());
    EXPECT_GT(top(models, memory), memory->card()->geometry().bottom());
    EXPECT_EQ(models->geometry().bottom(), memory->rect().bottom());

    s.state->setLocalModels({});
    settleViews();
    EXPECT_FALSE(models->isVisible());
    EXPECT_EQ(memory->card()->geometry().bottom(), memory->rect().bottom());
}

TEST(PopoverVitals, aTickRedrawsTheFigures) {
    Scene s;
    s.open(PopoverTab::memory);
    auto* body = s.content<PopoverVitalsTab>();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->body().value + " " + body->body().unit, "8 GB");
    s.sources->memory.used = 12ull << 30;
    s.tick();
    EXPECT_EQ(body->body().value + " " + body->body().unit, "12 GB");

    s.view->hide();
    s.sources->memory.used = 4ull << 30;
    s.tick();
    EXPECT_EQ(body->body().value + " " + body->body().unit, "12 GB") << "a closed popover waits";
    s.view->show();
    settleViews();
    EXPECT_EQ(body->body().value + " " + body->body().unit, "4 GB") << "and catches up as it opens";
}

TEST(PopoverVitals, bluetoothTabAsksForAReadingWhenItShows) {
    Scene s;
    auto& m = s.state->monitor();
    ASSERT_FALSE(m.bluetoothAt().has_value());
    s.open(PopoverTab::bluetooth);
    EXPECT_TRUE(s.h.until([&] { return m.bluetoothAt().has_value(); }));
}

TEST(PopoverVitals, anOverviewRowSwitchesThePopoverToItsTab) {
    Scene s;
    s.open(PopoverTab::overview);
    auto* rows = dynamic_cast<PopoverListRows*>(s.view->findChild<QWidget*>("overviewRows"));
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->rows().size(), 6u);
    QTest::mouseClick(rows->rows()[3], Qt::LeftButton);
    settleViews();
    EXPECT_EQ(s.view->tab(), PopoverTab::network);
    EXPECT_NE(s.content<PopoverVitalsTab>(), nullptr);

    s.open(PopoverTab::overview);
    rows = dynamic_cast<PopoverListRows*>(s.view->findChild<QWidget*>("overviewRows"));
    ASSERT_NE(rows, nullptr);
    QTest::mouseClick(rows->rows()[5], Qt::LeftButton);
    settleViews();
    EXPECT_EQ(s.view->tab(), PopoverTab::agents);
    EXPECT_TRUE(s.ops.calls.empty()) << "no window opens: " << s.ops.calls.front();
}

TEST(PopoverVitals, aTopAppRowShowsTheAppsIconWhereTheThemeHasOne) {
    const QString icons = QStringLiteral(HAVLORN_FIXTURES_DIR "/icons");
    IconCache::shared().useDataFolders({icons + "/share"}, {icons + "/pixmaps"});
    PopoverListRow found;
    found.symbol = "cpu";
    found.icon = "havlorn-fixture-app"; // a green square
    found.title = "Editor";
    PopoverListRow missing = found;
    missing.icon = "no-such-app-icon";
    PopoverListRows list;
    list.resize(400, 120);
    list.set({found, missing});
    list.show();
    settleViews();
    ASSERT_EQ(list.rows().size(), 2u);
    // The lead sits 6 px in from the row's left edge and is 22 px square.
    const auto leadCentre = [](QWidget* row) {
        const QImage image = row->grab().toImage();
        return image.pixel(int(17 * image.devicePixelRatio()), image.height() / 2);
    };
    EXPECT_EQ(leadCentre(list.rows()[0]), qRgb(40, 180, 90));
    EXPECT_NE(leadCentre(list.rows()[1]), qRgb(40, 180, 90));
    IconCache::shared().clear();
}

TEST(PopoverVitals, aNewFigureLeavesTheRowSymbolsUnpainted) {
    std::vector<PopoverListRow> rows(3);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].symbol = "cpu";
        rows[i].title = "Row " + std::to_string(i);
        rows[i].value = "10%";
    }
    PopoverListRows list;
    list.resize(400, 200);
    list.set(rows);
    list.show();
    settleViews();
    // The leads are the rows' only 22 px squares.
    std::vector<std::unique_ptr<PaintRecorder>> leads;
    for (auto* row : list.rows())
        for (auto* child : row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->size() == QSize(22, 22)) {
                leads.push_back(std::make_unique<PaintRecorder>());
                child->installEventFilter(leads.back().get());
            }
    ASSERT_EQ(leads.size(), rows.size());
    rows[1].value = "55%";
    list.set(rows);
    settleViews();
    for (std::size_t i = 0; i < leads.size(); ++i)
        EXPECT_EQ(leads[i]->count, 0) << "row " << i << "'s symbol did not change";
}
