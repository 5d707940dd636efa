// The Docker views over a state on fakes whose Docker requests find no
// engine: the section's opening, refreshes and confirmed project stop, the
// main tab's two faces, its table's filter, collapsing and menus, and the
// popover tab's rows. A poll that found no engine is run first where a view
// shows fed groups, so starting the monitor within the period polls nothing
// that would replace them.
#include "Havlorn/Kit/Charts/ChartCards.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/PopoverKit.h"
#include "Havlorn/Kit/Theme.h"
#include "Havlorn/Model/Docker/DockerTableModel.h"
#include "Havlorn/State/DockerMonitor.h"
#include "Havlorn/Views/Agents/SessionRows.h"
#include "Havlorn/Views/Docker/DockerPopoverTab.h"
#include "Havlorn/Views/Docker/DockerSection.h"
#include "Havlorn/Views/Docker/DockerTab.h"
#include "Havlorn/Views/Main/AppFilter.h"
#include "Havlorn/Views/support/FontChecks.h"
#include "Havlorn/Views/support/PopoverHarness.h"
#include "Havlorn/Views/support/TextRecorder.h"
#include "HavlornCore/support/ScriptedSocketServer.h"
#include "common/AccessibleWalk.h"
#include "common/HeldSocket.h"
#include "common/UrlRecorder.h"

#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>

#include <gtest/gtest.h>

#include <optional>

namespace havlorn {
namespace {

using test::RecordingPopoverOps;
using test::settleViews;
using test::StateHarness;

DockerContainer container(const std::string& name, std::optional<std::string> project,
                          std::vector<std::uint16_t> ports = {}) {
    DockerContainer c;
    c.id = "id-" + name;
    c.name = name;
    c.image = "img/" + name;
    c.status = "Up 3 minutes";
    c.composeProject = project;
    if (project) c.composeService = name.substr(name.find('-') + 1);
    for (const auto p : ports)
        c.ports.push_back({p, p, "tcp"});
    return c;
}

std::vector<DockerGroup> shopAndLoner() {
    return {DockerGroup{"shop", {container("shop-db", "shop"), container("shop-web", "shop", {3000, 8080})}},
            DockerGroup{std::nullopt, {container("loner", std::nullopt, {5432})}}};
}

class DockerViews : public ::testing::Test {
  protected:
    StateHarness h;
    AppState* s = nullptr;
    std::optional<test::HeldSocket> engine;

