// The big-file finder's model on real files in a temporary home (sparse
// files, a user-dirs.dirs, a package folder, a protected folder) and the real
// freedesktop Trash, checked with trash-cli: what a scan lists, moving to the
// Trash, undo, a file that may not come back, the phase rules, and a scan
// stopped in the turn it started.
#include "Havlorn/Fakes/ManualTimekeeper.h"
#include "Havlorn/State/BigFilesState.h"

#include "Havlorn/State/support/QtApp.h"
#include "HavlornCore/support/ChildProcess.h"
#include "HavlornCore/support/ScopedEnvironment.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/Gate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace havlorn {
namespace {

namespace fs = std::filesystem;
constexpr std::int64_t MB = 1'000'000;

class BigFilesStateLiveTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    std::string home = fs::canonical(dir.path()).string() + "/home";
    test::ScopedEnvironment env;
    ManualTimekeeper clock;
    // Shut, a scan waits at it on its worker, so the test can act while the
    // scan surely runs.
    test::Gate scanGate;
    std::unique_ptr<BigFilesState> state;

    void SetUp() override {
        test::qtApp();
        fs::create_directories(home + "/.config");
        std::ofstream(home + "/.config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
        env.set("HOME", home);
        env.set("XDG_DATA_HOME", home + "/.local/share");
        env.set("XDG_CONFIG_HOME", home + "/.config");
        env.unset("XDG_CACHE_HOME");
        const std::string protectedFolder = home + "/kept";
        state = std::make_unique<BigFilesState>(
            [this, protectedFolder] {
                scanGate.pass();
                const RealHomes homes = RealHomes::live();
                return BigFileScanner(homes, DiskProtectedList::forHomes(homes, {protectedFolder}));
            },
            clock);
    }
    void TearDown() override {
        scanGate.open();
        state.reset();
    }

    std::string file(const std::string& rest, std::int64_t size) const {
        const std::string p = home + "/" + rest;
        fs::create_directories(fs::path(p).parent_path());
        const auto [code, out] = test::ChildProcess::run({"truncate", "-s", std::to_string(size), p});
        EXPECT_EQ(code, 0) << out;
        return p;
    }
    std::string trashList() const {
        return test::ChildProcess::run({"trash-list"}, 60,
                                       {{"HOME", home}, {"XDG_DATA_HOME", home + "/.local/share"}})
            .second;
    }
    void scanAndWait() {
        state->scan();
        ASSERT_TRUE(test::waitUntil([&] { return state->phase() != BigFilesState::Phase::scanning; }));
    }
    std::vector<std::string> listed() const {
        std::vector<std::string> out;
        for (const auto& f : state->files())
            out.push_back(f.path);
        return out;
    }
};

TEST_F(BigFilesStateLiveTest, ScanTrashAndUndoOnRealFiles) {
    const std::string iso = file("Fetched/disk.iso", 900 * MB);
    const std::string video = file("Fetched/sub/clip.mkv", 400 * MB);
    const std::string homeFile = file("old-backup.tar", 350 * MB);
    file("Fetched/small.bin", 299 * MB);
    file("Fetched/Tool.app/Contents/blob", 900 * MB); // a package: not entered
    file("kept/huge.img", 900 * MB);                  // protected
    file("Fetched/repo/.git/objects/pack", 900 * MB);

    std::vector<BigFilesState::Phase> phases;
    QObject::connect(state.get(), &BigFilesState::phaseChanged, [&] { phases.push_back(state->phase()); });
    scanAndWait();
    ASSERT_EQ(listed(), (std::vector<std::string>{iso, video, homeFile}));
    EXPECT_EQ(state->message(), std::nullopt);
    ASSERT_TRUE(state->progress());
    EXPECT_EQ(state->progress()->fraction, 1.0);
    EXPECT_EQ(state->lastScan(), clock.now());

    // Two ticked, moved to the Trash.
    state->toggle(state->files()[0]);
    state->toggle(state->files()[2]);
    EXPECT_EQ(state->selectedBytes(), 1'250 * MB);
    state->confirm(state->selectedFiles());
    EXPECT_EQ(state->phase(), BigFilesState::Phase::confirm);
    QStringList flown;
    QObject::connect(state.get(), &BigFilesState::flight, [&](const QStringList& icons, bool backwards) {
        flown = backwards ? QStringList{} : icons;
    });
    state->trash();
    state->trash(); // a second press while busy moves nothing twice
    ASSERT_TRUE(test::waitUntil([&] { return !state->busy(); }));
    EXPECT_EQ(state->phase(), BigFilesState::Phase::cleared);
    EXPECT_EQ(state->clearedCount(), 2);
    EXPECT_EQ(state->clearedBytes(), 1'250 * MB);
    EXPECT_EQ(listed(), std::vector<std::string>{video});
    EXPECT_TRUE(state->selected().empty());
    EXPECT_EQ(flown.size(), 2);
    const std::string inTrash = trashList();
    EXPECT_NE(inTrash.find(iso), std::string::npos) << inTrash;
    EXPECT_NE(inTrash.find(homeFile), std::string::npos) << inTrash;
    EXPECT_FALSE(fs::exists(iso));

    // Something new now sits where the backup was: that one stays in the Trash.
    file("old-backup.tar", 1);
    state->undo();
    ASSERT_TRUE(test::waitUntil([&] { return !state->busy(); }));
    EXPECT_EQ(listed(), (std::vector<std::string>{iso, video}));
    EXPECT_EQ(state->message(), "1 file couldn't go back: Something new is at the original path");
    EXPECT_EQ(state->phase(), BigFilesState::Phase::results);
    EXPECT_EQ(fs::file_size(iso), static_cast<std::uintmax_t>(900 * MB));
    EXPECT_NE(trashList().find(homeFile), std::string::npos);
    EXPECT_FALSE(state->canUndo());
    state->undo(); // nothing left to undo
    EXPECT_FALSE(state->busy());
    EXPECT_EQ(phases, (std::vector<BigFilesState::Phase>{
                          BigFilesState::Phase::scanning, BigFilesState::Phase::results,
                          BigFilesState::Phase::confirm, BigFilesState::Phase::cleared,
                          BigFilesState::Phase::results}));
}

TEST_F(BigFilesStateLiveTest, AScanStoppedInTheTurnItStartedKeepsTheEarlierList) {
    const std::string iso = file("Fetched/disk.iso", 900 * MB);
    scanAndWait();
    ASSERT_EQ(listed(), std::vector<std::string>{iso});
    state->toggle(state->files()[0]);
    file("Fetched/more.iso", 900 * MB);

    clock.advance(60);
    // Held, so it cannot end (and show its list) before the stop.
    scanGate.shut();
    state->scan();
    state->scan(); // ignored while scanning
    state->stopScan();
    scanGate.open();
    ASSERT_TRUE(test::waitUntil([&] { return state->phase() != BigFilesState::Phase::scanning; }));
    EXPECT_EQ(state->phase(), BigFilesState::Phase::idle);
    EXPECT_EQ(state->message(), BigFilesState::scanStopped);
    EXPECT_EQ(state->lastScan(), clock.now());
    EXPECT_EQ(listed(), std::vector<std::string>{iso});
    EXPECT_EQ(state->selected().size(), 1u);

    // The flag does not outlive the stop: the next scan runs to its end.
    scanAndWait();
    EXPECT_EQ(state->phase(), BigFilesState::Phase::results);
    EXPECT_EQ(listed().size(), 2u);
    EXPECT_EQ(state->message(), std::nullopt);
}

TEST_F(BigFilesStateLiveTest, SelectionScopesAndPhaseRules) {
    file("Fetched/a.iso", 500 * MB);
    file("Fetched/b.iso", 400 * MB);
    // Nothing found: results, empty.
    state->setThreshold(BigFileThreshold::gb1);
    scanAndWait();
    EXPECT_EQ(state->phase(), BigFilesState::Phase::results);
    EXPECT_TRUE(state->files().empty());
    state->toggleAll();
    EXPECT_TRUE(state->selected().empty());
    state->done();
    EXPECT_EQ(state->phase(), BigFilesState::Phase::idle);

    state->setThreshold(BigFileThreshold::mb100);
    scanAndWait();
    ASSERT_EQ(state->files().size(), 2u);
    state->toggle(state->files()[0]);
    EXPECT_FALSE(state->allSelected());
    state->toggleAll();
    EXPECT_TRUE(state->allSelected());
    state->toggleAll();
    EXPECT_TRUE(state->selected().empty());

    state->confirm({});
    EXPECT_EQ(state->phase(), BigFilesState::Phase::results);
    state->confirm({state->files()[1]});
    EXPECT_EQ(state->pending(), std::vector<BigFile>{state->files()[1]});
    state->cancelConfirm();
    EXPECT_EQ(state->phase(), BigFilesState::Phase::results);
    EXPECT_TRUE(state->pending().empty());

    // The last folder stays chosen.
    state->toggleScope(BigFileScope::home);
    EXPECT_EQ(state->scopes(), std::set<BigFileScope>{BigFileScope::downloads});
    state->toggleScope(BigFileScope::downloads);
    EXPECT_EQ(state->scopes(), std::set<BigFileScope>{BigFileScope::downloads});

    state->newSearch();
    EXPECT_EQ(state->phase(), BigFilesState::Phase::idle);
    EXPECT_TRUE(state->files().empty());
    EXPECT_EQ(state->result(), std::nullopt);

    // Icon names come from the extension alone.
    EXPECT_EQ(state->iconName(BigFile{home + "/Fetched/a.iso", 1, std::nullopt}), "application-x-cd-image");
}

} // namespace
} // namespace havlorn
