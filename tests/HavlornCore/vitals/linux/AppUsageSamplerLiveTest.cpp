/*
 * Runs the sampler against the machine's real /proc, with child processes whose grouping, CPU rate
 * or disk rate can be predicted. A test brings its child into a known state, samples, and looks
 * the child up by pid; the rate tests take a baseline pass first, because a rate exists only
 * between two passes of the same sampler. Children, cgroups and folders are mostly cleaned up by
 * destructors, as a failed ASSERT returns from the test at once. Declaration order therefore
 * matters: what is declared last is torn down first.
 */
#include "HavlornCore/vitals/linux/AppUsageSampler.h"

#include "HavlornCore/support/ChildProcess.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

using namespace havlorn;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// CPU times in /proc come in clock ticks and memory in pages, so the tick rate here and the page
// size below are asked of the system instead of assumed.
std::shared_ptr<ProcFsProcessTable> liveTable() {
    ProcessTableConfig config;
    config.currentUID = static_cast<std::uint32_t>(::geteuid());
    config.clockTicksPerSecond = ::sysconf(_SC_CLK_TCK);
    return std::make_shared<ProcFsProcessTable>(config);
}

AppUsageSampler liveSampler(std::vector<fs::path> dataFolders = {}) {
    return AppUsageSampler(liveTable(), {std::move(dataFolders), {}, ::sysconf(_SC_PAGESIZE)});
}

// Both results point into the sample passed in, so they are valid only while that sample lives and
// is not assigned again. When the pid is not found, the caller's group pointer is left as it was.
const ProcUsage* member(const AppUsageSample& s, std::int32_t pid, const AppUsage** group = nullptr) {
    for (const auto& a : s.apps)
        for (const auto& p : a.procs)
            if (p.pid == pid) {
                if (group) *group = &a;
                return &p;
            }
    return nullptr;
}

// The unified (cgroup2) tree, from our own mount table.
std::optional<fs::path> cgroup2Mount() {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        // The number of optional fields before " - " varies, so the type is read from behind the
        // separator and the mount point as the fifth field from the front. From "30 23 0:26 /
        // /sys/fs/cgroup rw shared:9 - cgroup2 cgroup2 rw" come the type "cgroup2" and the path
        // /sys/fs/cgroup.
        const auto dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream after(line.substr(dash + 3));
        std::string type;
        after >> type;
        if (type != "cgroup2") continue;
        std::istringstream fields(line.substr(0, dash));
        std::string id, parent, devices, root, mountPoint;
        fields >> id >> parent >> devices >> root >> mountPoint;
        return fs::path(mountPoint);
    }
    return std::nullopt;
}

// A child that waits for a byte on a pipe, then runs argv; the test moves it
// into a cgroup first, so everything it starts is born there.
struct GatedChild {
    pid_t pid = -1;
    int gate = -1;
    explicit GatedChild(const std::vector<std::string>& argv, std::optional<uid_t> uid = std::nullopt) {
        int fds[2];
        // Close-on-exec keeps both pipe ends out of the program that is run.
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        // Built before the fork, so the child has only system calls left to make. The pointers
        // refer to argv's own strings, and execv needs the null at the end.
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            char c;
            if (::read(fds[0], &c, 1) != 1) ::_exit(1);
            // The group changes first: once setuid has given up root, setgid would be refused.
            if (uid && (::setgid(*uid) != 0 || ::setuid(*uid) != 0)) ::_exit(2);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        if (pid > 0) ::setpgid(pid, pid); // both sides, so the group exists before either runs on
        ::close(fds[0]);
        gate = fds[1];
    }
    void open() {
        if (gate >= 0) {
            (void)!::write(gate, "x", 1);
            ::close(gate);
            // Marks the gate as used, so a second open() does nothing and the destructor does not
            // close a descriptor number that may since belong to something else.
            gate = -1;
        }
    }
    ~GatedChild() {
        // Closing alone does not release a child still waiting, since it holds its own copy of the
        // write end; the kill below ends it.
        if (gate >= 0) ::close(gate);
        // A failed fork leaves pid at -1, and -pid would then name process 1.
        if (pid > 1) {
            ::kill(-pid, SIGKILL); // its own group: only what it started
            ::waitpid(pid, nullptr, 0);
        }
    }
};

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
    return test::waitUntil(done, limit, 20ms);
}

} // namespace