    void SetUp() override {
        h.fakes.services().dockerEnvironment["DOCKER_HOST"] = "unix://" + socketPath().string();
        // Only bounds a stop held by holdEngine(): a missing socket fails at once.
        h.fakes.services().dockerTimeout = 120;
        s = &h.startHeld();
    }
    void TearDown() override {
        // Stops under way end before the state goes.
        engine.reset();
        ASSERT_TRUE(h.until([&] { return s->dockerBusy().empty(); }));
    }
    std::filesystem::path socketPath() const { return h.dir / "no-docker.sock"; }
    // From here on a stop stays under way until the test ends: an engine
    // that takes requests and never answers.
    void holdEngine() { engine.emplace(socketPath()); }
    // One poll that finds no engine.
    void pollOnce() {
        s->dockerMonitor().tick();
        ASSERT_TRUE(h.until([&] { return s->dockerRunning() == false && !s->dockerMonitor().polling(); }));
    }
    void feed(std::vector<DockerGroup> groups) {
        s->setDockerRunning(true);
        s->setDockerGroups(std::move(groups));
        settleViews();
    }
    template <typename W = QWidget> W* child(QWidget& parent, const QString& name) {
        return parent.findChild<W*>(name);
    }
};

TEST_F(DockerViews, sectionRefreshesOnOpeningAndAsksBeforeStoppingAProject) {
    feed(shopAndLoner());
    DockerSection section(*s, false);
    section.show();
    settleViews();
    EXPECT_FALSE(section.expanded());
    EXPECT_EQ(child<Label>(section, "dockerSummary")->text(),
              QString::fromUtf8("1 compose project \u00B7 3 containers"));
    EXPECT_EQ(section.findChild<QWidget*>("dockerGroup-shop"), nullptr);
    EXPECT_EQ(s->dockerChecked(), kDistantPast);

    // Opening asks for a refresh, which finds no engine here.
    QTest::mouseClick(child(section, "dockerSection"), Qt::LeftButton);
    EXPECT_TRUE(section.expanded());
    EXPECT_EQ(s->dockerChecked(), s->time().now());
    ASSERT_TRUE(h.until([&] { return s->dockerRunning() == false; }));
    settleViews();
    EXPECT_EQ(child<Label>(section, "dockerSentence")->text(), "Docker isn't running.");
    EXPECT_EQ(child<Label>(section, "dockerSummary")->text(), "not running");

    feed(shopAndLoner());
    ASSERT_NE(child(section, "dockerGroup-shop"), nullptr);
    ASSERT_NE(child(section, "dockerGroup-(no project)"), nullptr);
    EXPECT_TRUE(child(section, "dockerGroup-(no project)")->findChildren<QPushButton*>().isEmpty());

    auto* stop = child<QPushButton>(section, "dockerStopProject-shop");
    ASSERT_NE(stop, nullptr);
    stop->click();
    ASSERT_NE(section.confirmation(), nullptr);
    EXPECT_EQ(section.confirmation()->text(), "Stop all 2 containers in shop?");
    EXPECT_EQ(section.confirmation()->informativeText(),
              "Containers are stopped, never removed. Volumes and images stay.");
    section.confirmation()->button(QMessageBox::Cancel)->click();
    settleViews();
    EXPECT_TRUE(s->dockerBusy().empty());

    holdEngine();
    child<QPushButton>(section, "dockerStopProject-shop")->click();
    ASSERT_NE(section.confirmation(), nullptr);
    section.confirmation()->findChild<QPushButton*>("dockerConfirmStop")->click();
    EXPECT_EQ(s->dockerBusy(), (state::Keys{"project-shop"}));

    // Collapsing asks for nothing.
    h.fakes.time->advance(5);
    const Timestamp checked = s->dockerChecked();
    QTest::mouseClick(child(section, "dockerSection"), Qt::LeftButton);
    EXPECT_FALSE(section.expanded());
    EXPECT_EQ(s->dockerChecked(), checked);
}

TEST_F(DockerViews, theSectionReadsItsHeaderAsAButtonAndEachContainerAsOneRowWithItsStop) {
    feed(shopAndLoner());
    DockerSection section(*s, false);
    section.show();
    settleViews();
    auto* tree = test::accessibleOf(&section);
    const QString summary = QString::fromUtf8("Docker, 1 compose project \u00B7 3 containers");
    auto* header = test::findNamed(tree, summary);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->object()->objectName(), "dockerSection");
    EXPECT_EQ(header->role(), QAccessible::Button);
    EXPECT_EQ(header->childCount(), 0) << "its title and summary are its name";
    EXPECT_EQ(test::nodesSaying(tree, "compose project"), 1);

    // Pressed as a screen reader presses it: it opens and asks for a refresh.
    ASSERT_TRUE(test::doAction(header, QAccessibleActionInterface::pressAction()));
    EXPECT_TRUE(section.expanded());
    ASSERT_TRUE(h.until([&] { return s->dockerRunning() == false; }));
    feed(shopAndLoner());

    holdEngine();
    const struct {
        const char* row;
        QString name;
    } rows[] = {{"dockerRow-id-shop-db", "db, Up 3 minutes"},
                {"dockerRow-id-shop-web", "web, :3000, :8080, Up 3 minutes"},
                {"dockerRow-id-loner", "loner, :5432, Up 3 minutes"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        auto* row = test::accessibleOf(section.findChild<QWidget*>(r.row));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->text(QAccessible::Name).toStdString(), r.name.toStdString());
        EXPECT_EQ(test::nodesSaying(tree, r.name), 1);
        const auto inside = test::readBelow(row);
        ASSERT_EQ(inside.size(), 1u) << "only its stop button is read apart";
        EXPECT_EQ(inside[0].role, QAccessible::Button);
        EXPECT_EQ(inside[0].name.toStdString(), "Stop this container");
    }
    for (const char* port : {":3000", ":8080", ":5432"})
        EXPECT_EQ(test::nodesSaying(tree, port), 1) << port << " is read in its row only";

