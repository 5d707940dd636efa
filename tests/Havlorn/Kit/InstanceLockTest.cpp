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
    {
        InstanceLock first("instance", runtime.path());
        ASSERT_TRUE(first.acquired()) << first.error();
        EXPECT_EQ(first.path(), runtime / "havlorn" / "instance.lock");
        struct stat st {};
        ASSERT_EQ(::stat((runtime / "havlorn").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        InstanceLock second("instance", runtime.path());
        EXPECT_EQ(second.state(), InstanceLock::State::heldElsewhere);
        EXPECT_TRUE(InstanceLock("widgets", runtime.path()).acquired()) << "another name is another lock";

        // Another process sees it held too.
        const pid_t child = ::fork();
        if (child == 0)
            _exit(InstanceLock("instance", runtime.path()).state() == InstanceLock::State::heldElsewhere ? 0
                                                                                                         : 1);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_TRUE(InstanceLock("instance", runtime.path()).acquired()) << "released with its holder";
}

TEST(InstanceLock, aRuntimeFolderThatCannotBeMadeFails) {
    test::TempDir dir;
    std::ofstream(dir / "file") << "x";
    InstanceLock lock("instance", dir / "file");
    EXPECT_EQ(lock.state(), InstanceLock::State::failed);
    EXPECT_FALSE(lock.error().empty());
}
