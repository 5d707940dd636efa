// The big-file section as a user meets it, over real sparse files in a
// temporary home: each phase's page and texts, the keys (Return, Escape,
// Ctrl+Z) while another widget of the window holds the focus, a key the
// phase has no use for passed on, row clicks (tick, reveal, trash), the chips' two
// arrangements and what a screen reader hears of them, the height animation, the popover Disk tab's disk card
// only while idle, and the section shown last as the flight's host.
#include "Havlorn/Fakes/ManualTimekeeper.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/Reveal.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Kit/Theme.h"
#include "Havlorn/Model/BigFiles/BigFilesTexts.h"
#include "Havlorn/State/BigFilesState.h"
#include "Havlorn/Views/BigFiles/BigFilesDiskTab.h"
#include "Havlorn/Views/BigFiles/BigFilesModel.h"
#include "Havlorn/Views/BigFiles/BigFilesSection.h"
#include "Havlorn/Views/BigFiles/ScopeChip.h"
#include "Havlorn/Views/support/FontChecks.h"
#include "Havlorn/Views/support/TextRecorder.h"
#include "HavlornCore/support/ScopedEnvironment.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/AccessibleWalk.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

namespace havlorn {
namespace {

namespace fs = std::filesystem;
using Phase = BigFilesState::Phase;
constexpr std::int64_t MB = 1'000'000;

void settle() {
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

bool waitUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 60'000) return false;
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    settle();
    return true;
}

class RecordingReveal : public RevealPort {
  public:
    void showItems(const QStringList& paths) override { shown << paths; }
    QStringList shown;
};

class PlainCard : public TabContentView {
  public:
    using TabContentView::TabContentView;
    void update(const std::optional<std::string>&) override {}
};

// A window that records the keys its children pass on.
class Window : public QWidget {
  public:
    std::vector<int> passedOn;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() != Qt::Key_Control) passedOn.push_back(event->key()); // Ctrl+Z's own press
    }
};

class BigFilesSectionTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    std::string home = fs::canonical(dir.path()).string() + "/home";
    test::ScopedEnvironment env;
    ManualTimekeeper clock;
    // While held, a scan waits at its start (before reading any folder).
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>(0);
    std::shared_ptr<std::atomic<bool>> held = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<BigFilesState> state;
    std::unique_ptr<Window> window;
    // Holds the window's focus, as the rest of a window does: the keys reach
    // the section without a click in it.
    QPushButton* elsewhere = nullptr;
    BigFilesSection* section = nullptr;

    void SetUp() override {
        fs::create_directories(home + "/.config");
        std::ofstream(home + "/.config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
        env.set("HOME", home);
        env.set("XDG_DATA_HOME", home + "/.local/share");
        env.set("XDG_CONFIG_HOME", home + "/.config");
        env.unset("XDG_CACHE_HOME");
        state = std::make_unique<BigFilesState>(
            [gate = gate, held = held] {
                if (held->load()) gate->acquire();
                return BigFileScanner(RealHomes::live());
            },
            clock);
        Theme::instance().setAnimationsEnabled(false);
        window = std::make_unique<Window>();
        elsewhere = new QPushButton("Elsewhere", window.get());
        section = open(*window);
        elsewhere->setFocus();
        settle();
    }
    void TearDown() override {
        release();
        window.reset();
        state.reset();
        Theme::instance().setAnimationsEnabled(true);
    }

    void hold() { held->store(true); }
    void release() {
        if (held->exchange(false)) gate->release();
    }
    BigFilesSection* open(QWidget& host) {
        auto* s = new BigFilesSection(
            *state, [this] { return clock.now(); }, "en_US", home, &host);
        if (!host.layout()) new QVBoxLayout(&host);
        host.layout()->addWidget(s);
        host.resize(440, 600);
        host.show();
        host.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&host));
        settle();
        return s;
    }
    std::string file(const std::string& rest, std::int64_t size) const {
        const std::string p = home + "/" + rest;
        fs::create_directories(fs::path(p).parent_path());
        std::ofstream(p).close();
        fs::resize_file(p, std::uintmax_t(size));
        return p;
    }
    template <typename T = QWidget> T* child(const char* name) const {
        return section->findChild<T*>(QString::fromUtf8(name));
    }
    QString text(const char* name) const { return child<Label>(name)->text(); }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        ASSERT_EQ(QApplication::focusWidget(), elsewhere);
        QTest::keyClick(elsewhere, k, modifiers);
        settle();
    }
    void scanAndWait() {
        state->scan();
        ASSERT_TRUE(waitUntil([&] { return state->phase() != Phase::scanning; }));
    }
    QRect row(int n) const { return section->list()->visualRect(section->list()->model()->index(n, 0)); }
    void clickAt(QPoint at) {
        QTest::mouseClick(section->list()->viewport(), Qt::LeftButton, {}, at);
        settle();
    }
};

