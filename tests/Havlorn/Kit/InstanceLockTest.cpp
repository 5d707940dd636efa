/*
 * Takes named lock files in a private runtime folder and checks who gets them: one holder at a
 * time, within a process and across processes, until the holder is destroyed. The outcome is known
 * once the constructor returns, and a lock held by another is a different state from one that
 * could not be tried at all.
 */
#include "Havlorn/Kit/InstanceLock.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace havlorn;

TEST(InstanceLock, oneHolderPerNameUntilItGoes) {
    test::TempDir runtime;
    const auto folder = runtime / "havlorn";
    {
        InstanceLock first("instance", folder);
        ASSERT_TRUE(first.acquired()) << first.error();
        EXPECT_EQ(first.path(), folder / "instance.lock");
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        // The lock made this folder itself, closed to group and others.
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        InstanceLock second("instance", folder);
        EXPECT_EQ(second.state(), InstanceLock::State::heldElsewhere);
        EXPECT_TRUE(InstanceLock("widgets", folder).acquired()) << "another name is another lock";

        // Another process sees it held too.
        const pid_t child = ::fork();
        // _exit skips the destructors and exit handlers the child inherited, so it can't remove
        // the parent's temporary folder or go on running the tests. The answer travels back as the
        // exit status, 0 for held.
        if (child == 0)
            _exit(InstanceLock("instance", folder).state() == InstanceLock::State::heldElsewhere ? 0 : 1);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The inner scope has ended, so `first` is gone and the same name can be taken again.
    EXPECT_TRUE(InstanceLock("instance", folder).acquired()) << "released with its holder";
}

// A folder that cannot be made, or one open to others, is never used.
TEST(InstanceLock, aRuntimeFolderThatCannotBeMadeOrIsOpenFails) {
    test::TempDir dir;
    std::ofstream(dir / "file") << "x";
    // The mode is set by a separate chmod, as the umask would strip bits from the one given at
    // creation.
    std::filesystem::create_directory(dir / "open");
    ::chmod((dir / "open").c_str(), 0777);
    for (const auto& folder : {dir / "file", dir / "open"}) {
        InstanceLock lock("instance", folder);
        EXPECT_EQ(lock.state(), InstanceLock::State::failed) << folder;
        EXPECT_FALSE(lock.error().empty());
    }
    // The open folder was refused before a lock file was put in it.
    EXPECT_FALSE(std::filesystem::exists(dir / "open/instance.lock"));
}