TEST(AppUsageSamplerLive, AProcessTreeInAnAppUnitGroupsUnderItsEntryName) {
    if (::geteuid() != 0) {
        HAVLORN_SKIP_OR_FAIL("moving a process into a cgroup needs root");
    }
    const auto mount = cgroup2Mount();
    if (!mount) {
        HAVLORN_SKIP_OR_FAIL("no cgroup2 tree mounted");
    }

    test::TempDir data;
    fs::create_directories(data / "applications");
    std::ofstream(data / "applications/org.example.Editor.desktop")
        << "[Desktop Entry]\nType=Application\nName=Editor\nIcon=accessories-text-editor\nExec=editor\n";

    std::random_device rd;
    // The sampler finds the entry's id between the launcher name and the final number:
    // "app-gnome-org.example.Editor-4242.scope" gives "org.example.Editor". Pid and random digits
    // keep runs from colliding on one folder.
    const fs::path unit = *mount / ("app-gnome-org.example.Editor-" + std::to_string(::getpid()) +
                                    std::to_string(rd() % 1000000) + ".scope");
    ASSERT_TRUE(fs::create_directory(unit)) << unit;
    // Declared outside the child's block, so the child is killed and reaped before rmdir is tried;
    // a cgroup that still has members answers EBUSY.
    struct Remove {
        fs::path dir;
        ~Remove() {
            // The kernel empties the group a moment after its last process is reaped.
            test::waitUntil([&] { return ::rmdir(dir.c_str()) == 0 || errno != EBUSY; }, 30s, 10ms);
        }
    } remove{unit};
    {
        // The shell starts one sleep and then becomes the other, so the unit ends up with two
        // processes and child.pid remains the older one.
        GatedChild child({"/bin/sh", "-c", "sleep 60 & exec sleep 61"});
        std::ofstream(unit / "cgroup.procs") << child.pid << std::flush;
        child.open();

        auto sampler = liveSampler({data.path()});
        AppUsageSample sample;
        const AppUsage* group = nullptr;
        // Each round replaces the sample and looks the group up again, so the pointer left at the
        // end belongs to the sample checked below.
        ASSERT_TRUE(waitFor([&] {
            sample = sampler.sample();
            return member(sample, child.pid, &group) && group->processes >= 2;
        })) << "the tree never settled";
        EXPECT_EQ(group->name, "Editor");
        EXPECT_EQ(group->bundleID, "org.example.Editor");
        EXPECT_EQ(group->mainPID, child.pid); // the earliest member of the unit
        EXPECT_EQ(group->processes, 2);
        EXPECT_TRUE(member(sample, child.pid)->isMain);
        EXPECT_EQ(sampler.appOfPID().at(child.pid), "Editor");
        EXPECT_EQ(sampler.icon(*group), "accessories-text-editor");
    }
}

