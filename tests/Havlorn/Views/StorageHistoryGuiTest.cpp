// The history views over files the engines wrote in a real home: a scan in
// disk-history.csv and a folder moved to the Trash in cleanup.jsonl. The
// workspace's pane puts it back (trash-list agrees); the settings section
// exports the history, says so when it can't, and clears it after asking.
#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Model/Storage/StorageHistoryTexts.h"
#include "Havlorn/State/AppsState.h"
#include "Havlorn/State/support/StorageHome.h"
#include "Havlorn/Views/Storage/DiskHistorySection.h"
#include "Havlorn/Views/Storage/DiskWindow.h"
#include "Havlorn/Views/Storage/StorageHistoryView.h"
#include "Havlorn/Views/support/FontChecks.h"
#include "Havlorn/Views/support/PopoverHarness.h"
#include "HavlornCore/disk/DiskPaths.h"
#include "HavlornCore/process/ProcessEnumerator.h"
#include "HavlornCore/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <fstream>

using namespace havlorn;
using namespace havlorn::test;
namespace fs = std::filesystem;

namespace {

// Reads the file byte for byte through buffer iterators, which keep spaces and line ends; the
// comparison with the exported history needs that. A file that can't be opened reads as an empty
// string.
std::string readText(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One saved scan of a real home and its stale node_modules in the Trash.
struct HistoryHome {
    // Starts the harness at the real time, since the plan and the process snapshot made below take
    // their times from the real clock too.
    StateHarness h{Timestamp::now()};
    ScopedEnvironment environment;
    std::string home;
    // Empty until start() fills it in; scanAndTrash() takes this folder when it is given none.
    fs::path modules;
    fs::path apiModules;

    // Lays out the home and the environment first and starts the app state last, so whatever the
    // state reads while starting already points into the temporary home. Call it once, before
    // scanAndTrash() or trashList(), which both use the paths it sets.
    AppState& start() {
        // Resolves symbolic links in the temporary directory's path, because scanAndTrash() finds
        // scanned items by comparing their paths with these as plain strings.
        home = fs::canonical(h.dir.path()).string();
        environment.set("HOME", home);
        // Clears these variables before the ones below are set, so values from the machine that
        // runs the tests don't carry over, and a name that is also set below keeps its new value.
        for (auto name : DiskPaths::environmentNames)
            environment.unset(std::string(name));
        // The home's Trash lies under this directory, and trashList() hands the same value to its
        // child process, so both look into one Trash.
        environment.set("XDG_DATA_HOME", home + "/.local/share");
        // Finds leftovers.json beside the test binary through its /proc link, so the test can run
        // from any working directory.
        environment.set("HAVLORN_LEFTOVERS",
                        (fs::read_symlink("/proc/self/exe").parent_path() / "leftovers.json").string());
        const fs::path web = fs::path(home) / "code" / "web";
        modules = web / "node_modules";
        writeBytes(web / "package.json", 40);
        writeBytes(modules / "left-pad" / "index.js", 1'200'000);
        // Ages the project after its files are written, as a later write would give them a fresh
        // modification time again. The api project below follows the same order.
        ageTree(web, 400);
        const fs::path api = fs::path(home) / "code" / "api";
        apiModules = api / "node_modules";
        writeBytes(api / "package.json", 40);
        writeBytes(apiModules / "left-pad" / "index.js", 1'300'000);
        ageTree(api, 400);
        AppState& state = h.start();
        // An EXPECT, because the fatal ASSERT macros return without a value and can't be used in a
        // function that returns a reference.
        EXPECT_TRUE(waitUntil([&] { return state.disk().cacheLoaded(); }));
        // Hands the fake sampler a real process snapshot before any scan asks for one.
        h.fakes.sampler->snapshot = ProcessEnumerator().snapshot(Timestamp::now(), true);
        return state;
    }

    // Scans, then moves the folders to the Trash in one run (`modules` alone by default).
    void scanAndTrash(AppState& state, std::vector<fs::path> folders = {}) {
        // The default is filled in here because a default argument can't name a non-static member
        // such as `modules`.
        if (folders.empty()) folders = {modules};
        DiskState& disk = state.disk();
        state.scanDisk();
        // Waits for a result and for the scan's end, because a result may already be there while a
        // scan is still running.
        ASSERT_TRUE(waitUntil([&] { return disk.result() && !disk.scanning(); }, 300'000));
        // The plan is put together by hand, one trash step for each folder asked for, so other
        // items the scan finds stay where they are.
        CleanupPlan plan;
        plan.id = "plan-1";
        plan.createdAt = Timestamp::now();
        plan.home = home;
        for (const fs::path& folder : folders) {
            const DiskItem* item = nullptr;
            for (const DiskItem& i : disk.result()->items)
                if (i.path == folder.string()) item = &i;
            // A fatal failure leaves just this helper, not the test, so callers wrap the call in
            // ASSERT_NO_FATAL_FAILURE to stop there as well.
            ASSERT_NE(item, nullptr) << folder;
            CleanupStep step;
            step.item = *item;
            step.action = CleanupStep::Action::trash;
            plan.steps.push_back(step);
        }
        disk.showPlan(plan);
        // The liveness input is fixed at nothing running, so the outcome doesn't hang on which
        // processes the machine has at the time.
        disk.startRun(plan, [] { return LivenessInput::nothingRunning(); });
        // Waits for the lines as well as for the run's end, since the loop below indexes them.
        ASSERT_TRUE(waitUntil([&] { return !disk.running() && !disk.runLines().empty(); }, 300'000));
        for (std::size_t i = 0; i < folders.size(); ++i) {
            ASSERT_EQ(disk.runLines()[i].status, "moved to Trash");
            ASSERT_FALSE(fs::exists(folders[i]));
        }
        disk.dismissPlan();
    }

    // Asks the trash-list command, a program of its own, what the Trash holds, so the tests don't
    // take the app's word for it. It returns the whole output, in which callers look for a
    // folder's path.
    std::string trashList() const {
        const fs::path log = h.dir / "trash-list.out";
        ChildProcess child({"/usr/bin/trash-list"}, log.string(),
                           {{"HOME", home}, {"XDG_DATA_HOME", home + "/.local/share"}});
        // A command that fails or runs out of time is reported here, and whatever it wrote is
        // still returned.
        EXPECT_EQ(child.wait(60), 0);
        return readText(log);
    }
};

// Searches the whole tree under `parent` and leaves out widgets that are hidden or lie in a hidden
// ancestor. Visibility is asked relative to `parent`, so the answer doesn't depend on whether
// `parent` itself is on screen.
template <typename W> std::vector<W*> shown(QWidget* parent, const QString& name = {}) {
    std::vector<W*> out;
    for (W* w : parent->findChildren<W*>(name))
        if (w->isVisibleTo(parent)) out.push_back(w);
    return out;
}

// An empty vector means that no such label is shown; a label that is shown without text still
// gives an entry.
std::vector<QString> texts(QWidget* parent, const QString& name) {
    std::vector<QString> out;
    for (Label* l : shown<Label>(parent, name))
        out.push_back(l->text());
    return out;
}

} // namespace

// An AppImage uninstalled with its launcher and put back alone from the
// history: the apps lists show it again at once (no Refresh), and with its
// launcher still in the Trash it reads its name and version from its file
// name.
TEST(StorageHistoryGui, AnAppPutBackFromTheHistoryIsListedAgainWithItsVersion) {
    HistoryHome fixture;
    AppState& state = fixture.start();
    const std::string image = fixture.home + "/Applications/Editor-2.1.0-x86_64.AppImage";
    const std::string launcher = fixture.home + "/.local/share/applications/appimagekit_1-Editor.desktop";
    // The literal is cut into pieces because a hex escape swallows every hex digit after it:
    // "\x7fELF" in one piece would take the E along, and "\x00AI" the A. The length is given
    // because the text holds a zero byte, which would otherwise end it: 1 + 7 + 3 = 11.
    std::string bytes("\x7f"
                      "ELF\x02\x01\x01\x00"
                      "AI\x02",
                      11);
    writeBytes(image, 4096);
    {
        // Opened for reading and writing, so the first 11 bytes are replaced and the rest of the
        // file stays; opened for writing alone it would be cut to nothing. The block closes the
        // stream, which flushes it before the app reads the file.
        std::fstream out(image, std::ios::in | std::ios::out | std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    fs::permissions(image, fs::perms::owner_all);
    fs::create_directories(fs::path(launcher).parent_path());
    // A temporary stream, closed at the end of the statement, so the launcher is complete on disk
    // before the reload.
    std::ofstream(launcher)
        << "[Desktop Entry]\nType=Application\nName=Editor\nX-AppImage-Version=2.1.0\nExec=" << image
        << " %U\n";

    AppsState& apps = state.apps();
    apps.reload();
    ASSERT_TRUE(waitUntil([&] { return !apps.loading(); }));
    ASSERT_TRUE(apps.app(image));
    EXPECT_EQ(apps.app(image)->version, "2.1.0");
    // Uninstalling goes step by step, each started once the one before has finished: the selection
    // loads a report, the plan is looked up, then it runs.
    apps.setSelectedPath(image);
    ASSERT_TRUE(waitUntil([&] { return !apps.loadingReport(); }));
    apps.planUninstall(false);
    ASSERT_TRUE(waitUntil([&] { return apps.planLookedUp(); }));
    apps.run(false);
    ASSERT_TRUE(waitUntil([&] { return !apps.running(); }));
    ASSERT_FALSE(fs::exists(image));
    ASSERT_FALSE(fs::exists(launcher));
    apps.dismissPlan();
    // The list must have been read again without the app, or its return further down would show
    // nothing.
    ASSERT_TRUE(waitUntil([&] { return !apps.loading(); }));
    ASSERT_FALSE(apps.app(image));

    StorageHistoryView pane(state);
    pane.resize(700, 500);
    pane.show();
    ASSERT_TRUE(waitUntil([&] { return pane.loads() == 1; }));
    settleViews();
    // The uninstall trashed the image and its launcher, so the row is looked up by path instead of
    // counting on an order. The history writes the home as "~".
    std::optional<std::size_t> row;
    for (std::size_t i = 0; i < pane.trashed().size(); ++i)
        if (pane.trashed()[i].path == "~/Applications/Editor-2.1.0-x86_64.AppImage") row = i;
    ASSERT_TRUE(row);
    // A row's object name carries its index in trashed().
    auto rows = shown<QWidget>(&pane, QStringLiteral("trashRow-%1").arg(*row));
    ASSERT_EQ(rows.size(), 1u);
    auto* put = rows[0]->findChild<QPushButton*>("putBack");
    ASSERT_NE(put, nullptr);
    put->click();
    // Waits for the app's list, not for the file, and calls no reload() itself: the put back has
    // to bring that about.
    ASSERT_TRUE(waitUntil([&] { return apps.app(image).has_value(); })) << "listed again without a Refresh";
    EXPECT_TRUE(fs::exists(image));
    EXPECT_FALSE(fs::exists(launcher)) << "the launcher is a row of its own";
    EXPECT_EQ(apps.app(image)->name, "Editor");
    EXPECT_EQ(apps.app(image)->version, "2.1.0");
}

TEST(StorageHistoryGui, ThePaneListsTheScanAndPutsTheTrashedFolderBack) {
    HistoryHome fixture;
    AppState& state = fixture.start();
    {
        // This pane lives in a block of its own, so it is gone before the scan, and the pane made
        // afterwards starts its count of loads from nothing.
        StorageHistoryView empty(state);
        empty.resize(700, 500);
        empty.show();
        ASSERT_TRUE(waitUntil([&] { return empty.loads() == 1; }));
        settleViews();
        EXPECT_EQ(texts(&empty, "noScans"), std::vector<QString>{StorageHistoryTexts::noScans});
        EXPECT_EQ(texts(&empty, "nothingTrashed"), std::vector<QString>{StorageHistoryTexts::nothingTrashed});
    }
    ASSERT_NO_FATAL_FAILURE(fixture.scanAndTrash(state));
    // Checked before the put back, so that the folder's absence from the same list afterwards
    // means something.
    ASSERT_NE(fixture.trashList().find(fixture.modules.string()), std::string::npos);

    StorageHistoryView pane(state);
    pane.resize(700, 500);
    pane.show();
    ASSERT_TRUE(waitUntil([&] { return pane.loads() == 1; }));
    settleViews();
    ASSERT_EQ(pane.scans().size(), 1u);
    EXPECT_EQ(texts(&pane, "scanSummary"),
              std::vector<QString>{Kit::qs(StorageHistoryTexts::paneSummary(pane.scans()[0]))});
    // The pane joins the two figures with a comma, where the settings section uses a middle dot.
    EXPECT_TRUE(texts(&pane, "scanSummary")[0].contains(" items, about "));
    ASSERT_EQ(pane.trashed().size(), 1u);
    auto buttons = shown<QPushButton>(&pane, "putBack");
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0]->text(), "Put Back");
    EXPECT_EQ(buttons[0]->toolTip(), "Moves it back where it was");
    // Dates and sizes line up from row to row.
    for (const char* figure : {"scanSummary", "trashDetail"}) {
        auto* label = pane.findChild<QLabel*>(figure);
        ASSERT_NE(label, nullptr) << figure;
        EXPECT_TRUE(test::digitsOfOneWidth(label->font())) << figure;
    }

    buttons[0]->click();
    // The put back finishes some time after the click, so the note's appearance is the signal that
    // the disk can be looked at.
    ASSERT_TRUE(waitUntil([&] { return !texts(&pane, "putBackNote").empty(); }));
    EXPECT_EQ(texts(&pane, "putBackNote"), std::vector<QString>{"Put back"});
    EXPECT_TRUE(shown<QPushButton>(&pane, "putBack").empty()) << "the note replaces the button";
    EXPECT_TRUE(fs::exists(fixture.modules / "left-pad" / "index.js"));
    EXPECT_EQ(fixture.trashList().find(fixture.modules.string()), std::string::npos);

    // Shown again, the lists are read again: the item is no longer restorable.
    pane.hide();
    pane.show();
    // The count of loads tells the second reading from the first, whose lists would otherwise
    // still be taken for the answer.
    ASSERT_TRUE(waitUntil([&] { return pane.loads() == 2; }));
    settleViews();
    EXPECT_TRUE(pane.trashed().empty());
    EXPECT_EQ(texts(&pane, "nothingTrashed").size(), 1u);
}

// A put back's note stays with its entry: when the lists are read again it
// never lands on the entry still in the Trash, and the workspace makes the
// pane anew when History is selected again.
TEST(StorageHistoryGui, APutBackNoteStaysWithItsEntryWhenTheListsAreReadAgain) {
    HistoryHome fixture;
    AppState& state = fixture.start();
    ASSERT_NO_FATAL_FAILURE(fixture.scanAndTrash(state, {fixture.modules, fixture.apiModules}));
    DiskWindow window(state);
    window.resize(1200, 700);
    // Chosen before the window is shown, so the section view fetched below is already the history
    // pane.
    state.disk().setSection(StorageSection::history());
    window.show();
    // A QPointer turns null when its widget is deleted, which the window may do when the section
    // changes; the cast is null if another view is in place.
    QPointer<StorageHistoryView> pane = dynamic_cast<StorageHistoryView*>(window.sectionView());
    ASSERT_TRUE(pane);
    ASSERT_TRUE(waitUntil([&] { return pane->loads() == 1; }));
    settleViews();
    ASSERT_EQ(pane->trashed().size(), 2u);
    // The paths are copied, because the next reading replaces the list and moves the second entry
    // to index 0.
    const std::string first = pane->trashed()[0].path;
    const std::string second = pane->trashed()[1].path;
    auto buttons = shown<QPushButton>(pane.data(), "putBack");
    ASSERT_EQ(buttons.size(), 2u);
    buttons[0]->click();
    ASSERT_TRUE(waitUntil([&] { return !texts(pane.data(), "putBackNote").empty(); }));
    EXPECT_EQ(texts(pane.data(), "putBackNote"), std::vector<QString>{"Put back"});
    EXPECT_EQ(shown<QPushButton>(pane.data(), "putBack").size(), 1u);

    // Shown again (another page of the main window and back): read again,
    // the entry still in the Trash keeps its button.
    window.hide();
    window.show();
    // Counted on the same pane: hiding and showing the window reads the lists again and keeps the
    // widget.
    ASSERT_TRUE(waitUntil([&] { return pane->loads() == 2; }));
    settleViews();
    ASSERT_EQ(pane->trashed().size(), 1u);
    // The remaining entry now has the index the restored one had, so a note kept by row number
    // would turn up on it.
    EXPECT_EQ(pane->trashed()[0].path, second);
    EXPECT_TRUE(texts(pane.data(), "putBackNote").empty()) << "the note was the other entry's";
    EXPECT_EQ(shown<QPushButton>(pane.data(), "putBack").size(), 1u);
    // Two equal paths would let the check of the remaining entry pass whichever one was put back.
    EXPECT_NE(first, second);

    // Selected again: a new pane, with no notes, that reads both lists.
    state.disk().setSection(StorageSection::overview());
    settleViews();
    state.disk().setSection(StorageSection::history());
    settleViews();
    auto* again = dynamic_cast<StorageHistoryView*>(window.sectionView());
    ASSERT_NE(again, nullptr);
    // Holds whether the old pane is deleted or still alive, since `again` is known not to be null
    // and a deleted pane reads as null here.
    EXPECT_NE(again, pane.data()) << "a pane of its own";
    ASSERT_TRUE(waitUntil([&] { return again->loads() == 1; }));
    settleViews();
    ASSERT_EQ(again->trashed().size(), 1u);
    EXPECT_EQ(shown<QPushButton>(again, "putBack").size(), 1u);
}

// A Trash row reads once: one element that names the path, the detail and
// the button or its outcome, with no children of its own, whose press puts
// the item back.
TEST(StorageHistoryGui, ATrashRowIsOneElementWhosePressPutsTheItemBack) {
    HistoryHome fixture;
    AppState& state = fixture.start();
    ASSERT_NO_FATAL_FAILURE(fixture.scanAndTrash(state));
    StorageHistoryView pane(state);
    pane.resize(700, 500);
    pane.show();
    ASSERT_TRUE(waitUntil([&] { return pane.loads() == 1; }));
    settleViews();
    ASSERT_EQ(pane.trashed().size(), 1u);
    // Taken before the press, because the row's name afterwards is expected to start with the same
    // path and detail.
    const QString path = Kit::qs(pane.trashed()[0].path);
    const QString detail = Kit::qs(StorageHistoryTexts::trashDetail(pane.trashed()[0]));
    auto rows = shown<QWidget>(&pane, "trashRow-0");
    ASSERT_EQ(rows.size(), 1u);
    // Looked up by name as a plain widget and then cast, so a widget of another type under that
    // name fails as null.
    auto* symbol = dynamic_cast<SymbolView*>(rows[0]->findChild<QWidget*>("trashSymbol"));
    ASSERT_NE(symbol, nullptr);
    EXPECT_TRUE(symbol->isVisible());
    EXPECT_EQ(symbol->symbol(), "trash");
    EXPECT_EQ(symbol->width(), 20);

    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(rows[0]);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text(QAccessible::Name), path + ", " + detail + ", Put Back");
    EXPECT_EQ(element->childCount(), 0) << "the symbol, the texts and the button are not read again";
    ASSERT_NE(element->actionInterface(), nullptr);
    // Makes sure the press is on offer first; otherwise a request that did nothing would show up
    // just as a timeout below.
    ASSERT_TRUE(
        element->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(waitUntil([&] { return !texts(&pane, "putBackNote").empty(); }));
    EXPECT_TRUE(fs::exists(fixture.modules / "left-pad" / "index.js"));

    // The row with its outcome: still one element, with nothing left to press.
    settleViews();
    // The row and its accessible element are fetched anew, as the outcome may have replaced the
    // widgets.
    rows = shown<QWidget>(&pane, "trashRow-0");
    ASSERT_EQ(rows.size(), 1u);
    element = QAccessible::queryAccessibleInterface(rows[0]);
    ASSERT_NE(element, nullptr);
    // The note's "Put back" with a small b stands where the button's "Put Back" was.
    EXPECT_EQ(element->text(QAccessible::Name), path + ", " + detail + ", Put back");
    EXPECT_EQ(element->childCount(), 0);
    // Passes for a row without an action interface as well as for one that has it but offers no
    // press.
    EXPECT_FALSE(element->actionInterface() && element->actionInterface()->actionNames().contains(
                                                   QAccessibleActionInterface::pressAction()));
}

TEST(StorageHistoryGui, TheSectionExportsSaysWhenItCannotAndClearsAfterAsking) {
    HistoryHome fixture;
    AppState& state = fixture.start();
    ASSERT_NO_FATAL_FAILURE(fixture.scanAndTrash(state));
    // Answers the section's request for a file without a dialog; it starts without a path, and
    // setPath() gives one before each export.
    GivenFileChooser files{std::nullopt};
    QWidget window;
    auto* section = new DiskHistorySection(state, files, &window);
    window.resize(700, 600);
    section->resize(700, 600);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return section->loads() == 1; }));
    settleViews();
    ASSERT_EQ(section->scans().size(), 1u);
    EXPECT_TRUE(texts(section, "scanSummary")[0].contains(" items \u00B7 about "));
    EXPECT_TRUE(test::digitsOfOneWidth(section->findChild<QLabel*>("scanSummary")->font()))
        << "the scan's figures keep their width";
    EXPECT_TRUE(section->exportButton()->isEnabled());
    EXPECT_EQ(texts(section, "movedToTrash").size(), 1u);
    EXPECT_EQ(shown<QPushButton>(section, "putBack").size(), 1u);

    // Export to a chosen path: the history file as stored.
    const fs::path out = fixture.h.dir / "out" / "history.csv";
    // The folder has to exist, as the export is expected to write the file and not to make
    // directories for it.
    fs::create_directories(out.parent_path());
    files.setPath(QString::fromStdString(out.string()));
    section->exportButton()->click();
    // The file is written after the click returns, so the test waits for it before it looks at the
    // request and the contents.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(out); }));
    ASSERT_TRUE(files.lastRequest());
    EXPECT_TRUE(files.lastRequest()->start.endsWith("havlorn-disk-history.csv"));
    EXPECT_EQ(files.lastRequest()->nameFilters, QStringList{"CSV (*.csv)"});
    EXPECT_EQ(readText(out), state.disk().history().exportData());
    EXPECT_NE(readText(out).find("node_modules"), std::string::npos);

    // A place under a regular file: the message, and no file.
    const fs::path blocked = fixture.h.dir / "out" / "history.csv" / "again.csv";
    // The parent of this path is the CSV file just exported, so the system can't open it for
    // writing whatever the user's rights; a folder without write permission wouldn't stop root.
    files.setPath(QString::fromStdString(blocked.string()));
    section->exportButton()->click();
    QMessageBox* error = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The message comes up later as a child of the window, so each try searches the children
        // again and takes a box that is visible.
        for (QMessageBox* box : window.findChildren<QMessageBox*>())
            if (box->isVisible()) error = box;
        return error != nullptr;
    }));
    // The text after the colon is the system's reason and is left open.
    EXPECT_TRUE(error->text().startsWith("Couldn't save again.csv: ")) << error->text().toStdString();
    EXPECT_FALSE(fs::exists(blocked));
    error->close();

    // Clear history: nothing happens until the question is answered.
    section->clearButton()->click();
    section->clearButton()->click(); // one question at a time
    ASSERT_NE(section->clearQuestion(), nullptr);
    EXPECT_EQ(window.findChildren<QMessageBox*>("clearHistoryQuestion").size(), 1u);
    EXPECT_EQ(section->clearQuestion()->text(), StorageHistoryTexts::clearQuestion);
    EXPECT_TRUE(state.disk().result());
    QPushButton* confirm = nullptr;
    // Found by its text, as the order of a message box's buttons depends on the platform's style.
    for (QAbstractButton* b : section->clearQuestion()->buttons())
        if (b->text() == "Clear history") confirm = qobject_cast<QPushButton*>(b);
    ASSERT_NE(confirm, nullptr);
    confirm->click();
    settleViews();
    EXPECT_TRUE(section->scans().empty());
    EXPECT_TRUE(section->trashed().empty());
    EXPECT_FALSE(section->exportButton()->isEnabled());
    EXPECT_EQ(texts(section, "noScans").size(), 1u);
    EXPECT_TRUE(texts(section, "movedToTrash").empty());
    // The result in memory goes as soon as the question is answered; the stored history is looked
    // at after shutdown().
    EXPECT_FALSE(state.disk().result());
    state.disk().shutdown(); // the files are cleared on the file pool
    EXPECT_TRUE(state.disk().history().scans().empty());
}
