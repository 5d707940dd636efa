/*
 * Checks how the launch-agent scanner reads, judges and renames startup files, using a temporary
 * home and a recording fake in place of the service manager. Each fixture test writes unit and
 * autostart files, scans them through a new scanner, and then compares the items, the files left
 * on disk and the calls the fake logged. The scanners a test makes share that one fake, so its log
 * grows with every scan; a test that compares the whole log has to clear it first.
 */
#include "HavlornCore/launchagents/LaunchAgentScanner.h"

#include "HavlornCore/desktop/DesktopEntry.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>

using namespace havlorn;
namespace fs = std::filesystem;

namespace {

// Answers from preset values and logs each call. Stopping or starting a unit does not change
// `loaded`, so a test that needs a unit to read as stopped must edit the set itself.
struct FakeControl : LaunchControl {
    std::set<std::string> loaded;
    // Calls in the order they came, each as its name and, where there is one, the label or file
    // name.
    std::vector<std::string> calls;
    bool bootstrapWorks = true;
    bool isLoaded(const std::string& label) override {
        calls.push_back("isLoaded " + label);
        return loaded.contains(label);
    }
    bool bootout(const std::string& label) override {
        calls.push_back("bootout " + label);
        return true;
    }
    bool reload() override {
        calls.push_back("reload");
        return true;
    }
    // Logs only the file name, so expectations need no temporary path. The name also shows whether
    // the file already had its plain name when it was started.
    bool bootstrap(const fs::path& file) override {
        calls.push_back("bootstrap " + file.filename().string());
        return bootstrapWorks;
    }
};

struct Fixture : ::testing::Test {
    // Must stay declared before `folders` and `home`, whose initializers use it.
    test::TempDir dir;
    std::shared_ptr<FakeControl> control = std::make_shared<FakeControl>();
    LaunchAgentScanner::Folders folders{dir / "home/.config/systemd/user",
                                        dir / "home/.config/autostart",
                                        {dir / "vendor"},
                                        {dir / "xdg/autostart"}};
    std::string home = (dir / "home").string();

