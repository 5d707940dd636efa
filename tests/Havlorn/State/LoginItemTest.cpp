// Launch at login through the autostart entry: the file as the desktop's
// own validator and our entry reader see it, from folders whose names need
// quoting, and which entries count as ours.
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

} // namespace
} // namespace havlorn