TEST_F(BigFilesSectionTest, TheSearchControlsFollowTheModelAndReturnSearches) {
    EXPECT_EQ(section->page()->objectName(), "bigFilesIdle");
    EXPECT_EQ(text("bigFilesLastScan"), "Last scan: never");
    auto* quick = child<QAbstractButton>("bigFilesQuickSearch");
    EXPECT_EQ(quick->text(), "Show me files over 300 MB");
    EXPECT_TRUE(child<ScopeChip>("threshold-300 MB")->isOn());

    // A size chip changes the label at once and starts nothing.
    QTest::mouseClick(child<ScopeChip>("threshold-1 GB"), Qt::LeftButton);
    EXPECT_EQ(quick->text(), "Show me files over 1 GB");
    EXPECT_TRUE(child<ScopeChip>("threshold-1 GB")->isOn());
    EXPECT_FALSE(child<ScopeChip>("threshold-300 MB")->isOn());
    EXPECT_EQ(state->phase(), Phase::idle);

    file("Downloads/disk.iso", 1'200 * MB);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return state->phase() == Phase::results; }));
    EXPECT_EQ(section->page()->objectName(), "bigFilesResults");
    EXPECT_EQ(text("bigFilesTitle"), "1 file over 1 GB");
    EXPECT_EQ(child("bigFilesIdle")->isVisible(), false) << "BIG FILES shows only while idle";

    section->state().newSearch();
    settle();
    EXPECT_EQ(text("bigFilesLastScan"), "Last scan: now");
}

TEST_F(BigFilesSectionTest, EscapeStopsASearchAndTheNoticeShowsOnlyAfterIt) {
    file("Downloads/disk.iso", 900 * MB);
    scanAndWait();
    hold();
    state->scan();
    settle();
    EXPECT_EQ(section->page()->objectName(), "bigFilesScanning");
    EXPECT_FALSE(section->notice()->isVisible());
    key(Qt::Key_Escape);
    release();
    ASSERT_TRUE(waitUntil([&] { return state->phase() != Phase::scanning; }));
    EXPECT_EQ(state->phase(), Phase::idle);
    EXPECT_EQ(section->page()->objectName(), "bigFilesIdle");
    EXPECT_TRUE(section->notice()->isVisible());
    EXPECT_EQ(section->notice()->text(), "Scan stopped");
    // The caption's size, as the section's other small print under a phase.
    EXPECT_EQ(section->notice()->font().pointSizeF(), Fonts::sans(TextStyle::caption).pointSizeF());
    EXPECT_EQ(state->files().size(), 1u) << "the earlier list is kept";
}

TEST_F(BigFilesSectionTest, TheScanningPageShowsTheLatestReport) {
    state->toggleScope(BigFileScope::devCaches);
    state->toggleScope(BigFileScope::home);
    state->toggleScope(BigFileScope::home);
    hold();
    state->scan();
    // Walking order, whatever order the folders were chosen in.
    EXPECT_EQ(text("bigFilesHeadline"), "Files over 300 MB in Downloads, Home, Dev caches");
    EXPECT_EQ(text("bigFilesFolder"), "Starting");
    EXPECT_EQ(text("bigFilesChecked"), "0 files checked");
    state->report({"~/Downloads/a-long-folder", 1234, 10, 1234, 0.5});
    QApplication::processEvents();
    EXPECT_EQ(text("bigFilesFolder"), "In ~/Downloads/a-long-folder");
    EXPECT_EQ(text("bigFilesChecked"), "1,234 files checked");
    EXPECT_EQ(text("bigFilesFound"), "1234 found so far");
    release();
    ASSERT_TRUE(waitUntil([&] { return state->phase() != Phase::scanning; }));
}

TEST_F(BigFilesSectionTest, ResultsConfirmClearedAndUndoByMouseAndKeys) {
    RecordingReveal* reveal = nullptr;
    {
        auto port = std::make_shared<RecordingReveal>();
        reveal = port.get();
        Reveal::setPort(port);
    }
    const std::string iso = file("Downloads/disk.iso", 900 * MB);
    const std::string video = file("Downloads/clip.mkv", 400 * MB);
    scanAndWait();
    ASSERT_EQ(section->list()->model()->rowCount(), 2);
    EXPECT_EQ(text("bigFilesTitle"), "2 files over 300 MB");
    auto* selectAll = child<QAbstractButton>("bigFilesSelectAll");
    auto* removeSelected = child<QAbstractButton>("bigFilesRemoveSelected");
    EXPECT_EQ(selectAll->text(), "Select all");
    EXPECT_FALSE(removeSelected->isEnabled());

    // The reveal button shows the file and leaves the tick; the row ticks it.
    clickAt(BigFileRowDelegate::revealRect(row(0)).center());
    EXPECT_EQ(reveal->shown, QStringList{QString::fromStdString(iso)});
    EXPECT_TRUE(state->selected().empty());
    QSignalSpy repainted(section->list()->model(), &QAbstractItemModel::dataChanged);
    clickAt(row(0).center());
    EXPECT_EQ(state->selected(), std::set<std::string>{iso});
    ASSERT_EQ(repainted.count(), 1) << "a tick repaints its own row only";
    EXPECT_EQ(repainted.at(0).at(0).value<QModelIndex>().row(), 0);
    EXPECT_EQ(selectAll->text(), "1 selected, 900 MB");
    EXPECT_TRUE(removeSelected->isEnabled());

    // A row's trash button asks for that one file, whatever is ticked.
    clickAt(BigFileRowDelegate::trashRect(row(1)).center());
    EXPECT_EQ(state->phase(), Phase::confirm);
    EXPECT_EQ(text("bigFilesConfirmTitle"), "Move 1 file to Trash?");
    EXPECT_TRUE(text("bigFilesConfirmBody").startsWith("This frees 400 MB."));
    key(Qt::Key_Escape);
    EXPECT_EQ(state->phase(), Phase::results);
    EXPECT_EQ(state->selected(), std::set<std::string>{iso});

    QTest::mouseClick(removeSelected, Qt::LeftButton);
    EXPECT_EQ(text("bigFilesConfirmTitle"), "Move 1 file to Trash?");
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !state->busy(); }));
    EXPECT_EQ(section->page()->objectName(), "bigFilesCleared");
    EXPECT_EQ(text("bigFilesClearedHeadline"), "900 MB cleared");
    EXPECT_EQ(text("bigFilesClearedLine"), "1 file moved to Trash");
    EXPECT_FALSE(fs::exists(iso));

    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !state->busy(); }));
    EXPECT_TRUE(fs::exists(iso));
    EXPECT_EQ(state->phase(), Phase::results);
    EXPECT_EQ(section->list()->model()->rowCount(), 2);
    Reveal::setPort(nullptr);
}

