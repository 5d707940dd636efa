// The storage panes on the offscreen platform over an AppState on fakes: the
// overview's path bar, clicks and keys, the header's figure, the banners,
// the selection bar, the message, empty and scanning states, each also as a
// screen reader reads it; and one walk
// from a scan of a real home through the treemap and the cleanup sheet to
// the Trash and back.
#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Kit/Theme.h"
#include "Havlorn/State/support/StorageHome.h"
#include "Havlorn/Views/Storage/DiskConfirmSheet.h"
#include "Havlorn/Views/Storage/DiskRow.h"
#include "Havlorn/Views/Storage/OverviewView.h"
#include "Havlorn/Views/Storage/SelectionBar.h"
#include "Havlorn/Views/Storage/StorageBanners.h"
#include "Havlorn/Views/Storage/StorageSidebar.h"
#include "Havlorn/Views/Storage/StorageStates.h"
#include "Havlorn/Views/Storage/SummaryHeader.h"
#include "Havlorn/Views/Storage/TreemapView.h"
#include "Havlorn/Views/support/FontChecks.h"
#include "Havlorn/Views/support/PopoverHarness.h"
#include "HavlornCore/disk/DiskSize.h"
#include "HavlornCore/support/ChildProcess.h"
#include "common/AccessibleWalk.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>

using namespace havlorn;
using namespace havlorn::test;

