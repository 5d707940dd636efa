/*
 * Checks how an AppImage is told from other files, and what can be read from its file name. The
 * tests of the magic bytes, the name's ending, the stem and the version work on plain strings and
 * touch no disk. The last test builds a folder tree with AppsFixture and checks the search, which
 * goes by name and place, and then the check of a single file, which also looks at its content.
 */
#include "HavlornCore/apps/AppImage.h"

#include "HavlornCore/apps/AppsFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace havlorn;
using namespace havlorn::test;

TEST(AppImage, MagicNeedsElfAndTheMarkOfTypeOneOrTwo) {
    // The length is given because the text ends in a zero byte, which would otherwise be cut off.
    // The literal is split after \x7f because E is a hex digit and would be read as part of the
    // escape. With these 8 bytes in front, the mark "AI" and its type sit at offsets 8 to 10.
    const std::string elf("\x7f"
                          "ELF\x02\x01\x01\x00",
                          8);
    struct Case {
        std::string head;
        bool want;
    } cases[] = {
        {elf + "AI\x01", true},
        {elf + "AI\x02", true},
        {elf + "AI\x03", false},
        {elf + "AI\x00", false},
        {elf + "ai\x02", false},
        {elf + std::string("\0\0\0", 3), false}, // a plain ELF program
        {"\x7f"
         "ELG\x02\x01\x01\x00"
         "AI\x02",
         false},
        {elf + "AI", false}, // too short
    };
    // PrintToString escapes the unprintable bytes, so a failure message stays readable.
    for (const auto& c : cases)
        EXPECT_EQ(appimage::hasMagic(c.head), c.want) << testing::PrintToString(c.head);
}

TEST(AppImage, NamesEndInAppImageInAnyCase) {
    EXPECT_TRUE(appimage::hasAppImageName("Editor.AppImage"));
    EXPECT_TRUE(appimage::hasAppImageName("editor.appimage"));
    EXPECT_TRUE(appimage::hasAppImageName("Editor.APPIMAGE"));
    // Something must stand before the ending, so the bare ending is no name.
    EXPECT_FALSE(appimage::hasAppImageName(".AppImage"));
    EXPECT_FALSE(appimage::hasAppImageName("Editor.AppImage.zs-sync"));
    EXPECT_FALSE(appimage::hasAppImageName("Editor"));
}

TEST(AppImage, StemDropsVersionAndArchitecture) {
    // Only trailing parts go: "My-App-1.0" loses "1.0" but keeps its inner hyphen, and the digit
    // that starts "3D-Viewer" stays.
    const std::pair<std::string, std::string> cases[] = {
        {"Editor-2.1.0-x86_64.AppImage", "Editor"},
        {"My-App-1.0.AppImage", "My-App"},
        {"tool_v3.2.appimage", "tool"},
        {"Editor-x86_64.AppImage", "Editor"},
        {"Editor.AppImage", "Editor"},
        {"3D-Viewer.AppImage", "3D-Viewer"},
    };
    for (const auto& [name, want] : cases)
        EXPECT_EQ(appimage::stem(name), want) << name;
    // Unlike stem(), this removes the ending alone and keeps version and architecture.
    EXPECT_EQ(appimage::fileStem("Editor-2.1.0-x86_64.appimage"), "Editor-2.1.0-x86_64");
}

TEST(AppImage, VersionIsTheDottedPartAfterTheName) {
    // A number without a dot does not count, so "App 10" has no version. A leading v is dropped:
    // "v3.2" gives "3.2".
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"Editor-2.1.0-x86_64.AppImage", "2.1.0"},
        {"My-App-1.0.AppImage", "1.0"},
        {"tool_v3.2.appimage", "3.2"},
        {"balenaEtcher-1.18.11-x64.AppImage", "1.18.11"},
        {"Editor-x86_64.AppImage", std::nullopt},
        {"Editor.AppImage", std::nullopt},
        {"App 10.AppImage", std::nullopt},
        {"3D-Viewer.AppImage", std::nullopt},
    };
    for (const auto& [name, want] : cases)
        EXPECT_EQ(appimage::version(name), want) << name;
}

TEST(AppImage, SearchIsTwoLevelsAndTheFileDecides) {
    AppsFixture f;
    const auto apps = f.home + "/Applications";
    f.appImage("Applications/B.AppImage");
    f.appImage("Applications/a.appimage");
    f.appImage("Applications/Tools/Inner.AppImage");
    f.appImage("Applications/Tools/Deeper/Lost.AppImage");
    f.appImage("Applications/.Hidden.AppImage");
    f.appImage("Applications/Tools/.Hidden.AppImage");
    writeFile(apps + "/notes.txt", "x");
    // A link to a folder is not searched.
    std::filesystem::create_symlink(apps + "/Tools", apps + "/Linked");
    // The order is by byte, capitals before small letters: B, Tools, a. Lost.AppImage lies a level
    // too deep, and hidden names are left out on both levels.
    EXPECT_EQ(appimage::candidates(apps),
              (std::vector<std::string>{apps + "/B.AppImage", apps + "/Tools/Inner.AppImage",
                                        apps + "/a.appimage"}));
    EXPECT_TRUE(appimage::candidates(f.home + "/missing").empty());

    EXPECT_TRUE(appimage::isAppImageFile(apps + "/B.AppImage"));
    writeFile(apps + "/plain.AppImage", "\x7f"
                                        "ELF not an AppImage");
    EXPECT_FALSE(appimage::isAppImageFile(apps + "/plain.AppImage"));
    // The target passes the check two steps above, so it is the link itself that is refused.
    std::filesystem::create_symlink(apps + "/B.AppImage", apps + "/link.AppImage");
    EXPECT_FALSE(appimage::isAppImageFile(apps + "/link.AppImage"));
    // A FIFO never blocks the check.
    ASSERT_EQ(::mkfifo((apps + "/pipe.AppImage").c_str(), 0644), 0);
    // Opening a FIFO for reading normally waits for a writer. None comes here, so a blocking open
    // would hang the test instead of failing it.
    EXPECT_FALSE(appimage::isAppImageFile(apps + "/pipe.AppImage"));
}
