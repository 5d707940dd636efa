// The user-dirs.dirs reader: which values count, disabled entries, defaults.
#include "HavlornCore/disk/UserDirs.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A FIFO in place of the file must not hold the scan's thread (and with it quit).
TEST(UserDirs, AFifoInPlaceOfTheFileIsNeverWaitedOn) {
    test::TempDir tmp;
    const std::string config = (tmp / "config").string();
    std::filesystem::create_directories(config);
    const std::string fifo = config + "/user-dirs.dirs";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto read = std::async(std::launch::async, [&] { return UserDirs::read("/home/me", config); });
    if (read.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // Let the stuck reader go before failing, so the test ends.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        FAIL() << "reading a FIFO waited for a writer";
    }
    EXPECT_EQ(read.get().desktop, "/home/me/Desktop");
}

} // namespace
} // namespace havlorn