TEST(AppUsageSamplerLive, AnotherUsersProcessIsSystem) {
    if (::geteuid() != 0) {
        HAVLORN_SKIP_OR_FAIL("starting a process as uid 65534 needs root");
    }
    GatedChild child({"/bin/sleep", "60"}, 65534);
    child.open();
    auto sampler = liveSampler();
    // Until setuid has run, the child still has the test's own uid and would not be grouped as
    // another user's.
    ASSERT_TRUE(waitFor([&] {
        std::ifstream status("/proc/" + std::to_string(child.pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.starts_with("Uid:")) return line.find("65534") != std::string::npos;
        return false;
    }));
    const auto sample = sampler.sample();
    const AppUsage* group = nullptr;
    ASSERT_TRUE(member(sample, child.pid, &group));
    EXPECT_EQ(group->name, "System");
    EXPECT_EQ(group->bundleID, std::nullopt);
    EXPECT_EQ(sampler.icon(*group), "computer");
    EXPECT_GT(sample.processCount, 1);
}

namespace {

std::uint64_t ownWriteBytes() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    // The whole key is compared, so "cancelled_write_bytes:" cannot match. If the file can't be
    // read the result is 0 both times, and the folder counts as not charging.
    while (io >> key >> value)
        if (key == "write_bytes:") return value;
    return 0;
}

// A fresh folder on a file system whose writes the kernel charges to the writer. tmpfs, and
// network or FUSE mounts that write through, charge none, and CI checkouts may sit on one.
std::optional<fs::path> writeChargingFolder() {
    std::vector<fs::path> candidates{fs::read_symlink("/proc/self/exe").parent_path(), "/var/tmp"};
    if (const char* home = std::getenv("HOME")) candidates.emplace_back(home);
    candidates.emplace_back(fs::temp_directory_path());
    for (const auto& base : candidates) {
        // mkdtemp replaces the X's in place, so afterwards the pattern is the folder's real name.
        std::string pattern = (base / "appusage-dd-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) continue;
        const fs::path dir = pattern;
        constexpr std::size_t kProbe = 1u << 20;
        const auto before = ownWriteBytes();
        {
            std::ofstream probe(dir / "probe", std::ios::binary);
            probe << std::string(kProbe, 'p');
        }
        // The probe's stream is closed by now, so its data has reached the kernel. Half is enough:
        // 524288 of the 1048576 bytes.
        const bool charged = ownWriteBytes() - before >= kProbe / 2;
        std::error_code ec;
        if (charged) {
            fs::remove(dir / "probe", ec);
            // The caller owns the emptied folder and has to remove it.
            return dir;
        }
        fs::remove_all(dir, ec);
    }
    return std::nullopt;
}

} // namespace

TEST(AppUsageSamplerLive, DdWritingToDiskGetsAWriteRateOnItsOwnPid) {
    const auto folder = writeChargingFolder();
    if (!folder) GTEST_SKIP() << "no file system here charges written bytes to the writer";
    const fs::path dir = *folder;
    struct Remove {
        fs::path dir;
        ~Remove() {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } remove{dir};

    // With fullblock, dd collects 64 KiB before it writes, so input must come in whole blocks or
    // the rest stays in its buffer. The amounts below are 128 and 4 blocks.
    test::ChildProcess dd({"dd", "of=" + (dir / "out").string(), "bs=64k", "iflag=fullblock", "status=none"},
                          (dir / "dd.log").string(), {}, std::nullopt, true);
    auto sampler = liveSampler();
    const auto start = std::chrono::steady_clock::now();
    sampler.sample(start);
    constexpr std::size_t kBytes = 8u << 20;
    dd.writeInput(std::string(kBytes, 'x'));
    ASSERT_TRUE(waitFor([&] {
        std::error_code ec;
        return fs::file_size(dir / "out", ec) >= kBytes;
    }));
    const auto now = std::chrono::steady_clock::now();
    const auto sample = sampler.sample(now);
    const AppUsage* group = nullptr;
    const auto* proc = member(sample, dd.pid(), &group);
    ASSERT_TRUE(proc);
    // Rate times elapsed time gives the bytes back, so the check does not depend on how long the
    // write took. It needs the same two time points the sampler was given.
    const double seconds = std::chrono::duration<double>(now - start).count();
    // Pages are counted as dd dirties them, so the pass sees every byte.
    EXPECT_NEAR(proc->diskWrite * seconds, static_cast<double>(kBytes), 64.0 * 1024);
    EXPECT_GE(group->diskWrite, proc->diskWrite);

    // Then dd sits still for two passes and writes a little, in far less
    // than a clock tick of CPU: the next pass still sees every byte.
    sampler.sample(std::chrono::steady_clock::now());
    // Kept because the next rate is measured from this pass, not from the first one.
    const auto still = std::chrono::steady_clock::now();
    const auto idle = sampler.sample(still);
    const auto* idleProc = member(idle, dd.pid());
    ASSERT_TRUE(idleProc);
    EXPECT_EQ(idleProc->diskWrite, 0.0);
    constexpr std::size_t kMore = 256u << 10;
    dd.writeInput(std::string(kMore, 'y'));
    ASSERT_TRUE(waitFor([&] {
        std::error_code ec;
        return fs::file_size(dir / "out", ec) >= kBytes + kMore;
    }));
    const auto later = std::chrono::steady_clock::now();
    const auto after = sampler.sample(later);
    const auto* moreProc = member(after, dd.pid());
    ASSERT_TRUE(moreProc);
    EXPECT_NEAR(moreProc->diskWrite * std::chrono::duration<double>(later - still).count(),
                static_cast<double>(kMore), 64.0 * 1024);
    // End of input lets dd finish by itself, so this must come before the wait.
    dd.closeInput();
    dd.wait(30);
}

TEST(AppUsageSamplerLive, ACPUBurnerGetsItsRate) {
    test::TempDir dir;
    test::ChildProcess burner({"/bin/sh", "-c", "while :; do :; done"}, (dir / "log").string());
    auto sampler = liveSampler();
    sampler.sample();
    EXPECT_FALSE(sampler.cpuByPID().contains(burner.pid())); // measured once: no rate yet
    std::this_thread::sleep_for(1s);
    const auto sample = sampler.sample();
    const AppUsage* group = nullptr;
    const auto* proc = member(sample, burner.pid(), &group);
    ASSERT_TRUE(proc);
    // A busy loop on a shared machine: well above idle, at most one core.
    EXPECT_GT(proc->cpu, 5.0);
    // The rate is a percentage of one core. The extra point leaves room for tick rounding: at 100
    // ticks a second, one tick more in a second is 1 percent.
    EXPECT_LE(proc->cpu, 101.0);
    EXPECT_DOUBLE_EQ(sampler.cpuByPID().at(burner.pid()), proc->cpu);
    EXPECT_GT(group->cpuSeconds, 0.0);
    EXPECT_GT(sample.seconds, 0.9);
    burner.stop(1);
}

// A program run from memory: its comm and executable link name only the
// memfd ("/memfd:sealed-… (deleted)"), which must not become an app.
TEST(AppUsageSamplerLive, AProgramRunFromAMemfdIsNamedAsItWasStarted) {
    // Without MFD_ALLOW_SEALING the seals below would be refused. Close-on-exec works with fexecve
    // because the program is a binary; a script's interpreter could no longer open it.
    const int code = ::memfd_create("sealed-havlorn-test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    ASSERT_GE(code, 0);
    {
        std::ifstream in("/bin/sleep", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        ASSERT_EQ(::write(code, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // Sealed only after the full copy, since F_SEAL_WRITE blocks further writes.
        ASSERT_EQ(::fcntl(code, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL), 0);
    }
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The path need not exist: fexecve runs the descriptor, and this string only becomes
        // argv[0], whose last part is the expected name.
        char* argv[] = {const_cast<char*>("/opt/example/napper"), const_cast<char*>("60"), nullptr};
        ::fexecve(code, argv, environ);
        ::_exit(127);
    }
    ::close(code);
    struct Reap {
        pid_t pid;
        ~Reap() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reap{pid};
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    // Before the exec, the link still points to the test binary. A failed read gives an empty
    // path, which simply means another try.
    ASSERT_TRUE(waitFor([&] {
        std::error_code error;
        return fs::read_symlink(exe, error).string().starts_with("/memfd:");
    })) << "the child never ran from the memfd";

    auto sampler = liveSampler();
    const auto sample = sampler.sample();
    const AppUsage* group = nullptr;
    const auto* proc = member(sample, pid, &group);
    ASSERT_TRUE(proc);
    EXPECT_EQ(proc->name, "napper");
    EXPECT_EQ(group->name, "napper");
    for (const auto& app : sample.apps)
        EXPECT_FALSE(app.name.starts_with("memfd:")) << app.name;
}