// A row's size draws every digit of one width, so sizes stand in one column.
TEST_F(BigFilesSectionTest, ARowsSizeHasDigitsOfOneWidth) {
    file("Downloads/disk.iso", 1'234 * MB);
    scanAndWait();
    test::TextRecorder device;
    QPainter painter(&device);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 440, BigFileRowDelegate::rowHeight);
    option.state = QStyle::State_Enabled;
    option.widget = section->list();
    section->list()->itemDelegate()->paint(&painter, option, section->list()->model()->index(0, 0));
    painter.end();
    const auto font = device.fontOf(QString::fromStdString(BigFilesTexts::bytes(1'234 * MB)));
    ASSERT_TRUE(font);
    EXPECT_TRUE(test::digitsOfOneWidth(*font));
}

TEST_F(BigFilesSectionTest, AKeyThePhaseDoesNotUsePassesOn) {
    // Idle has no use for Escape, results none for Return or Ctrl+Z: the popover gets them.
    key(Qt::Key_Escape);
    file("Downloads/disk.iso", 900 * MB);
    scanAndWait();
    key(Qt::Key_Return);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(window->passedOn, (std::vector<int>{Qt::Key_Escape, Qt::Key_Return, Qt::Key_Z}));
    EXPECT_EQ(state->phase(), Phase::results);
}

TEST_F(BigFilesSectionTest, ReturnOnTheSectionsFocusedButtonPressesThatButton) {
    // The keyboard reaches every control; Return there must not answer for the phase.
    const std::string iso = file("Downloads/disk.iso", 900 * MB);
    const auto returnOn = [](QWidget* w) {
        w->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), w);
        QTest::keyClick(w, Qt::Key_Return);
        settle();
    };
    auto* movies = section->scopeChips()->chip(BigFileScope::movies);
    returnOn(movies);
    EXPECT_EQ(state->phase(), Phase::idle) << "a chip's Return is no search";
    EXPECT_TRUE(state->scopes().contains(BigFileScope::movies));

    scanAndWait();
    QTest::mouseClick(child<QAbstractButton>("bigFilesRemoveAll"), Qt::LeftButton);
    settle();
    ASSERT_EQ(state->phase(), Phase::confirm);
    returnOn(child<QAbstractButton>("bigFilesCancel"));
    EXPECT_EQ(state->phase(), Phase::results) << "Return on Cancel cancels";
    EXPECT_TRUE(fs::exists(iso));
}

TEST_F(BigFilesSectionTest, TwoSectionsInOneWindowShareTheKeys) {
    // The same key in two sections is ambiguous to Qt: one of them still acts.
    open(*window);
    elsewhere->setFocus();
    hold();
    key(Qt::Key_Return);
    EXPECT_EQ(state->phase(), Phase::scanning);
    key(Qt::Key_Escape);
    release();
    ASSERT_TRUE(waitUntil([&] { return state->phase() != Phase::scanning; }));
    EXPECT_EQ(state->message(), std::optional<std::string>("Scan stopped"));
}

TEST_F(BigFilesSectionTest, ChipsStandOnOneLineOrThreeOverTwo) {
    FlowChips* chips = section->scopeChips();
    const auto top = [&](BigFileScope s) { return chips->chip(s)->geometry().top(); };
    chips->resize(chips->sizeHint().width(), chips->heightForWidth(chips->sizeHint().width()));
    EXPECT_TRUE(chips->oneLine());
    EXPECT_EQ(top(BigFileScope::movies), top(BigFileScope::downloads));

    const int narrow = chips->sizeHint().width() - 1;
    chips->resize(narrow, chips->heightForWidth(narrow));
    EXPECT_FALSE(chips->oneLine());
    EXPECT_EQ(top(BigFileScope::devCaches), top(BigFileScope::downloads));
    EXPECT_GT(top(BigFileScope::desktop), top(BigFileScope::devCaches));
    EXPECT_EQ(top(BigFileScope::movies), top(BigFileScope::desktop));
    EXPECT_GT(chips->heightForWidth(narrow), chips->heightForWidth(narrow + 1));
    EXPECT_EQ(chips->chip(BigFileScope::movies)->text(), "Videos");

    QTest::mouseClick(chips->chip(BigFileScope::desktop), Qt::LeftButton);
    EXPECT_TRUE(chips->chip(BigFileScope::desktop)->isOn());
    EXPECT_TRUE(state->scopes().contains(BigFileScope::desktop));
}

// A chip reads as a button that is selected while it is on (not a toggle:
// the only folder chip on stays on), and pressing it does what a click does.
TEST_F(BigFilesSectionTest, AScreenReaderHearsWhichChipsAreOnAndPressesThem) {
    const auto chip = [&](const char* title) { return test::nodeNamed(section, QString::fromUtf8(title)); };
    EXPECT_TRUE(chip("300 MB").state.selected);
    EXPECT_FALSE(chip("1 GB").state.selected);
    const test::ReadNode desktop = chip("Desktop");
    ASSERT_NE(desktop.node, nullptr);
    EXPECT_EQ(desktop.role, QAccessible::Button);
    EXPECT_FALSE(desktop.state.checkable);
    ASSERT_FALSE(state->scopes().contains(BigFileScope::desktop));
    EXPECT_FALSE(desktop.state.selected);
    EXPECT_EQ(chip("Downloads").state.selected, state->scopes().contains(BigFileScope::downloads));

    ASSERT_TRUE(test::act(section, "Desktop", QAccessibleActionInterface::pressAction()));
    settle();
    EXPECT_TRUE(state->scopes().contains(BigFileScope::desktop));
    EXPECT_TRUE(chip("Desktop").state.selected);
    ASSERT_TRUE(test::act(section, "1 GB", QAccessibleActionInterface::pressAction()));
    settle();
    EXPECT_TRUE(chip("1 GB").state.selected);
    EXPECT_FALSE(chip("300 MB").state.selected);
}

// The selection's label has room for all of it beside its box, however its
// width rounds (this one is 106.25 px wide in its font).
TEST_F(BigFilesSectionTest, TheSelectionLabelIsNeverCutShort) {
    file("Downloads/ubuntu.iso", 6110 * MB);
    file("Downloads/old-backup.tar.zst", 820 * MB);
    scanAndWait();
    state->toggleAll();
    settle();
    auto* selectAll = child<QAbstractButton>("bigFilesSelectAll");
    ASSERT_EQ(selectAll->text(), "2 selected, 6.93 GB");
    EXPECT_GE(selectAll->width() - 20, QFontMetricsF(Fonts::sans(12)).horizontalAdvance(selectAll->text()));
}

TEST_F(BigFilesSectionTest, APhaseChangeAnimatesTheHeightOverThePageAtItsFinalSize) {
    // The hosts give the section its own height, as the popover and the Storage tab do.
    static_cast<QVBoxLayout*>(window->layout())->addStretch(1);
    for (const char* name : {"a.iso", "b.iso", "c.iso", "d.iso"})
        file(std::string("Downloads/") + name, 400 * MB);
    scanAndWait();
    state->confirm(state->files());
    settle();
    EXPECT_FALSE(section->animating()) << "animations are off";
    Theme::instance().setAnimationsEnabled(true);
    const int start = section->height();
    state->cancelConfirm();
    ASSERT_TRUE(section->animating());
    // Mid-way the page already has its final places: the bottom bar lies
    // below the rows, cut off by the section's moving edge, never over them.
    ASSERT_TRUE(waitUntil([&] { return section->height() != start || !section->animating(); }));
    ASSERT_TRUE(section->animating());
    const QRect page = section->page()->geometry();
    const QRect bar = child("bigFilesSelectAll")->geometry();
    ASSERT_TRUE(waitUntil([&] { return !section->animating(); }));
    EXPECT_EQ(section->maximumHeight(), QWIDGETSIZE_MAX) << "the height is free again";
    EXPECT_EQ(page, section->page()->geometry());
    EXPECT_EQ(bar, child("bigFilesSelectAll")->geometry());
}

// The cleared summary's check mark grows out of nothing while it fades in;
// with animations off it stands at once.
TEST_F(BigFilesSectionTest, TheClearedMarkGrowsInWhileItFadesIn) {
    file("Downloads/a.iso", 400 * MB);
    file("Downloads/b.iso", 400 * MB);
    scanAndWait();
    auto* mark = dynamic_cast<SymbolView*>(child("bigFilesClearedMark"));
    ASSERT_NE(mark, nullptr);
    // As the summary first shows: this slot runs after the section's own.
    std::optional<std::pair<qreal, qreal>> atFirst;
    QObject::connect(state.get(), &BigFilesState::phaseChanged, section, [&] {
        if (state->phase() == Phase::cleared) atFirst = {mark->scale(), mark->opacity()};
    });
    const auto clearOne = [&] {
        atFirst.reset();
        state->confirm({state->files().front()});
        state->trash();
        ASSERT_TRUE(waitUntil([&] { return !state->busy() && state->phase() == Phase::cleared; }));
    };

    clearOne();
    ASSERT_TRUE(atFirst);
    EXPECT_EQ(*atFirst, (std::pair<qreal, qreal>{1.0, 1.0})) << "animations are off";
    state->done();
    settle();

    Theme::instance().setAnimationsEnabled(true);
    clearOne();
    ASSERT_TRUE(atFirst);
    EXPECT_EQ(*atFirst, (std::pair<qreal, qreal>{0.0, 0.0}));
    ASSERT_TRUE(waitUntil([&] { return mark->scale() == 1.0; }));
    EXPECT_EQ(mark->opacity(), 1.0);
}

// When the summary goes (Done, or an Undo that ends), its check mark stays
// where it stood and shrinks away while it fades out; with animations off
// it goes at once.
TEST_F(BigFilesSectionTest, TheClearedMarkShrinksAwayWhileItFadesOut) {
    for (int i = 0; i < 3; ++i)
        file("Downloads/f" + std::to_string(i) + ".iso", (400 + i) * MB);
    scanAndWait();
    auto* mark = dynamic_cast<SymbolView*>(child("bigFilesClearedMark"));
    ASSERT_NE(mark, nullptr);
    const auto leavingMark = [&] { return dynamic_cast<SymbolView*>(child("bigFilesLeavingMark")); };
    const auto clearOne = [&] {
        state->confirm({state->files().front()});
        state->trash();
        ASSERT_TRUE(waitUntil([&] { return !state->busy() && state->phase() == Phase::cleared; }));
        ASSERT_TRUE(waitUntil([&] { return mark->scale() == 1.0; }));
    };

    clearOne();
    state->done();
    settle();
    EXPECT_EQ(leavingMark(), nullptr) << "animations are off";

    Theme::instance().setAnimationsEnabled(true);
    const struct {
        const char* how;
        std::function<void()> leave;
    } ways[] = {{"Done", [&] { state->done(); }},
                {"Undo", [&] {
                     state->undo();
                     ASSERT_TRUE(waitUntil([&] { return state->phase() != Phase::cleared; }));
                 }}};
    // As the summary goes: this slot runs after the section's own.
    struct Left {
        QPointer<SymbolView> mark;
        QRect at;
        bool summaryShown = true;
    };
    std::optional<Left> left;
    QObject::connect(state.get(), &BigFilesState::phaseChanged, section, [&] {
        if (state->phase() == Phase::cleared) return;
        SymbolView* leaving = leavingMark();
        left = Left{leaving, leaving ? leaving->geometry() : QRect(), mark->isVisibleTo(section)};
    });
    for (const auto& way : ways) {
        clearOne();
        const QRect stood(mark->mapTo(section, QPoint(0, 0)), mark->size());
        left.reset();
        way.leave();
        ASSERT_TRUE(left) << way.how;
        ASSERT_TRUE(left->mark) << way.how;
        EXPECT_EQ(left->at, stood) << way.how;
        EXPECT_EQ(left->mark->symbol(), mark->symbol()) << way.how;
        EXPECT_FALSE(left->summaryShown) << way.how << ": the summary itself goes at once";
        // It shrinks while it fades, and goes once it is gone.
        ASSERT_TRUE(waitUntil([&] { return !leavingMark() || leavingMark()->scale() < 0.9; })) << way.how;
        if (SymbolView* mid = leavingMark()) {
            EXPECT_GT(mid->scale(), 0.0) << way.how;
            EXPECT_EQ(mid->opacity(), mid->scale()) << way.how;
        }
        EXPECT_TRUE(waitUntil([&] { return !leavingMark(); })) << way.how;
    }
}

TEST_F(BigFilesSectionTest, TheDiskCardShowsOnlyWhileIdleAndTheLastShownSectionHosts) {
    Window popover;
    auto* diskCard = new PlainCard(&popover);
    auto* tab = new BigFilesDiskTab(diskCard,
                                    new BigFilesSection(
                                        *state, [this] { return clock.now(); }, "en_US", home),
                                    &popover);
    (new QVBoxLayout(&popover))->addWidget(tab);
    popover.show();
    settle();
    EXPECT_TRUE(diskCard->isVisible());
    EXPECT_EQ(BigFilesSection::host(*state), tab->section()) << "shown last";
    state->confirm({BigFile{home + "/x", 1, std::nullopt}});
    settle();
    EXPECT_FALSE(diskCard->isVisible());
    EXPECT_TRUE(tab->section()->isVisible());
    state->cancelConfirm();
    state->newSearch();
    settle();
    EXPECT_TRUE(diskCard->isVisible());

    window->hide();
    window->show();
    settle();
    EXPECT_EQ(BigFilesSection::host(*state), section);
}

} // namespace
} // namespace havlorn
