// The widget program's windows over a temporary group folder: a written
// snapshot and a reload stamp reach the tile, an old snapshot shows the
// not-running card, a click opens the widget's link while a drag moves the
// window and keeps its place, and the menu says what each widget shows and
// adds and removes widgets for the next start.
#include "HavlornLogic/support/TempDir.h"
#include "HavlornLogic/widget-feed/WidgetFeed.h"
#include "HavlornWidgets/WidgetChoice.h"
#include "HavlornWidgets/WidgetPainter.h"
#include "HavlornWidgets/WidgetsApp.h"
#include "common/UrlRecorder.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

using namespace havlorn;

namespace {

constexpr int eventBound = 10'000; // ms; only bounds a hang

WidgetSnapshot memoryAt(std::uint64_t percent, Timestamp taken = Timestamp::now()) {
    WidgetSnapshot s;
    s.takenAt = taken;
    s.memoryTotal = 100;
    s.memoryUsed = percent;
    return s;
}

struct Program {
    test::TempDir root;
    std::filesystem::path folder = root / "group";
    QSettings settings{QString::fromStdString((root / "widgets.conf").string()), QSettings::IniFormat};

    Program() { std::filesystem::create_directory(folder); }

    std::unique_ptr<WidgetsApp> start(std::vector<DesktopWidget> fromArguments = {}) {
        WidgetsAppOptions options;
        options.widgets = chooseWidgets(fromArguments, WidgetsApp::savedWidgets(settings));
        options.folder = folder;
        options.clock = {"UTC", "en_US"};
        auto app = std::make_unique<WidgetsApp>(options, settings);
        app->showAll();
        return app;
    }
};

std::string valueOf(const WidgetWindow& window) {
    const auto* tile = std::get_if<FigureTile>(&window.content());
    return tile ? tile->value : "";
}

void mouse(QWidget& w, QEvent::Type type, QPoint local, QPoint global, Qt::MouseButtons buttons) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(local), QPointF(local), QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

// Press at `from`, move by `travel`, release there.
void drag(WidgetWindow& w, QPoint from, QPoint travel) {
    const QPoint global = w.mapToGlobal(from);
    mouse(w, QEvent::MouseButtonPress, from, global, Qt::LeftButton);
    mouse(w, QEvent::MouseMove, from + travel, global + travel, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, from + travel, global + travel, Qt::NoButton);
}

QAction* action(QMenu& menu, const QString& name) { return menu.findChild<QAction*>(name); }

} // namespace

TEST(WidgetsProgram, aWrittenSnapshotAndAReloadStampReachTheTile) {
    Program program;
    const auto app = program.start({DesktopWidget::memory});
    WidgetWindow& window = *app->window(DesktopWidget::memory);
    EXPECT_EQ(window.content(), WidgetContent(NotRunning{false}));

    WidgetFeed::write(memoryAt(25), program.folder);
    EXPECT_TRUE(QTest::qWaitFor([&] { return valueOf(window) == "25%"; }, eventBound));

    // Rewritten in place the folder does not change; the stamp asks for the read.
    std::ofstream(program.folder / std::string(WidgetFeed::fileName), std::ios::trunc)
        << WidgetFeed::encode(memoryAt(75));
    WidgetFeed::requestReload(program.folder, Timestamp::now());
    EXPECT_TRUE(QTest::qWaitFor([&] { return valueOf(window) == "75%"; }, eventBound)) << valueOf(window);
    // What it draws is what a screen reader reads.
    EXPECT_EQ(window.accessibleName().toStdString(), spokenText(window.content()));

    // Gone again: back to the card that asks to open Havlorn.
    std::filesystem::remove(program.folder / std::string(WidgetFeed::fileName));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return std::holds_alternative<NotRunning>(window.content()); }, eventBound));
    EXPECT_EQ(window.accessibleName(), "Open Havlorn. Figures appear once Havlorn is open.");
}

TEST(WidgetsProgram, anOldSnapshotShowsHavlornIsntRunning) {
    Program program;
    WidgetFeed::write(memoryAt(40, Timestamp::now() - 3600), program.folder);
    const auto app = program.start({DesktopWidget::memory, DesktopWidget::overview});
    for (const auto widget : {DesktopWidget::memory, DesktopWidget::overview}) {
        const auto* card = std::get_if<NotRunning>(&app->window(widget)->content());
        ASSERT_TRUE(card);
        EXPECT_EQ(card->title(), "Havlorn isn't running");
    }
    const QImage image = app->window(DesktopWidget::memory)->grab().toImage();
    EXPECT_EQ(image.size(), QSize(170, 170));
    EXPECT_EQ(app->window(DesktopWidget::overview)->size(), QSize(364, 170));

    // A fresh write brings the figures back.
    WidgetFeed::write(memoryAt(40), program.folder);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return valueOf(*app->window(DesktopWidget::memory)) == "40%"; }, eventBound));
}