    void SetUp() override {
        for (auto& d : {folders.units, folders.autostart, folders.vendorUnits[0], folders.systemAutostart[0]})
            fs::create_directories(d);
    }
    void write(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    LaunchAgentScanner scanner() { return LaunchAgentScanner(folders, control, home); }
    // Scans again on every call, so it sees the current files but also adds isLoaded calls to the
    // log. A label that is not found records a failure and returns an empty item, and the test
    // goes on.
    LaunchAgentItem find(const std::string& label) {
        for (auto& i : scanner().scan())
            if (i.label == label) return i;
        ADD_FAILURE() << label;
        return {};
    }
};

TEST(LaunchAgentPrograms, ExecStartAndDesktopExec) {
    struct Case {
        const char* value;
        std::optional<std::string> program;
    };
    // Leading characters such as -, @, !!, + and : are dropped, then the first word is taken with
    // quotes and backslash escapes resolved: "-@/bin/a b" gives /bin/a, and %h becomes the given
    // home. A value with nothing left after its prefix, like "-", gives no program.
    for (auto c : {Case{"/usr/bin/sync --now", "/usr/bin/sync"}, Case{"-@/bin/a b", "/bin/a"},
                   Case{"!!/bin/priv", "/bin/priv"}, Case{"+:\"/opt/my tool/run\" x", "/opt/my tool/run"},
                   Case{"'/a b/c'", "/a b/c"}, Case{"%h/bin/job", "/home/u/bin/job"},
                   Case{"/x\\ y/z", "/x y/z"}, Case{"", std::nullopt}, Case{"-", std::nullopt}})
        EXPECT_EQ(LaunchAgentScanner::programFromExecStart(c.value, "/home/u"), c.program) << c.value;
    // Field codes are removed even when they touch the word, so "tool%f --x" gives "tool"; a lone
    // %u leaves nothing to run.
    for (auto c : {Case{"/usr/bin/tool %U", "/usr/bin/tool"}, Case{"tool%f --x", "tool"},
                   Case{"\"/opt/a b/tool\" %F", "/opt/a b/tool"}, Case{"%u", std::nullopt}})
        EXPECT_EQ(LaunchAgentScanner::programFromDesktopExec(c.value), c.program) << c.value;
}

TEST_F(Fixture, ScanListsOwnRegularFilesAndRefusesTheRest) {
    write(folders.units / "alive.service", "[Unit]\nDescription=x\n[Service]\nExecStart=/bin/sh -c true\n");
    // The empty ExecStart= clears the list, so %h/missing/run is the first command. Nothing is
    // written at that path, which makes the item stale.
    write(folders.units / "gone.service",
          "[Service]\nExecStart=\nExecStart=%h/missing/run\nExecStart=/bin/sh\n");
    // Listed under its plain label, old.service, with the suffix only setting the disabled flag.
    write(folders.units / "old.service.disabled-by-havlorn", "[Service]\nExecStart=/bin/sh\n");
    // From here to the symlink come entries that must stay out: a timer, a copy inside a .wants
    // folder, a unit without a command and a link instead of a regular file.
    write(folders.units / "old.timer", "[Timer]\n");
    write(folders.units / "default.target.wants/alive.service", "[Service]\nExecStart=/bin/sh\n");
    write(folders.units / "empty.service", "");
    fs::create_symlink("/dev/null", folders.units / "masked.service");
    write(folders.vendorUnits[0] / "vendor.service", "[Service]\nExecStart=/bin/sh\n");
    // A user file with the name of a vendor unit overrides that unit and is not an agent of its
    // own, so it is left out. The sys.desktop pair below checks the same for autostart.
    write(folders.units / "vendor.service", "[Service]\nExecStart=/bin/true\n");
    // Without the suffix the name is just "x", which is no service name.
    write(folders.units / "x.disabled-by-havlorn", "[Service]\nExecStart=/bin/sh\n");
    write(folders.autostart / "tray.desktop", "[Desktop Entry]\nType=Application\nExec=/bin/sh %U\n");
    write(folders.autostart / "sys.desktop", "[Desktop Entry]\nExec=/bin/sh\n");
    write(folders.systemAutostart[0] / "sys.desktop", "[Desktop Entry]\nExec=/bin/sh\n");
    // A .git folder above the program, inside home, marks dev.desktop as a development leftover.
    // The program file is written too, so the entry is not stale.
    write(dir / "home/proj/.git/HEAD", "ref");
    write(dir / "home/proj/bin/dev", "");
    write(folders.autostart / "dev.desktop", "[Desktop Entry]\nExec=" + home + "/proj/bin/dev\n");
    write(folders.autostart / "npm.desktop", "[Desktop Entry]\nExec=/opt/node_modules/.bin/x\n");
    // old.service is put in the set although its file is disabled, so a false `loaded` below can
    // only come from the scanner not asking.
    control->loaded = {"alive.service", "old.service"};

    auto items = scanner().scan();
    std::vector<std::string> labels;
    for (auto& i : items)
        labels.push_back(i.label);
    // The two entries whose program the test never creates come first, then the rest, each group
    // sorted by label. dev.desktop is a leftover too, but its program exists, so it stays in the
    // second group.
    EXPECT_EQ(labels, (std::vector<std::string>{"gone.service", "npm.desktop", "alive.service", "dev.desktop",
                                                "old.service", "tray.desktop"}));
    EXPECT_EQ(items[0].program, home + "/missing/run"); // first command after the reset
    EXPECT_TRUE(items[0].isStale);
    EXPECT_TRUE(items[1].isDevLeftover);
    EXPECT_TRUE(find("alive.service").loaded);
    EXPECT_FALSE(find("alive.service").isStale);
    EXPECT_TRUE(find("dev.desktop").isDevLeftover);
    auto old = find("old.service");
    EXPECT_TRUE(old.isDisabledByHavlorn);
    EXPECT_FALSE(old.loaded); // never asked
    EXPECT_EQ(std::count(control->calls.begin(), control->calls.end(), "isLoaded old.service"), 0);
    EXPECT_FALSE(find("tray.desktop").loaded);
}

// An autostart file is an entry exactly when the desktop-entry reader (the
// app inventory's, and the desktop's key-file rules) takes it: a file it
// refuses starts nothing and is no startup item.
TEST_F(Fixture, AutostartEntriesAreWhatTheDesktopEntryReaderTakes) {
    struct Case {
        const char* name;
        const char* text;
        // Whether the file must be listed by the scan and also give a program when its text is
        // parsed directly.
        bool entry;
    } cases[] = {
        {"plain.desktop", "[Desktop Entry]\nType=Application\nExec=/bin/sh\n", true},
        {"comment.desktop", "# made by hand\n[Desktop Entry]\nExec=/bin/sh\n", true},
        {"key-first.desktop", "Exec=/bin/sh\n[Desktop Entry]\nExec=/bin/sh\n", false},
        {"other-group-first.desktop", "[Other]\nX=1\n[Desktop Entry]\nExec=/bin/sh\n", false},
        {"semicolon.desktop", "[Desktop Entry]\n; not a comment here\nExec=/bin/sh\n", false},
        {"stray-line.desktop", "[Desktop Entry]\nExec=/bin/sh\nnot a key\n", false},
        {"link.desktop", "[Desktop Entry]\nType=Link\nURL=https://example.com\n", false},
    };
    for (const auto& c : cases)
        write(folders.autostart / c.name, c.text);
    std::set<std::string> listed;
    for (const auto& i : scanner().scan())
        listed.insert(i.label);
    for (const auto& c : cases) {
        const bool read = DesktopEntry::parse(c.text, {}).has_value();
        EXPECT_EQ(listed.contains(c.name), c.entry) << c.name;
        // Checks the same rule on the text alone, so a wrong result can be told apart from a fault
        // in walking the folder.
        EXPECT_EQ(
            LaunchAgentScanner::programOfFile(c.text, LaunchAgentItem::Kind::autostart, home).has_value(),
            c.entry)
            << c.name;
        // A link entry reads, but starts nothing.
        if (std::string_view(c.name) != "link.desktop") {
            EXPECT_EQ(read, c.entry) << c.name;
        }
    }
}

TEST_F(Fixture, DevLeftoverStopsBelowHome) {
    auto s = scanner();
    write(dir / "home/.git/HEAD", "");
    write(dir / "home/tools/run", "");
    EXPECT_FALSE(s.isDevLeftover(home + "/tools/run")); // the only .git is home's own
    // Here .git is a file, as in a linked worktree, and it counts like a folder. The path asked
    // about does not exist; its parents are searched all the same, from a/b up to tools/deep.
    write(dir / "home/tools/deep/.git", "gitdir: x");
    EXPECT_TRUE(s.isDevLeftover(home + "/tools/deep/a/b/run"));
    EXPECT_FALSE(s.isDevLeftover("/usr/bin/run"));
    // A node_modules part in the path is enough by itself, even outside home.
    EXPECT_TRUE(s.isDevLeftover("/usr/lib/node_modules/x/cli.js"));
}

TEST_F(Fixture, DisableAndEnableRenameStopReloadStart) {
    write(folders.units / "job.service", "[Service]\nExecStart=/bin/sh\n");
    control->loaded = {"job.service"};
    auto s = scanner();
    s.disable(find("job.service"));
    EXPECT_TRUE(fs::exists(folders.units / "job.service.disabled-by-havlorn"));
    EXPECT_FALSE(fs::exists(folders.units / "job.service"));
    // reload comes last, after the stop: the manager has to read the folder again once the file
    // has its new name.
    EXPECT_EQ(control->calls.back(), "reload");
    EXPECT_NE(std::find(control->calls.begin(), control->calls.end(), "bootout job.service"),
              control->calls.end());

    auto disabled = find("job.service");
    try {
        s.disable(disabled);
        // FAIL returns from the test and does not throw, so the handler below sees only the
        // scanner's own exception.
        FAIL();
    } catch (const LaunchAgentScanner::Failure& f) {
        EXPECT_EQ(f.error, LaunchAgentScanner::ActionError::alreadyDone);
        EXPECT_STREQ(f.what(), "Nothing to change.");
    }
    s.enable(disabled);
    EXPECT_TRUE(fs::exists(folders.units / "job.service"));
    // The logged name has no suffix, so the file was renamed back before the start was asked for.
    EXPECT_EQ(control->calls.back(), "bootstrap job.service");

    control->bootstrapWorks = false;
    // The fake still lists the unit as loaded after the earlier stop, so the set is emptied by
    // hand. The log is cleared because the next check compares all of it.
    control->loaded.clear();
    control->calls.clear();
    s.disable(find("job.service"));
    // The one isLoaded comes from the scan inside find(); disable relies on the item's `loaded`
    // value and adds only the reload.
    EXPECT_EQ(control->calls,
              (std::vector<std::string>{"isLoaded job.service", "reload"})); // not loaded: no stop
    try {
        s.enable(find("job.service"));
        FAIL();
    } catch (const LaunchAgentScanner::Failure& f) {
        EXPECT_EQ(f.error, LaunchAgentScanner::ActionError::bootstrapFailed);
        EXPECT_TRUE(fs::exists(folders.units / "job.service")); // the file is back anyway
    }
}

TEST_F(Fixture, DisableNeverOverwritesAnEarlierDisabledCopy) {
    // An agent disabled once, then made again under its plain name by its app.
    for (const auto& [folder, name] : {std::pair{folders.units, std::string("job.service")},
                                       std::pair{folders.autostart, std::string("tool.desktop")}}) {
        SCOPED_TRACE(name);
        write(folder / (name + ".disabled-by-havlorn"), "older");
        write(folder / name, name.ends_with(".service")
                                 ? "[Service]\nExecStart=/bin/sh\n"
                                 : "[Desktop Entry]\nType=Application\nExec=/bin/true\n");
        std::optional<LaunchAgentItem> plain;
        // Both files would carry the same label, so find() could return either one; the loop also
        // requires that the item is not disabled.
        for (auto& i : scanner().scan())
            if (i.label == name && !i.isDisabledByHavlorn) plain = i;
        ASSERT_TRUE(plain);
        try {
            scanner().disable(*plain);
            FAIL() << "disable went over the older copy";
        } catch (const LaunchAgentScanner::Failure& f) {
            // On Linux a plain rename replaces an existing target without an error, so the older
            // copy survives only if disable refuses to go over it.
            EXPECT_EQ(f.error, LaunchAgentScanner::ActionError::renameFailed);
        }
        std::ifstream older(folder / (name + ".disabled-by-havlorn"));
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(older), {}), "older");
        EXPECT_TRUE(fs::exists(folder / name));
    }
}

