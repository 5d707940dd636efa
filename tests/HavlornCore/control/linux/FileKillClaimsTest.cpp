// The claims of overlapping stops on a real file: one holder per pid, let go
// with the session or with the program that held it.
#include "HavlornCore/control/linux/FileKillClaims.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace havlorn {
namespace {

using Claim = KillClaims::Claim;

TEST(FileKillClaims, OneStopHoldsAPidUntilItLetsGo) {
    test::TempDir dir;
    const FileKillClaims claims(dir / "Havlorn");
    auto first = claims.begin();
    auto second = claims.begin();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->claim(500), Claim::claimed);
    EXPECT_EQ(second->claim(500), Claim::busy);
    EXPECT_EQ(second->claim(501), Claim::claimed);
    EXPECT_EQ(first->claim(501), Claim::busy);
    EXPECT_EQ(first->claim(500), Claim::claimed) << "a claim held already is held";
    first.reset();
    EXPECT_EQ(second->claim(500), Claim::claimed);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "Havlorn" / FileKillClaims::fileName));
}

// A stop that dies mid-kill leaves no claim behind.
TEST(FileKillClaims, AStopThatDiesLetsGo) {
    test::TempDir dir;
    const FileKillClaims claims(dir.path());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        auto session = claims.begin();
        const char ok = session && session->claim(700) == Claim::claimed ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(ok, 'y');
    auto mine = claims.begin();
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->claim(700), Claim::busy);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(mine->claim(700), Claim::claimed);
}

// Whatever stands in the file's place that is not the user's own file is
// not used: the stop goes on unclaimed.
TEST(FileKillClaims, AnythingButAnOwnFileGivesNoClaims) {
    for (const std::string what : {"link", "folder"}) {
        SCOPED_TRACE(what);
        test::TempDir dir;
        const auto file = dir / FileKillClaims::fileName;
        if (what == "link") {
            std::ofstream(dir / "elsewhere") << "";
            std::filesystem::create_symlink(dir / "elsewhere", file);
        } else {
            std::filesystem::create_directory(file);
        }
        EXPECT_EQ(FileKillClaims(dir.path()).begin(), nullptr);
    }
}

} // namespace
} // namespace havlorn