    // The row's stop, pressed from the tree, stops that container alone.
    auto* web = test::accessibleOf(section.findChild<QWidget*>("dockerRow-id-shop-web"));
    ASSERT_TRUE(test::doAction(web->child(0), QAccessibleActionInterface::pressAction()));
    // Qt presses a plain button a moment later, as a click would show.
    ASSERT_TRUE(h.until([&] { return !s->dockerBusy().empty(); }));
    EXPECT_EQ(s->dockerBusy(), (state::Keys{"id-shop-web"}));
    auto* stopShop = test::accessibleOf(section.findChild<QPushButton*>("dockerStopProject-shop"));
    EXPECT_EQ(stopShop->text(QAccessible::Name).toStdString(), "Stop");
    EXPECT_NE(test::findNamed(tree, "Other containers"), nullptr);
}

TEST_F(DockerViews, anExpandedSectionOpensAndRefreshesOnceOnAppearing) {
    DockerSection section(*s, true);
    EXPECT_FALSE(section.expanded());
    section.show();
    EXPECT_TRUE(section.expanded());
    const Timestamp first = s->dockerChecked();
    EXPECT_EQ(first, s->time().now());
    ASSERT_TRUE(h.until([&] { return s->dockerRunning().has_value(); }));
    h.fakes.time->advance(5);
    section.hide();
    section.show();
    EXPECT_EQ(s->dockerChecked(), first);
}

TEST_F(DockerViews, theTabShowsTheSectionWhileNoEngineAnswersAndPollsOnlyWithItsContent) {
    AppFilter filter;
    DockerTab tab(*s, &filter);
    auto& monitor = s->dockerMonitor();
    // Not checked yet: the content, and the monitor's first poll.
    EXPECT_TRUE(tab.showsContent());
    tab.show();
    EXPECT_EQ(monitor.watchers(), 1);
    EXPECT_TRUE(monitor.running());
    // That poll finds no engine: the section in its card, and no polling.
    ASSERT_TRUE(h.until([&] { return !tab.showsContent(); }));
    EXPECT_EQ(monitor.watchers(), 0);
    EXPECT_FALSE(monitor.running());
    EXPECT_TRUE(tab.section()->expanded());

    // The engine back: the content polls again, and stops with the tab. (The
    // section's own refreshes may still land first: feed until they are done.)
    ASSERT_TRUE(h.until([&] {
        if (!tab.showsContent()) feed(shopAndLoner());
        return tab.showsContent();
    }));
    EXPECT_EQ(monitor.watchers(), 1);
    tab.hide();
    EXPECT_EQ(monitor.watchers(), 0);
    EXPECT_FALSE(monitor.running());
}

// An engine that sends its head and then a byte now and then never falls
// silent for a whole time-out: the refresh still ends, and the tab says
// Docker is not running instead of an empty dashboard of 0 containers.
TEST(DockerViewsTrickling, theTabSaysDockerIsNotRunningWhenTheEngineTrickles) {
    StateHarness h;
    const std::string socket = (h.dir / "docker.sock").string();
    auto engine = test::ScriptedSocketServer::unixSocket(socket, [](int fd, const std::string&) {
        test::ScriptedSocketServer::trickle(fd, "HTTP/1.1 200 OK\r\n\r\n", 6000,
                                            std::chrono::milliseconds(100));
    });
    h.fakes.services().dockerEnvironment["DOCKER_HOST"] = "unix://" + socket;
    h.fakes.services().dockerTimeout = 1;
    AppState& s = h.startHeld();
    AppFilter filter;
    DockerTab tab(s, &filter);
    tab.show();
    ASSERT_TRUE(h.until([&] { return !tab.showsContent(); }));
    settleViews();
    EXPECT_GT(engine->connections(), 0);
    EXPECT_EQ(tab.section()->findChild<Label*>("dockerSentence")->text(), "Docker isn't running.");
    tab.hide();
}

TEST_F(DockerViews, theSectionCardIsAsHighAsItsContent) {
    AppFilter filter;
    DockerTab tab(*s, &filter);
    tab.resize(1200, 800);
    tab.show();
    ASSERT_TRUE(h.until([&] { return !tab.showsContent(); }));
    settleViews();
    auto* card = tab.findChild<QWidget*>("dockerSectionCard");
    auto* sentence = tab.findChild<Label*>("dockerSentence");
    ASSERT_NE(card, nullptr);
    ASSERT_NE(sentence, nullptr);
    // The sentence sits under the header, not amid a card as high as the tab.
    EXPECT_EQ(card->height(), card->sizeHint().height());
    EXPECT_LT(sentence->mapTo(card, QPoint(0, 0)).y(), 60);
}

TEST_F(DockerViews, theTableFiltersCollapsesAndStopsWithoutAsking) {
    pollOnce();
    feed(shopAndLoner());
    auto& monitor = s->dockerMonitor();
    std::map<std::string, DockerStats> readings;
    readings[shopAndLoner()[0].containers[1].id] = {30.2, 300'000'000};
    readings[shopAndLoner()[1].containers[0].id] = {12.5, 100'000'000};
    monitor.apply(readings);
    AppFilter filter;
    DockerTab tab(*s, &filter);
    tab.show();
    settleViews();
    EXPECT_FALSE(monitor.polling());
    auto& model = tab.tableView()->model();
    const auto keys = [&] {
        std::string out;
        for (const auto& r : model.rows())
            out += r.title + (r.kind == DockerTableRow::Kind::group ? ":" : "") + " ";
        return out;
    };
    EXPECT_EQ(keys(), "shop: db web Other containers: loner ");
    EXPECT_EQ(tab.summary().cpu.value, "42.7%");
    EXPECT_EQ(tab.summary().largest.value, "shop-web");
    EXPECT_EQ(child<Label>(tab, "dockerPortCount")->text(), "3");

    filter.setText("  WEB ");
    settleViews();
    EXPECT_EQ(keys(), "shop: web ");
    EXPECT_EQ(tab.summary().hero.subtitle, "3 containers running");

    // A click on the group's header row collapses it; clicking again opens it.
    auto* table = tab.tableView()->table();
    const QPoint header = table->visualRect(model.index(0, 2)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, header);
    EXPECT_EQ(keys(), "shop: ");
    EXPECT_EQ(model.data(model.index(0, 0), DockerTableModel::ExpandedRole), false);

    // The group's menu stops what the filter shows, at once, under its bare key.
    std::unique_ptr<QMenu> menu(tab.tableView()->menuFor(0));
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Stop all in shop");
    holdEngine();
    menu->actions()[0]->trigger();
    EXPECT_EQ(s->dockerBusy(), (state::Keys{"shop"}));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, header);
    std::unique_ptr<QMenu> row(tab.tableView()->menuFor(1));
    EXPECT_EQ(row->actions()[0]->text(), "Stop shop-web");
    row->actions()[0]->trigger();
    EXPECT_EQ(s->dockerBusy(), (state::Keys{"shop", shopAndLoner()[0].containers[1].id}));
}