TEST(WidgetsProgram, aClickOpensTheWidgetsTabAndADragMovesIt) {
    test::UrlRecorder urls("havlorn");
    Program program;
    auto app = program.start({DesktopWidget::plan, DesktopWidget::freed});
    WidgetWindow& plan = *app->window(DesktopWidget::plan);

    // Not running, a click still opens the widget's own tab; a 4-px wobble is still a click.
    drag(plan, {60, 60}, {0, 0});
    drag(plan, {60, 60}, {2, 2});
    WidgetFeed::write(memoryAt(10), program.folder);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return std::holds_alternative<FigureTile>(plan.content()); }, eventBound));
    drag(*app->window(DesktopWidget::freed), {20, 100}, {0, 0});
    ASSERT_EQ(urls.urls().size(), 3);
    EXPECT_EQ(urls.urls()[0].toString(), "havlorn://open?tab=plans");
    EXPECT_EQ(urls.urls()[1].toString(), "havlorn://open?tab=plans");
    EXPECT_EQ(urls.urls()[2].toString(), "havlorn://open?tab=history");

    // Further is a drag: no link, the window follows and keeps the place.
    const QPoint before = plan.pos();
    drag(plan, {60, 60}, {40, -3});
    EXPECT_EQ(urls.urls().size(), 3);
    EXPECT_EQ(plan.pos(), before + QPoint(40, -3));
    app.reset();
    app = program.start();
    EXPECT_EQ(app->widgets(), (std::vector<DesktopWidget>{DesktopWidget::plan, DesktopWidget::freed}));
    EXPECT_EQ(app->window(DesktopWidget::plan)->pos(), before + QPoint(40, -3));

    // A place no screen shows any more is given up for a fresh one.
    app.reset();
    program.settings.setValue("positions/plan", QPoint(-5000, -5000));
    app = program.start();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(QRect(app->window(DesktopWidget::plan)->pos(), QSize(170, 170))));
}

TEST(WidgetsProgram, theMenuAddsAndRemovesWidgetsForTheNextStart) {
    Program program;
    auto app = program.start({DesktopWidget::memory});
    QSignalSpy quit(app.get(), &WidgetsApp::quitRequested);

    std::unique_ptr<QMenu> menu(app->menuFor(DesktopWidget::memory));
    EXPECT_FALSE(action(*menu, "add-memory")->isEnabled());
    action(*menu, "add-agents")->trigger();
    ASSERT_TRUE(app->window(DesktopWidget::agents));
    EXPECT_TRUE(app->window(DesktopWidget::agents)->isVisible());
    EXPECT_EQ(WidgetsApp::savedWidgets(program.settings), (std::vector<std::string>{"memory", "agents"}));

    menu.reset(app->menuFor(DesktopWidget::memory));
    action(*menu, "remove")->trigger();
    EXPECT_FALSE(app->window(DesktopWidget::memory));
    EXPECT_EQ(WidgetsApp::savedWidgets(program.settings), (std::vector<std::string>{"agents"}));
    EXPECT_EQ(quit.count(), 0);

    app.reset();
    app = program.start();
    EXPECT_EQ(app->widgets(), (std::vector<DesktopWidget>{DesktopWidget::agents}));

    // The last one removed, the program ends; the next start shows the overview.
    QSignalSpy quitAgain(app.get(), &WidgetsApp::quitRequested);
    menu.reset(app->menuFor(DesktopWidget::agents));
    action(*menu, "remove")->trigger();
    EXPECT_EQ(quitAgain.count(), 1);
    app.reset();
    app = program.start();
    EXPECT_EQ(app->widgets(), (std::vector<DesktopWidget>{DesktopWidget::overview}));

    menu.reset(app->menuFor(DesktopWidget::overview));
    QSignalSpy quitByMenu(app.get(), &WidgetsApp::quitRequested);
    action(*menu, "quit")->trigger();
    EXPECT_EQ(quitByMenu.count(), 1);
}

// Where the user picks a widget, each item says what that widget shows, a
// widget already on the desktop too.
TEST(WidgetsProgram, theAddWidgetMenuSaysWhatEachWidgetShows) {
    Program program;
    auto app = program.start({DesktopWidget::memory});
    std::unique_ptr<QMenu> menu(app->menuFor(DesktopWidget::memory));
    auto* add = menu->findChild<QMenu*>();
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->title(), "Add Widget");
    EXPECT_TRUE(add->toolTipsVisible());
    const std::pair<const char*, const char*> cases[] = {
        {"add-leftBehind", "Processes every AI agent left behind, and the memory they hold."},
        {"add-memory", "How much of your computer's memory is in use."},
        {"add-overview", "Left behind, agents, memory and your AI plan at a glance."},
    };
    for (const auto& [name, tip] : cases) {
        QAction* item = action(*add, name);
        ASSERT_NE(item, nullptr) << name;
        EXPECT_EQ(item->toolTip(), tip) << name;
        EXPECT_EQ(item->statusTip(), tip) << name;
    }
}

TEST(WidgetsProgram, firstPlacementKeepsEveryWidgetOnTheScreenApart) {
    Program program;
    const std::vector<DesktopWidget> all(allDesktopWidgets.begin(), allDesktopWidgets.end());
    const auto app = program.start(all);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    std::vector<QRect> placed;
    for (const auto widget : all) {
        const QRect frame(app->window(widget)->pos(), app->window(widget)->size());
        SCOPED_TRACE(info(widget).name.data());
        EXPECT_TRUE(screen.contains(frame))
            << frame.x() << "," << frame.y() << " in " << screen.width() << "x" << screen.height();
        for (const auto& other : placed)
            EXPECT_FALSE(frame.intersects(other));
        placed.push_back(frame);
    }
}