TEST_F(Fixture, ActionsOutsideTheFoldersAreRefused) {
    write(dir / "elsewhere/job.service", "[Service]\nExecStart=/bin/sh\n");
    // Items are built by hand because a scan would not list these files; disable must judge the
    // path it is given.
    const auto itemAt = [](fs::path url, std::string label) {
        LaunchAgentItem i;
        i.url = std::move(url);
        i.label = std::move(label);
        return i;
    };
    const auto foreign = itemAt(dir / "elsewhere/job.service", "job.service");
    // This file is never written: being below a subfolder of the units folder is already enough
    // for a refusal.
    const auto nested = itemAt(folders.units / "a.wants/job.service", "job.service");
    write(folders.vendorUnits[0] / "v.service", "[Service]\n");
    write(folders.units / "v.service", "[Service]\nExecStart=/bin/sh\n");
    const auto overriding = itemAt(folders.units / "v.service", "v.service");
    for (const auto& item : {foreign, nested, overriding}) {
        try {
            scanner().disable(item);
            ADD_FAILURE() << item.url;
        } catch (const LaunchAgentScanner::Failure& f) {
            EXPECT_EQ(f.error, LaunchAgentScanner::ActionError::outsideUserAgents);
        }
    }
    EXPECT_TRUE(fs::exists(dir / "elsewhere/job.service"));
    EXPECT_TRUE(fs::exists(folders.units / "v.service"));
    // The refusal comes before the manager is asked for anything, even a reload.
    EXPECT_TRUE(control->calls.empty());
}

} // namespace