TEST_F(DockerViews, theTableFollowsTheThemeWhenItChanges) {
    Theme theme;
    theme.force(Appearance::light);
    pollOnce();
    feed(shopAndLoner());
    DockerTableView view(*s, nullptr);
    view.resize(800, 300);
    view.show();
    settleViews();
    theme.force(Appearance::dark);
    settleViews();
    auto* table = view.table();
    const auto* header = table->horizontalHeader();
    EXPECT_EQ(Kit::appearanceOf(header), Appearance::dark);
    EXPECT_EQ(Kit::appearanceOf(table->viewport()), Appearance::dark);
    // The header's divider is lighter than the dark card above it (a light
    // theme's darkens it), and a row's blank stretch right of its name is dark.
    const QImage picture = view.grab().toImage();
    const QPoint divider = header->mapTo(&view, QPoint(header->width() - 2, header->height() - 1));
    EXPECT_LT(QColor(picture.pixel(divider - QPoint(0, 3))).lightness(), 100);
    EXPECT_GT(QColor(picture.pixel(divider)).lightness(),
              QColor(picture.pixel(divider - QPoint(0, 3))).lightness());
    const QRect row = table->visualRect(view.model().index(1, 0));
    const QPoint blank = table->viewport()->mapTo(&view, QPoint(row.right() - 2, row.center().y()));
    EXPECT_LT(QColor(picture.pixel(blank)).lightness(), 100);
    theme.force(Appearance::light);
}