namespace {

// Builds an item whose id is its rule and path joined by a colon, such as
// "pip-cache:/home/dev/.cache/pip". Ticks use that id, and tiles use it with "item:" in front.
DiskItem item(const std::string& home, std::string rule, const std::string& relative, DiskCategory category,
              DiskSafety safety, std::uint64_t bytes) {
    DiskItem i;
    i.ruleID = std::move(rule);
    i.path = home + "/" + relative;
    i.id = i.ruleID + ":" + i.path;
    i.label = relative;
    i.category = category;
    i.safety = safety;
    // All three figures are equal, so it makes no difference to a sum which of them a view adds
    // up.
    i.bytes = i.uniqueBytes = i.attributedBytes = bytes;
    return i;
}

// Two build folders (one with a sub-folder) and a cache, with a place left out.
DiskScanResult sample() {
    // The sums the tests expect come from here: build output is 3 + 2 = 5 GB, items with
    // DiskSafety::safe are 3 + 1 = 4 GB, and the one to review is 2 GB. Change a size and those
    // texts change with it.
    DiskScanResult r;
    r.scanID = "s";
    r.home = "/home/dev";
    r.complete = true;
    r.items = {
        item(r.home, "node-modules-stale", "web/node_modules", DiskCategory::buildOutput, DiskSafety::safe,
             3'000'000'000),
        item(r.home, "cargo-target", "engine/target", DiskCategory::buildOutput, DiskSafety::review,
             2'000'000'000),
        item(r.home, "pip-cache", ".cache/pip", DiskCategory::safeToClear, DiskSafety::safe, 1'000'000'000)};
    // The sub-folders add up to the item's 3 GB. They make this item one that can be opened, while
    // the other two have none.
    r.items[0].children = {{"left-pad", 2'000'000'000}, {"react", 1'000'000'000}};
    r.notScanned = {{"/home/dev/Private", NotScanned::Reason::needsConsent}};
    return r;
}

// Returns a pointer into the view's own tiles, or null if no tile has that id. Walking to another
// level lays out new tiles, so look the tile up again after each move.
const TreemapTile* tileNamed(const TreemapView& view, const std::string& id) {
    for (const TreemapTile& t : view.tiles())
        if (t.node->id == id) return &t;
    return nullptr;
}

// The tile's middle as whole pixels of the treemap, with the fraction cut off: x 10 and width 25
// give 22.5, so 22.
QPoint centre(const TreemapTile& tile) {
    return QPoint(static_cast<int>(tile.rect.x + tile.rect.width / 2),
                  static_cast<int>(tile.rect.y + tile.rect.height / 2));
}

// Sends a key straight to the pane and says whether it took it.
bool keyTaken(QWidget& pane, Qt::Key key) {
    // A key event starts out accepted, and a widget that doesn't handle the key ignores it, so
    // isAccepted() afterwards tells whether it was taken. sendEvent() returns once the event is
    // handled, which lets it live on the stack.
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&pane, &event);
    settleViews();
    return event.isAccepted();
}

std::vector<QString> crumbTexts(const OverviewView& view) {
    std::vector<QString> out;
    for (const QPushButton* c : view.crumbs())
        out.push_back(c->text());
    return out;
}

} // namespace

TEST(StoragePanesGui, TheOverviewWalksInByDoubleClickAndOutByBackCrumbsEscapeAndBackspace) {
    StateHarness h;
    AppState& state = h.start();
    DiskState& disk = state.disk();
    // Puts a finished result in place without a scan, so the tree is there before the view is
    // made.
    disk.show(sample());
    // Counts the calls of the callback that Escape makes at the top level; declared before the
    // view, which holds a reference to it.
    int closed = 0;
    OverviewView view(state, [&] { ++closed; });
    view.resize(900, 700);
    view.show();
    settleViews();
    EXPECT_EQ(QApplication::focusWidget(), &view) << "takes the keys when shown";

    // At the top: one bold crumb, Back off, Escape closes, Backspace is passed on.
    EXPECT_EQ(crumbTexts(view), std::vector<QString>{"Everything"});
    EXPECT_EQ(view.crumbs()[0]->font().weight(), QFont::DemiBold);
    EXPECT_FALSE(view.backButton()->isEnabled());
    EXPECT_EQ(view.sizeText(), Kit::qs(DiskSize::text(disk.tree()->bytes)));
    // An ignored Backspace stays available to whatever holds the overview, unlike Escape, which is
    // taken even at the top.
    EXPECT_FALSE(keyTaken(view, Qt::Key_Backspace));
    EXPECT_TRUE(keyTaken(view, Qt::Key_Escape));
    EXPECT_EQ(closed, 1);

    // A single click on a category tile selects nothing.
    const TreemapTile* build = tileNamed(*view.treemap(), "category:buildOutput");
    ASSERT_NE(build, nullptr);
    // Emits the signal itself, which tests the overview's answer to a selection without the mouse
    // handling of the treemap.
    Q_EMIT view.treemap()->selected(*build->node);
    EXPECT_EQ(disk.focusedID(), std::nullopt);

    // A double click on the category opens it, without focusing anything.
    QTest::mouseDClick(view.treemap(), Qt::LeftButton, {}, centre(*build));
    settleViews();
    // The path lists the ids of the opened nodes below the root, so an empty path is the top
    // level.
    EXPECT_EQ(disk.drillPath(), std::vector<std::string>{"category:buildOutput"});
    EXPECT_EQ(disk.focusedID(), std::nullopt);
    EXPECT_EQ(crumbTexts(view), (std::vector<QString>{"Everything", "Build output"}));
    EXPECT_EQ(view.crumbs()[0]->font().weight(), QFont::Normal);
    // A screen reader reads the crumbs and passes over the chevron between them.
    EXPECT_FALSE(readsAny(&view, [](const QWidget* w) {
        const auto* symbol = dynamic_cast<const SymbolView*>(w);
        return symbol && symbol->symbol() == "chevron.right";
    }));
    EXPECT_TRUE(namesRead(&view).contains("Build output"));
    EXPECT_TRUE(view.backButton()->isEnabled());
    // Both build folders, 3 GB + 2 GB.
    EXPECT_EQ(view.sizeText(), "5 GB") << "the opened level's size";

    // The item with sub-folders: focused and opened; a single click on a sub-folder changes nothing.
    const std::string web = sample().items[0].id;
    // Looked up after the walk in, since this tile isn't part of the top level's layout.
    const TreemapTile* webTile = tileNamed(*view.treemap(), "item:" + web);
    ASSERT_NE(webTile, nullptr);
    QTest::mouseDClick(view.treemap(), Qt::LeftButton, {}, centre(*webTile));
    settleViews();
    // An item is focused as it opens, where the category above left the focus empty.
    EXPECT_EQ(disk.focusedID(), web);
    ASSERT_EQ(disk.drillPath().size(), 2u);
    ASSERT_FALSE(view.treemap()->tiles().empty());
    // One of the item's sub-folders; they are no items of the result, so the focus has to stay on
    // the item that holds them.
    Q_EMIT view.treemap()->selected(*view.treemap()->tiles()[0].node);
    EXPECT_EQ(disk.focusedID(), web);

    // Out again: Backspace, Back, then in once more and out by the root crumb.
    EXPECT_TRUE(keyTaken(view, Qt::Key_Backspace));
    // Each way out goes up one level: from two ids to one here, and to none with Back.
    EXPECT_EQ(disk.drillPath().size(), 1u);
    view.backButton()->click();
    settleViews();
    EXPECT_TRUE(disk.drillPath().empty());
    // Opened through the state rather than by a click, as just the way out matters from here on.
    disk.open(*disk.tree()->node({"category:buildOutput"}));
    EXPECT_TRUE(keyTaken(view, Qt::Key_Escape));
    EXPECT_TRUE(disk.drillPath().empty());
    EXPECT_EQ(closed, 1) << "Escape below the top only goes up";
    disk.open(*disk.tree()->node({"category:buildOutput"}));
    // The first crumb is the root, so it leads to the top in one step from any depth.
    view.crumbs()[0]->click();
    settleViews();
    EXPECT_TRUE(disk.drillPath().empty());

    // A stale path shows the root and only the crumbs that still resolve.
    disk.setDrillPath({"category:buildOutput", "gone"});
    // The state takes the path as it is. The first id resolves to the category and "gone" to
    // nothing, so the crumbs end after "Build output".
    settleViews();
    EXPECT_EQ(crumbTexts(view), (std::vector<QString>{"Everything", "Build output"}));
}

TEST(StoragePanesGui, WithoutATreeTheOverviewHasNoCrumbsSizeOrTreemap) {
    StateHarness h;
    AppState& state = h.start();
    // No result has been shown, so there is no tree, and the callback is left empty because no key
    // is sent.
    OverviewView view(state, {});
    view.resize(900, 700);
    view.show();
    settleViews();
    EXPECT_TRUE(view.crumbs().empty());
    EXPECT_EQ(view.sizeText(), QString());
    // The view itself is on screen, so a child that isn't visible has been hidden on purpose.
    EXPECT_FALSE(view.treemap()->isVisible());
    EXPECT_FALSE(view.header()->isVisible());
}

TEST(StoragePanesGui, TheHeaderCountsUpToALargerTotalAndJumpsWithAnimationsOff) {
    // The header takes its values through set() alone, so it needs no app state here.
    SummaryHeader header;
    DiskScanResult r = sample();
    // Zero bytes in the Trash, no growth and no volume: each of these hides its own part of the
    // header.
    r.trashBytes = 0;
    header.set(r, std::nullopt, std::nullopt);
    // Counts the items with DiskSafety::safe, 3 GB + 1 GB; the 2 GB to review are left out.
    EXPECT_EQ(header.figureText(), "4 GB");
    EXPECT_FALSE(header.counting()) << "the first total shows at once";
    EXPECT_TRUE(header.growthPill()->isHidden());
    EXPECT_TRUE(header.trashPill()->isHidden());
    EXPECT_TRUE(header.capacityLine()->isHidden());

    // Raises the total to 3 + 5 = 8 GB. The other two size fields stay at 1 GB, so the figure must
    // come from uniqueBytes.
    r.items[2].uniqueBytes = 5'000'000'000;
    r.trashBytes = 3'000'000;
    r.freeBytes = 100'000'000'000;
    // The theme is one object shared by the whole process, so the setting is kept here and put
    // back at the end for the tests that follow.
    const bool animations = Theme::instance().animationsEnabled();
    Theme::instance().setAnimationsEnabled(true);
    // A negative change turns the pill to "Shrank" with the amount written without its sign.
    const DiskHistory::Growth shrank{Timestamp::now(), -2'000'000, {}};
    // The fields are total, free and used. Used and free make 480 GB of 500 GB here, so the line
    // has to show the used figure it is given and not work it out from the other two.
    header.set(r, shrank, HostVitals::Disk{500'000'000'000, 100'000'000'000, 380'000'000'000});
    EXPECT_TRUE(header.counting());
    // The volume's next reading changes the line and lets the count run on.
    header.set(r, shrank, HostVitals::Disk{500'000'000'000, 90'000'000'000, 390'000'000'000});
    // The total is the same as in the call before, so this one must neither restart the count nor
    // end it.
    EXPECT_TRUE(header.counting());
    EXPECT_EQ(header.capacityLine()->text(), "390 GB used of 500 GB, 90 GB free");
    // Twenty times the count's own length leaves room for a slow machine and still ends if the
    // count never does.
    ASSERT_TRUE(waitUntil([&] { return !header.counting(); }, 20 * SummaryHeader::countMilliseconds));
    EXPECT_EQ(header.figureText(), "8 GB");
    EXPECT_FALSE(header.growthPill()->isHidden());
    EXPECT_EQ(header.growthPill()->symbol(), "arrow.down.right");
    EXPECT_TRUE(header.growthPill()->text().startsWith("Shrank 2 MB since "));
    EXPECT_EQ(header.trashPill()->text(), "Trash 3 MB");

    Theme::instance().setAnimationsEnabled(false);
    r.items[2].uniqueBytes = 9'000'000'000;
    header.set(r, std::nullopt, std::nullopt);
    EXPECT_FALSE(header.counting());
    // 3 GB + 9 GB, shown at once although the total grew again.
    EXPECT_EQ(header.figureText(), "12 GB");
    Theme::instance().setAnimationsEnabled(animations);
}

// Sizes that change as scans and ticks come and go keep their width: the
// header's figure, pills, sentence and capacity line, the sidebar's figures,
// the banners' texts, the selection bar's sum and the scanning state's line.
TEST(StoragePanesGui, TheirSizesHaveDigitsOfOneWidth) {
    StateHarness h;
    AppState& state = h.start();
    SummaryHeader header;
    StorageBanners banners(state.disk());
    SelectionBar bar(state);
    ScanningState scanning(state);
    // A label that isn't found gives a font with the family "missing". The loop checks for that
    // first, because the font the system puts in its place might well have digits of one width and
    // pass.
    const auto font = [](QWidget& in, const char* name) {
        auto* label = in.findChild<QLabel*>(name);
        return label ? label->font() : QFont(QStringLiteral("missing"));
    };
    // The fonts are read from the widgets as built, with no result shown, and from the static
    // functions that the sidebar and the row delegate offer.
    const struct {
        const char* what;
        QFont font;
    } shown[] = {{"figure", header.figure()->font()},
                 {"growth pill", header.growthPill()->font()},
                 {"trash pill", header.trashPill()->font()},
                 {"sentence", header.sentence()->font()},
                 {"capacity line", header.capacityLine()->font()},
                 {"sidebar figure", StorageSidebar::badgeFont()},
                 {"banner", font(banners, "bannerText")},
                 {"selection", font(bar, "selectionSummary")},
                 {"scanning", font(scanning, "scanningLine")},
                 {"item size", DiskRowDelegate::sizesFont()},
                 {"group figures", DiskRowDelegate::figuresFont()},
                 {"growth", DiskRowDelegate::growthFont()}};
    for (const auto& s : shown) {
        EXPECT_NE(s.font.family(), "missing") << s.what;
        EXPECT_TRUE(digitsOfOneWidth(s.font)) << s.what;
    }
}

// The headline row is one element of figure, caption and pills; the
// sentence and the capacity line are their own; every size is spoken.
TEST(StoragePanesGui, TheHeaderReadsItsHeadlineAsOneElementWithItsSizesSpoken) {
    SummaryHeader header;
    DiskScanResult r = sample();
    r.trashBytes = 3'000'000;
    r.freeBytes = 100'000'000'000;
    // A positive change this time, read as "Grew".
    header.set(r, DiskHistory::Growth{Timestamp::now(), 2'000'000, {}},
               HostVitals::Disk{500'000'000'000, 100'000'000'000, 380'000'000'000});
    header.show();
    settleViews();
    const QStringList names = namesRead(&header);
    // Fatal, because the lines below index the list up to 3.
    ASSERT_EQ(names.size(), 4) << names.join(" | ").toStdString();
    // Start and end are checked apart, as the date between them depends on the day of the run.
    EXPECT_TRUE(names[0].startsWith("4 gigabytes, reclaimable, Grew 2 megabytes since "))
        << names[0].toStdString();
    EXPECT_TRUE(names[0].endsWith(", Trash 3 megabytes")) << names[0].toStdString();
    // Worked out from the sample: 3 + 1 GB, 2 GB, and the one place in notScanned.
    EXPECT_EQ(names[1], "Safe to clear 4 gigabytes, Review first 2 gigabytes, 1 folder not scanned");
    EXPECT_EQ(names[2], "Disk usage");
    EXPECT_EQ(names[3], "380 gigabytes used of 500 gigabytes, 100 gigabytes free");
    const ReadNode headline = nodeNamed(&header, names[0]);
    EXPECT_EQ(headline.role, QAccessible::StaticText);
    EXPECT_EQ(headline.children, 0);

    // A result without items has nothing to count, so the headline changes its wording instead of
    // reading a zero.
    DiskScanResult empty;
    empty.home = "/home/dev";
    header.set(empty, std::nullopt, std::nullopt);
    settleViews();
    // value() gives an empty string for a missing index, so a header that reads nothing fails here
    // without stopping the program.
    EXPECT_EQ(namesRead(&header).value(0), "Nothing, safe to clear yet");
}

TEST(StoragePanesGui, BannersShowTheirConditionsInOrderReadOnceEachAndTakeNoRoomWithoutAny) {
    StateHarness h;
    AppState& state = h.start();
    DiskState& disk = state.disk();
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    auto* banners = new StorageBanners(disk, &host);
    column->addWidget(banners);
    host.show();
    disk.show(sample());
    settleViews();
    // The sample does hold a place not scanned for want of consent; that reason alone brings up no
    // banner.
    EXPECT_FALSE(banners->isVisible());
    EXPECT_TRUE(banners->texts().isEmpty());

    DiskScanResult partial = sample();
    // Each change sets off one banner: the incomplete scan the partial text, the place without
    // access the unreadable one. The warning and the scanning flag below bring the other two.
    partial.complete = false;
    partial.notScanned.push_back({"/home/dev/locked", NotScanned::Reason::noAccess});
    disk.show(partial);
    disk.setHistoryWarning(std::string(DiskState::historyWarningPrefix) + "Is a directory");
    disk.setScanning(true);
    settleViews();
    EXPECT_TRUE(banners->isVisible());
    // The order is fixed and has nothing to do with the order in which the conditions were set:
    // scanning was switched on last and comes first.
    EXPECT_EQ(banners->texts(), (QStringList{"Scanning\u2026", StorageBannerFlags::partialText,
                                             StorageBannerFlags::unreadableText,
                                             "Couldn't save this scan to the history: Is a directory"}));
    // The margin belongs to the layout of the banners, so it goes away with them when none is
    // shown.
    EXPECT_EQ(banners->layout()->contentsMargins().top(), 8);
    // The fields are the place, the bytes and the number of items so far; zero bytes are written
    // as "0 KB".
    disk.setProgress(DiskScanProgress{"~/.cache", 0, 0});
    settleViews();
    EXPECT_EQ(banners->texts()[0], "Scanning ~/.cache\u2026 0 KB so far");
    EXPECT_TRUE(banners->stopButton()->isVisible());

    // A screen reader reads each banner as one element, the size in words;
    // pressing the scanning one is Stop.
    disk.setProgress(DiskScanProgress{"~/.cache", 1'200'000'000, 3});
    settleViews();
    const QString scanning = "Scanning ~/.cache\u2026 1.2 gigabytes so far, Stop";
    EXPECT_EQ(namesRead(banners),
              (QStringList{scanning, StorageBannerFlags::partialText, StorageBannerFlags::unreadableText,
                           "Couldn't save this scan to the history: Is a directory"}));
    // Nodes without a name are passed over, since nothing is read out for them.
    for (const ReadNode& n : readAloud(banners)) {
        if (!n.name.isEmpty()) {
            EXPECT_EQ(n.children, 0) << n.name.toStdString();
        }
    }
    EXPECT_EQ(nodeNamed(banners, scanning).role, QAccessible::Button);
    // Watches the real Stop button, which the banner's single element must reach even though it
    // isn't read as a child.
    QSignalSpy pressed(banners->stopButton(), &QAbstractButton::clicked);
    EXPECT_TRUE(act(banners, scanning, QAccessibleActionInterface::pressAction()));
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_FALSE(act(banners, StorageBannerFlags::partialText, QAccessibleActionInterface::pressAction()))
        << "a notice has nothing to press";
    // Takes back every condition set above, the last two by showing the complete sample again.
    disk.setScanning(false);
    disk.setHistoryWarning(std::nullopt);
    disk.show(sample());
    settleViews();
    EXPECT_FALSE(banners->isVisible());
}

TEST(StoragePanesGui, TheSelectionBarSumsTheTicksClearsThemAndWaitsOutAPlan) {
    StateHarness h;
    AppState& state = h.start();
    DiskState& disk = state.disk();
    disk.show(sample());
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    auto* bar = new SelectionBar(state, &host);
    column->addWidget(bar);
    host.show();
    settleViews();
    EXPECT_FALSE(bar->isVisible()) << "nothing ticked";

    // A tick of an id the result doesn't hold counts, but adds no bytes.
    disk.setTicked({sample().items[0].id, sample().items[2].id, "gone:/x"});
    settleViews();
    EXPECT_TRUE(bar->isVisible());
    // 3 GB + 1 GB for the two known ids; the unknown one makes it three items.
    EXPECT_EQ(bar->summary(), "About 4 GB selected, 3 items");
    EXPECT_EQ(bar->copyButton()->toolTip(), StoragePaneText::copyScriptHelp);
    // A screen reader hears the sum in words, then each button, and no symbol.
    EXPECT_EQ(namesRead(bar), (QStringList{"About 4 gigabytes selected, 3 items", "Clear", "Copy Script"}));

    // While a plan is being made the script can't be copied, but the ticks can still be cleared.
    disk.setPlanning(true);
    settleViews();
    EXPECT_FALSE(bar->copyButton()->isEnabled());
    EXPECT_TRUE(bar->spinning());
    EXPECT_TRUE(bar->clearButton()->isEnabled());
    disk.setPlanning(false);
    settleViews();
    EXPECT_TRUE(bar->copyButton()->isEnabled());
    EXPECT_FALSE(bar->spinning());

    // A button pressed by a screen reader clicks a moment later, as it shows the press.
    ASSERT_TRUE(act(bar, "Clear", QAccessibleActionInterface::pressAction()));
    EXPECT_TRUE(waitUntil([&] { return disk.ticked().empty(); }));
    settleViews();
    EXPECT_FALSE(bar->isVisible());
}

TEST(StoragePanesGui, MessagesEmptyAndScanningStates) {
    StorageMessage withSymbol("externaldrive.badge.exclamationmark", "Title", "Text");
    EXPECT_NE(dynamic_cast<SymbolView*>(withSymbol.picture()), nullptr);
    // Without a symbol name the message draws its illustration. Sixty words are far more than one
    // line of the allowed width holds.
    StorageMessage withPicture(std::nullopt, "Title", QString("word ").repeated(60));
    EXPECT_NE(dynamic_cast<StorageIllustration*>(withPicture.picture()), nullptr);
    EXPECT_EQ(withPicture.actions()->contentsMargins().top(), 4);
    // A long text wraps within its width and shows every line.
    withPicture.resize(900, 600);
    withPicture.show();
    settleViews();
    // The message is 900 wide, so without the limit the text would spread further; two line
    // heights then show that it wrapped and wasn't cut off.
    EXPECT_LE(withPicture.textLabel()->width(), StorageMessage::textWidth);
    EXPECT_GE(withPicture.textLabel()->height(), 2 * withPicture.textLabel()->fontMetrics().lineSpacing())
        << withPicture.textLabel()->width() << "x" << withPicture.textLabel()->height();

    StateHarness h;
    AppState& state = h.start();
    EmptyStorageState empty(state);
    empty.resize(1000, 640);
    empty.show();
    settleViews();
    EXPECT_EQ(empty.titleLabel()->text(), StoragePaneText::emptyTitle);
    EXPECT_TRUE(empty.textLabel()->text().endsWith("nothing leaves this computer."));
    EXPECT_GE(empty.textLabel()->height(), 2 * empty.textLabel()->fontMetrics().lineSpacing())
        << "every line shows: " << empty.textLabel()->width() << "x" << empty.textLabel()->height();
    empty.scanButton()->click();
    // A scan asks the sampler for a fresh snapshot when it starts, so the number of those calls
    // stands for the number of scans.
    EXPECT_EQ(h.fakes.sampler->count("freshSnapshot"), 1) << "Scan starts a scan";
    // The first scan is stopped and waited out, so that Ctrl+R starts from rest and its scan can
    // be told apart from this one.
    state.disk().stop();
    ASSERT_TRUE(waitUntil([&] { return !state.disk().scanning(); }));
    QTest::keyClick(&empty, Qt::Key_R, Qt::ControlModifier);
    settleViews();
    // The count runs on from the click: one scan from the button and one from the key.
    EXPECT_EQ(h.fakes.sampler->count("freshSnapshot"), 2) << "and so does Ctrl+R";
    state.disk().stop();
    ASSERT_TRUE(waitUntil([&] { return !state.disk().scanning(); }));

    ScanningState scanning(state);
    EXPECT_EQ(scanning.title(), "Scanning\u2026");
    // The texts for a scan that has not reported any progress yet.
    EXPECT_EQ(scanning.line(), "Measuring sizes, never reading contents");
    // One item, so the line also has to use the singular.
    state.disk().setProgress(DiskScanProgress{"~/code", 1'200'000'000, 1});
    EXPECT_EQ(scanning.title(), "Scanning ~/code\u2026");
    EXPECT_EQ(scanning.line(), "1.2 GB found so far, 1 item");
    // Read as one element, the size in words; pressing it is Stop.
    scanning.show();
    settleViews();
    // The title, the line and the button's text, joined by commas, with "GB" spoken in full.
    const QString read = "Scanning ~/code\u2026, 1.2 gigabytes found so far, 1 item, Stop";
    EXPECT_EQ(namesRead(&scanning), QStringList{read});
    EXPECT_EQ(nodeNamed(&scanning, read).children, 0);
    QSignalSpy pressed(scanning.stopButton(), &QAbstractButton::clicked);
    EXPECT_TRUE(act(&scanning, read, QAccessibleActionInterface::pressAction()));
    EXPECT_EQ(pressed.count(), 1);

    // A message's picture says nothing: the title, the text and the button are read.
    EXPECT_EQ(namesRead(&empty),
              (QStringList{StoragePaneText::emptyTitle, StoragePaneText::emptyText, "Scan"}));
    EXPECT_FALSE(isRead(&empty, empty.picture()));
    withSymbol.show();
    settleViews();
    EXPECT_FALSE(isRead(&withSymbol, withSymbol.picture()));
    EXPECT_EQ(namesRead(&withSymbol), (QStringList{"Title", "Text"}));
}

namespace {

// Runs trash-list against the test's home and returns all it printed. The home and the data
// directory are passed on explicitly, to match what the app sees. A bad exit is an EXPECT, as a
// function that returns a value can't use the fatal form.
std::string trashList(const std::string& home, const std::filesystem::path& log) {
    ChildProcess child({"/usr/bin/trash-list"}, log.string(),
                       {{"HOME", home}, {"XDG_DATA_HOME", home + "/.local/share"}});
    EXPECT_EQ(child.wait(60), 0);
    std::ifstream in(log);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first item of the rule, or null. The pointer reaches into the result and holds only as long
// as that result does.
const DiskItem* itemOfRule(const DiskScanResult& result, const std::string& rule) {
    for (const DiskItem& i : result.items)
        if (i.ruleID == rule) return &i;
    return nullptr;
}

} // namespace

TEST(StoragePanesGui, AScanOfARealHomeIsWalkedTickedCopiedCleanedUpAndPutBack) {
    namespace fs = std::filesystem;
    StateHarness h{Timestamp::now()};
    ScopedEnvironment environment;
    // Free of symbolic links, because the scanned paths are compared with this one as strings.
    const std::string home = fs::canonical(h.dir.path()).string();
    environment.set("HOME", home);
    // Clears what the machine's own environment says about these places before the test sets its
    // values, so the scan stays in the temporary home.
    for (auto name : DiskPaths::environmentNames)
        environment.unset(std::string(name));
    environment.set("XDG_DATA_HOME", home + "/.local/share");
    environment.set("HAVLORN_LEFTOVERS",
                    (fs::read_symlink("/proc/self/exe").parent_path() / "leftovers.json").string());
    const fs::path pip = fs::path(home) / ".cache" / "pip";
    const fs::path project = fs::path(home) / "code" / "web";
    const fs::path nodeModules = project / "node_modules";
    // pip of every version purges its "http" folder.
    writeBytes(pip / "http" / "a" / "blob", 1'300'000);
    writeBytes(project / "package.json", 40);
    writeBytes(project / "index.js", 40);
    writeBytes(nodeModules / "left-pad" / "index.js", 1'200'000);
    // Comes after the last write into the project, which would otherwise renew the times. The pip
    // cache is left as new as it is.
    ageTree(project, 400);

    AppState& state = h.start();
    DiskState& disk = state.disk();
    ASSERT_TRUE(waitUntil([&] { return disk.cacheLoaded(); }));
    // Set before the scan, which takes its process snapshot from this fake.
    h.fakes.sampler->snapshot = ownProcessSnapshot();

    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* banners = new StorageBanners(disk, &window);
    auto* overview = new OverviewView(state, {}, &window);
    // The three panes share nothing but the state: what one of them changes, such as the ticks,
    // reaches the others through it.
    auto* bar = new SelectionBar(state, &window);
    column->addWidget(banners);
    column->addWidget(overview, 1);
    column->addWidget(bar);
    window.resize(1000, 800);
    window.show();

    state.scanDisk();
    ASSERT_TRUE(waitUntil([&] { return disk.result() && !disk.scanning(); }, 300'000));
    settleViews();
    // Both pointers reach into the current result. After the clean-up the test goes by the paths
    // it made itself and leaves these alone.
    const DiskItem* modules = itemOfRule(*disk.result(), "node-modules-stale");
    const DiskItem* cache = itemOfRule(*disk.result(), "pip-cache");
    ASSERT_NE(modules, nullptr);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(modules->path, nodeModules.string());
    EXPECT_FALSE(overview->header()->isHidden());
    EXPECT_FALSE(banners->isVisible()) << banners->texts().join('|').toStdString();

    // In through the build-output tile, and out again.
    const TreemapTile* build = tileNamed(*overview->treemap(), "category:buildOutput");
    ASSERT_NE(build, nullptr);
    QTest::mouseDClick(overview->treemap(), Qt::LeftButton, {}, centre(*build));
    settleViews();
    EXPECT_EQ(crumbTexts(*overview).size(), 2u);
    ASSERT_NE(tileNamed(*overview->treemap(), "item:" + modules->id), nullptr);
    // One level down, Escape goes back up, which the empty path confirms.
    EXPECT_TRUE(keyTaken(*overview, Qt::Key_Escape));
    EXPECT_TRUE(disk.drillPath().empty());

    // Tick what is safe, copy the script.
    disk.tickRecommended();
    settleViews();
    ASSERT_TRUE(disk.ticked().contains(modules->id));
    ASSERT_TRUE(disk.ticked().contains(cache->id));
    EXPECT_TRUE(bar->isVisible());
    bar->copyButton()->click();
    // Copying the script makes the plan first, in the background; the clipboard is looked at once
    // the plan is there and the planning flag is off.
    ASSERT_TRUE(waitUntil([&] { return disk.plan().has_value() && !disk.planning(); }));
    settleViews();
    // The fake shell records each call as text, with the kind in front of a colon.
    ASSERT_EQ(h.shell.calls.size(), 1u);
    EXPECT_TRUE(h.shell.calls[0].starts_with("clipboard:#!/bin/bash")) << h.shell.calls[0];
    EXPECT_NE(h.shell.calls[0].find("node_modules"), std::string::npos);

    // Clean up in the sheet: the folder goes to the Trash, pip empties its cache.
    GivenFileChooser files{std::nullopt};
    // Works on the plan that Copy Script has left in the state, so the order of these two steps
    // matters.
    DiskConfirmSheet sheet(state, files);
    sheet.open();
    settleViews();
    QPushButton* cleanUp = sheet.button("Clean Up");
    ASSERT_NE(cleanUp, nullptr);
    cleanUp->click();
    ASSERT_TRUE(waitUntil([&] { return !disk.running() && !disk.runLines().empty(); }, 300'000));
    settleViews();
    EXPECT_FALSE(fs::exists(nodeModules));
    // Gone from its place and listed in the Trash: together these tell a move from a deletion.
    EXPECT_NE(trashList(home, h.dir.path() / "trash-list.out").find(nodeModules.string()), std::string::npos);
    // Counts files and not folders, since purging may leave empty directories behind.
    std::size_t left = 0;
    // Walking a folder that doesn't exist would throw, and a purge that removes the whole folder
    // is just as good.
    if (fs::exists(pip))
        for (const auto& entry : fs::recursive_directory_iterator(pip))
            left += entry.is_regular_file() ? 1 : 0;
    // Gathers each step's status and output, so a failure on a machine with another pip shows what
    // the command said.
    std::string lines;
    for (const DiskRunLine& line : disk.runLines()) {
        lines += line.label + ": " + line.status + "\n";
        for (const std::string& out : line.output)
            lines += "  " + out + "\n";
    }
    EXPECT_EQ(left, 0u) << "the pip cache was purged\n" << lines;

    // Put back from the run view.
    QPushButton* putBack = sheet.button("Put back");
    ASSERT_NE(putBack, nullptr);
    // The same run is undone from the sheet, which still shows its lines.
    putBack->click();
    ASSERT_TRUE(waitUntil([&] { return fs::exists(nodeModules / "left-pad" / "index.js"); }));
    // Polled apart from the file, since the folder can be back before its entry has left the
    // Trash. Each try runs the command again.
    ASSERT_TRUE(waitUntil([&] {
        return trashList(home, h.dir.path() / "trash-list.out").find(nodeModules.string()) ==
               std::string::npos;
    }));
}
