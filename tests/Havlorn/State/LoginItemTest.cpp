// Launch at login through the autostart entry: the file as the desktop's
// own validator and our entry reader see it, from folders whose names need
// quoting, which entries count as ours, and an entry another copy wrote.
#include "Havlorn/State/LoginItem.h"

#include "HavlornCore/desktop/DesktopEntry.h"
#include "HavlornCore/desktop/DesktopExec.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

namespace havlorn {
namespace {

TEST(LoginItem, TheEntryValidatesAndNamesThisProgram) {
    test::TempDir dir;
    const auto config = dir / "con fig 'quoted\"";
    const auto program = dir / "bin dir" / "Hav\"lor`n $HOME \\x";
    LoginItem item(config, program);
    EXPECT_FALSE(item.enabled());
    ASSERT_EQ(item.setEnabled(true), std::nullopt);
    EXPECT_TRUE(item.enabled());
    EXPECT_EQ(item.entryPath(), config / "autostart" / "app.havlorn.Havlorn.desktop");

    const auto entry = DesktopEntry::read(item.entryPath(), {});
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->type, "Application");
    EXPECT_EQ(entry->name, "Havlorn");
    EXPECT_EQ(entry->icon, "app.havlorn.Havlorn");
    EXPECT_EQ(entry->tryExec, program.string()) << "an entry left by a deleted build starts nothing";
    ASSERT_TRUE(entry->exec);
    EXPECT_EQ(desktopexec::split(*entry->exec), (std::vector<std::string>{program.string(), "--login-item"}));
    std::ifstream in(item.entryPath());
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("X-GNOME-Autostart-enabled=true\n"), std::string::npos);

    if (::system("command -v desktop-file-validate >/dev/null 2>&1") != 0)
        HAVLORN_SKIP_OR_FAIL("desktop-file-validate is missing (desktop-file-utils)");
    const std::string command = "desktop-file-validate " + item.entryPath().string();
    // The path holds a single quote: hand it over through the environment.
    ::setenv("HAVLORN_ENTRY", item.entryPath().c_str(), 1);
    const int status = ::system("desktop-file-validate \"$HAVLORN_ENTRY\"");
    ::unsetenv("HAVLORN_ENTRY");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
}

TEST(LoginItem, OnlyOurOwnVisibleEntryCounts) {
    test::TempDir dir;
    const auto program = dir / "bin" / "Havlorn";
    LoginItem item(dir.path(), program);
    std::filesystem::create_directories(item.entryPath().parent_path());

    // Hidden: switched off by the desktop's own settings.
    auto text = *LoginItem::entryText(program) + "Hidden=true\n";
    atomicWrite(item.entryPath(), text);
    EXPECT_FALSE(item.enabled());

    // Another program under our name is not ours, and switching off leaves it.
    atomicWrite(item.entryPath(), "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/other\n");
    EXPECT_FALSE(item.enabled());
    EXPECT_EQ(item.setEnabled(false), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(item.entryPath()));

    // Ours, switched off: the file goes.
    ASSERT_EQ(item.setEnabled(true), std::nullopt);
    EXPECT_TRUE(item.enabled());
    EXPECT_EQ(item.setEnabled(false), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(item.entryPath()));
    EXPECT_FALSE(LoginItem::entryText("/bin/with\nnewline"));
    EXPECT_FALSE(LoginItem::entryText("/bin/100%"));
}

// Two copies of the program, as after a first run from a build tree and an
// install: the entry the first wrote is not the second's, is named with
// whether its program is still there, and is replaced when the second
// switches on. A link to a program starts that program.
TEST(LoginItem, AnEntryOfAnotherCopyIsNamedAndReplaced) {
    namespace fs = std::filesystem;
    test::TempDir dir;
    const auto built = dir / "build" / "Havlorn";
    const auto installed = dir / "opt" / "Havlorn";
    for (const auto& program : {built, installed}) {
        fs::create_directories(program.parent_path());
        atomicWrite(program, "#!/bin/sh\n");
    }
    LoginItem buildTree(dir / "config", built), install(dir / "config", installed);
    ASSERT_EQ(buildTree.setEnabled(true), std::nullopt);
    EXPECT_FALSE(install.enabled());
    EXPECT_EQ(buildTree.otherCopy(), std::nullopt);
    ASSERT_EQ(install.otherCopy(), (LoginItem::OtherCopy{built, true}));
    EXPECT_EQ(LoginItem::note(*install.otherCopy()), "Another copy starts at login: " + built.string());
    fs::remove(built);
    ASSERT_EQ(install.otherCopy(), (LoginItem::OtherCopy{built, false}));
    EXPECT_EQ(LoginItem::note(*install.otherCopy()),
              "The login entry names a copy that is gone, so nothing starts: " + built.string());

    // Switching off is for our own entry only; switching on replaces theirs.
    EXPECT_EQ(install.setEnabled(false), std::nullopt);
    EXPECT_TRUE(fs::exists(install.entryPath()));
    ASSERT_EQ(install.setEnabled(true), std::nullopt);
    EXPECT_TRUE(install.enabled());
    EXPECT_EQ(install.otherCopy(), std::nullopt);

    const auto link = dir / "bin" / "havlorn-app";
    fs::create_directories(link.parent_path());
    fs::create_symlink(installed, link);
    ASSERT_EQ(LoginItem(dir / "config", link).setEnabled(true), std::nullopt);
    EXPECT_TRUE(install.enabled()) << "the entry starts this program through its link";
    EXPECT_EQ(install.otherCopy(), std::nullopt);
}

} // namespace
} // namespace havlorn