TEST_F(DockerViews, theTablesFiguresAndPortChipsHoldStillAsTheyChange) {
    pollOnce();
    feed(shopAndLoner());
    DockerTableView view(*s, nullptr);
    view.resize(900, 300);
    view.show();
    settleViews();
    // Every poll rewrites the group headers' and rows' figures in place.
    test::TextRecorder device(view.table()->viewport()->size());
    view.table()->viewport()->render(&device);
    int figures = 0;
    for (const auto& drawn : device.drawn()) {
        const bool figure = drawn.text.endsWith('%') || drawn.text == "3000" || drawn.text == "5432";
        if (!figure) continue;
        ++figures;
        EXPECT_TRUE(test::digitsOfOneWidth(drawn.font)) << drawn.text.toStdString();
    }
    EXPECT_GE(figures, 5) << "two group headers' and three rows' CPU, and the port chips";
}

TEST_F(DockerViews, aPortChipOpensLocalhostOnThatPort) {
    test::UrlRecorder browser("http");
    pollOnce();
    feed(shopAndLoner());
    AppFilter filter;
    DockerTab tab(*s, &filter);
    tab.resize(1200, 800);
    tab.show();
    settleViews();

    // The published-ports card's chip.
    auto* chip = tab.findChild<DockerPortChip*>("dockerPort-3000");
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->toolTip(), "Open localhost:3000");
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_EQ(browser.urls(), (QList<QUrl>{QUrl("http://localhost:3000")}));

    // The table draws its rows' chips: a click on loner's opens its port,
    // a click beside it in the same cell opens nothing.
    auto* table = tab.tableView()->table();
    auto& model = tab.tableView()->model();
    int loner = -1;
    for (std::size_t r = 0; r < model.rows().size(); ++r)
        if (model.rows()[r].title == "loner") loner = int(r);
    ASSERT_GE(loner, 0);
    const QRect cell = table->visualRect(model.index(loner, DockerTable::ports));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(cell.right() - 4, cell.center().y()));
    EXPECT_EQ(browser.urls().size(), 1);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 4, cell.center().y()));
    EXPECT_EQ(browser.urls(), (QList<QUrl>{QUrl("http://localhost:3000"), QUrl("http://localhost:5432")}));
}

TEST_F(DockerViews, thePopoverTabListsTheFirstEightAndPollsOnlyWhileRunning) {
    pollOnce();
    RecordingPopoverOps ops;
    TabContext context{*s, ops, [](std::string) {}};
    DockerPopoverTab tab(context, nullptr);
    tab.show();
    settleViews();
    auto& monitor = s->dockerMonitor();
    // No engine: the section, collapsed, and no polling.
    EXPECT_FALSE(tab.showsRunning());
    EXPECT_FALSE(tab.section()->expanded());
    EXPECT_EQ(monitor.watchers(), 0);

    std::vector<DockerContainer> many;
    for (char c = 'a'; c <= 'k'; ++c)
        many.push_back(container(std::string(1, c) + "-x", "app"));
    feed({DockerGroup{"app", many}});
    EXPECT_TRUE(tab.showsRunning());
    EXPECT_EQ(monitor.watchers(), 1);
    EXPECT_EQ(tab.model().value, "11");
    EXPECT_EQ(tab.model().rows.size(), 8u);
    EXPECT_EQ(tab.model().more, 3);
    ASSERT_NE(tab.row(many[0].id), nullptr);
    EXPECT_EQ(tab.row(many[8].id), nullptr);
    auto* more = tab.findChild<MoreLink*>("dockerMore");
    QTest::mouseClick(more, Qt::LeftButton);
    EXPECT_EQ(ops.calls.back(), "openMain:docker");

    s->setDockerRunning(false);
    settleViews();
    EXPECT_FALSE(tab.showsRunning());
    EXPECT_EQ(monitor.watchers(), 0);
}

} // namespace
} // namespace havlorn
