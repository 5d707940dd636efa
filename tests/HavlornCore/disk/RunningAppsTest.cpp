// The running-apps set: the user's processes by name, executable and app
// unit, Havlorn's own and other users' left out; and once on the live table.
#include "HavlornCore/disk/RunningApps.h"

#include "HavlornCore/process/ProcessEnumerator.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace havlorn {
namespace {

// Builds one row of the snapshot. The second identity value is the same in each row, so the pid
// tells the rows apart, and the lookup in the first test answers by that pid.
ProcessRecord record(std::int32_t pid, std::uint32_t uid, std::string name, std::optional<std::string> path) {
    ProcessRecord r;
    r.identity = {pid, 1000};
    r.uid = uid;
    r.name = std::move(name);
    r.path = std::move(path);
    return r;
}

TEST(RunningApps, NamesExecutablesAndDesktopIDs) {
    test::TempDir tmp;
    const auto self = tmp / "havlorn";
    std::ofstream(self) << "x";
    const HavlornPrograms havlorn = HavlornPrograms::fromPaths({self});

    const ProcessSnapshot snapshot(Timestamp(), {
                                                    record(10, 1000, "code", "/usr/share/code/Code"),
                                                    record(11, 1000, "gnome-terminal-", "/usr/libexec/gnome-terminal-server"),
                                                    record(12, 1000, "havlorn", self.string()),
                                                    record(13, 0, "Xorg", "/usr/lib/xorg/Xorg"),
                                                    record(14, 1000, "python3", std::nullopt),
                                                });
    // Pid 12 gets an app unit as well, so leaving Havlorn out must drop its unit along with its
    // name.
    const auto lookup = [](std::int32_t pid) -> std::optional<std::string> {
        if (pid == 11) return "org.gnome.Terminal";
        if (pid == 12) return "app.havlorn.Havlorn";
        return std::nullopt;
    };
    // Entries are lowercased and merged: pid 10 gives "code" for both its name and its file Code,
    // pid 11 gives three entries, and pid 14, without path or unit, gives its name alone.
    EXPECT_EQ(runningApps(snapshot, 1000, havlorn, lookup),
              (std::set<std::string>{"code", "gnome-terminal-", "gnome-terminal-server", "org.gnome.terminal", "python3"}));
    EXPECT_EQ(runningApps(snapshot, 0, havlorn), (std::set<std::string>{"xorg"}));
}

TEST(RunningApps, SeesAChildOnTheLiveTable) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // A failed fork gives -1, and kill(-1, SIGKILL) would reach every process the user may signal,
    // so the test must stop here.
    ASSERT_GT(child, 0);
    ProcessEnumerator enumerator;
    std::set<std::string> names;
    // Until exec has run, the child still carries the test's own name, so the table is read again
    // until "sleep" shows up.
    test::waitUntil(
        [&] {
            names = runningApps(enumerator.snapshot(Timestamp::now(), false), ::getuid(), HavlornPrograms());
            return names.count("sleep") > 0;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(20));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Checked after the kill and the wait, so a failure leaves no child behind.
    EXPECT_TRUE(names.count("sleep"));
}

} // namespace
} // namespace havlorn
