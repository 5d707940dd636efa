// The user-dirs.dirs reader: which values count, disabled entries, defaults.
#include "HavlornCore/disk/UserDirs.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace havlorn {
namespace {

TEST(UserDirs, ValuesThatCountAndDefaults) {
    const std::string text = "# written by xdg-user-dirs-update\n"
                             "XDG_DESKTOP_DIR=\"$HOME\"\n"               // disabled
                             "XDG_DOWNLOAD_DIR=\"$HOME/Hämtningar\"\n"
                             "  XDG_VIDEOS_DIR = \"/media/films/\"  \n" // absolute, trailing "/" dropped
                             "XDG_MUSIC_DIR=\"Music\"\n"                // relative: does not count
                             "XDG_PICTURES_DIR=$HOME/Pics\n"            // unquoted: does not count
                             "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n"
                             "XDG_TEMPLATES_DIR=\"$HOME/\"\n"           // the home again: disabled
                             "XDG_PUBLICSHARE_DIR=\"${HOME}/Public\"\n" // not the accepted form
                             "XDG_UNKNOWN_DIR=\"$HOME/x\"\n";
    const UserDirs dirs = UserDirs::parse(text, "/home/me");
    EXPECT_EQ(dirs.desktop, std::nullopt);
    EXPECT_EQ(dirs.download, "/home/me/Hämtningar");
    EXPECT_EQ(dirs.videos, "/media/films");
    EXPECT_EQ(dirs.music, "/home/me/Music");
    EXPECT_EQ(dirs.pictures, "/home/me/Pictures");
    EXPECT_EQ(dirs.documents, "/home/me/My \"Docs\"");
    EXPECT_EQ(dirs.templates, std::nullopt);
    EXPECT_EQ(dirs.publicShare, "/home/me/Public");
}

TEST(UserDirs, ReadsTheConfigHomeFileOrFallsBack) {
    test::TempDir tmp;
    const std::string config = (tmp / "config").string();
    EXPECT_EQ(UserDirs::read("/home/me", config).desktop, "/home/me/Desktop");
    std::filesystem::create_directories(config);
    std::ofstream(config + "/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"/home/me/Skrivbord\"\n";
    EXPECT_EQ(UserDirs::read("/home/me", config).desktop, "/home/me/Skrivbord");
    EXPECT_EQ(UserDirs::parse("XDG_DESKTOP_DIR=\"$HOME/D\"\n", "/").desktop, "/D");
}

} // namespace
} // namespace havlorn
