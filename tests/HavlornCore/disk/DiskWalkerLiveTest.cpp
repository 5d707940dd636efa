// measure() against du on real trees: `du -sxB1` must give the same bytes for
// every fixture (hard links inside and outside, links, a sparse file, a
// folder uid 65534 cannot read, a tmpfs mounted inside in a private mount
// namespace), and `du -sB1 OUTSIDE ROOT`'s second figure must equal
// uniqueBytes when every outside link lies in OUTSIDE. Only folders end the
// walk at a device boundary: on an overlay whose layers lie on other file
// systems, files report their layer's device and count all the same (du -x
// leaves them out, plain du counts them).
#include "HavlornCore/disk/DiskWalker.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace havlorn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

void writeFile(const fs::path& path, std::size_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << std::string(size, 'x');
}

struct DuResult {
    int status = -1;
    std::vector<std::uint64_t> figures; // one per line, in order
};

// Runs du with the arguments; its figures and exit status.
DuResult runDu(const std::vector<std::string>& args) {
    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::close(out[0]);
        std::vector<char*> argv;
        std::string du = "du";
        argv.push_back(du.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp("du", argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    DuResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        result.figures.push_back(std::stoull(line.substr(0, line.find('\t'))));
    return result;
}

// Runs `body` in a forked child and returns what it printed to the pipe
// (empty when the child failed).
std::string inChild(const std::function<std::string()>& body) {
    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        const std::string text = body();
        if (::write(out[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(3);
        ::_exit(0);
    }
    ::close(out[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : std::string();
}

struct Fixture {
    const char* name;
    std::function<void(const fs::path& root, const fs::path& outside)> build;
    // Outside links all lie in `outside`, so du's second figure is uniqueBytes.
    bool checkUnique = false;
};

const Fixture fixtures[] = {
    {"nested files",
     [](const fs::path& root, const fs::path&) {
         for (int d = 0; d < 5; ++d)
             for (int f = 0; f < 7; ++f)
                 writeFile(root / ("d" + std::to_string(d)) / "sub" / ("f" + std::to_string(f)), 997 * f * d);
     }},
    {"hard links inside",
     [](const fs::path& root, const fs::path&) {
         writeFile(root / "a/file", 70000);
         fs::create_directories(root / "b");
         fs::create_hard_link(root / "a/file", root / "b/again");
         fs::create_hard_link(root / "a/file", root / "third");
     }},
    {"hard links outside",
     [](const fs::path& root, const fs::path& outside) {
         writeFile(root / "store/blob", 123456);
         writeFile(root / "own", 4096);
         fs::create_directories(outside);
         fs::create_hard_link(root / "store/blob", outside / "blob");
         writeFile(root / "both/x", 50000);
         fs::create_hard_link(root / "both/x", root / "both/y");
         fs::create_hard_link(root / "both/x", outside / "x");
     },
     true},
    {"symlinks",
     [](const fs::path& root, const fs::path& outside) {
         writeFile(outside / "far/file", 200000);
         writeFile(root / "near", 3000);
         fs::create_directory_symlink(outside / "far", root / "to-folder");
         fs::create_symlink(root / "near", root / "to-file");
         fs::create_symlink(std::string(300, 'z'), root / "long-dangling"); // a slow link takes a block
     }},
    {"sparse file",
     [](const fs::path& root, const fs::path&) {
         fs::create_directories(root);
         const int fd = ::open((root / "sparse").c_str(), O_CREAT | O_WRONLY, 0644);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::pwrite(fd, "data", 4, 50'000'000), 4);
         ::close(fd);
     }},
};

TEST(DiskWalkerAgainstDu, FixtureTable) {
    for (const Fixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        TempDir tmp;
        const fs::path root = tmp / "root";
        fs::create_directories(root);
        fixture.build(root, tmp / "outside");
        const Measurement m = DiskWalker::measure(root);
        const DuResult du = runDu({"-sxB1", root});
        ASSERT_EQ(du.status, 0);
        ASSERT_EQ(du.figures.size(), 1u);
        EXPECT_EQ(m.bytes, du.figures[0]);
        EXPECT_FALSE(m.noAccess);
        if (fixture.checkUnique) {
            const DuResult both = runDu({"-sB1", tmp / "outside", root});
            ASSERT_EQ(both.figures.size(), 2u);
            EXPECT_EQ(m.uniqueBytes, both.figures[1]);
            EXPECT_LT(m.uniqueBytes, m.bytes);
        } else {
            EXPECT_EQ(m.uniqueBytes, m.bytes);
        }
    }
}

bool dropToNobody() { return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0; }

TEST(DiskWalkerAgainstDu, UnreadableFolderAsAnotherUser) {
    if (::geteuid() != 0) {
        HAVLORN_SKIP_OR_FAIL("needs root to drop to uid 65534");
    }
    TempDir tmp;
    const fs::path root = tmp / "root";
    writeFile(root / "open/file", 30000);
    writeFile(root / "closed/hidden", 80000);
    writeFile(root / "closed/more/deep", 10000);
    // mkdtemp gives 0700; the other user must reach the root.
    fs::permissions(tmp.path(), fs::perms(0755));
    fs::permissions(root / "closed", fs::perms(0700));

    const std::string answer = inChild([&]() -> std::string {
        if (!dropToNobody()) return {};
        const Measurement m = DiskWalker::measure(root);
        const DuResult du = runDu({"-sxB1", root});
        std::ostringstream out;
        out << m.bytes << ' ' << m.noAccess << ' ' << du.status << ' '
            << (du.figures.empty() ? 0 : du.figures[0]);
        return out.str();
    });
    ASSERT_FALSE(answer.empty());
    std::uint64_t bytes = 0, duBytes = 0;
    int noAccess = 0, duStatus = 0;
    std::istringstream(answer) >> bytes >> noAccess >> duStatus >> duBytes;
    EXPECT_EQ(duStatus, 1);    // du says it could not read everything...
    EXPECT_EQ(bytes, duBytes); // ...and counts what it could, as we do
    EXPECT_TRUE(noAccess);
    // Root sees more: the closed folder's content.
    EXPECT_GT(DiskWalker::measure(root).bytes, bytes);
}

TEST(DiskWalkerAgainstDu, MountInsideIsLeftOut) {
    if (::geteuid() != 0) {
        HAVLORN_SKIP_OR_FAIL("needs root for a private mount namespace");
    }
    TempDir tmp;
    const fs::path root = tmp / "root";
    writeFile(root / "local", 40000);
    fs::create_directories(root / "mnt");

    const std::string answer = inChild([&]() -> std::string {
        // Private propagation first, so the tmpfs never reaches the host.
        if (::unshare(CLONE_NEWNS) != 0) return {};
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return {};
        if (::mount("tmpfs", (root / "mnt").c_str(), "tmpfs", 0, "size=8m") != 0) return {};
        writeFile(root / "mnt/on-tmpfs", 1'000'000);
        const Measurement m = DiskWalker::measure(root);
        const DuResult du = runDu({"-sxB1", root});
        const Measurement inside = DiskWalker::measure(root / "mnt");
        std::ostringstream out;
        out << m.bytes << ' ' << du.status << ' ' << (du.figures.empty() ? 0 : du.figures[0]) << ' '
            << m.children.count("mnt") << ' ' << inside.bytes;
        return out.str();
    });
    ASSERT_FALSE(answer.empty()) << "the child could not mount a tmpfs";
    std::uint64_t bytes = 0, duBytes = 0, inside = 0;
    int duStatus = 0, mntChild = 0;
    std::istringstream(answer) >> bytes >> duStatus >> duBytes >> mntChild >> inside;
    EXPECT_EQ(duStatus, 0);
    EXPECT_EQ(bytes, duBytes);
    EXPECT_EQ(mntChild, 0);
    EXPECT_GE(inside, 1'000'000u);                   // measured from its own root, the tmpfs counts
    EXPECT_FALSE(fs::exists(root / "mnt/on-tmpfs")); // nothing leaked to this namespace
}

// An overlay over two tmpfs layers, with a third tmpfs mounted on a folder
// inside: the layers' files count, the mount's do not.
TEST(DiskWalkerAgainstDu, OverlayFilesCountButMountedFoldersDoNot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
    TempDir tmp;
    const fs::path lower = tmp / "lower", upper = tmp / "upper", merged = tmp / "merged";
    for (const auto& folder : {lower, upper, merged})
        fs::create_directories(folder);

    const std::string answer = inChild([&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0) return {};
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return {};
        if (::mount("tmpfs", lower.c_str(), "tmpfs", 0, "size=8m") != 0) return {};
        if (::mount("tmpfs", upper.c_str(), "tmpfs", 0, "size=8m") != 0) return {};
        writeFile(lower / "project/from-lower", 300'000);
        fs::create_directories(upper / "data");
        fs::create_directories(upper / "work");
        const std::string options = "lowerdir=" + lower.string() + ",upperdir=" + (upper / "data").string() +
                                    ",workdir=" + (upper / "work").string();
        if (::mount("overlay", merged.c_str(), "overlay", 0, options.c_str()) != 0) return "no overlay";
        writeFile(merged / "project/from-upper", 500'000);
        fs::create_directories(merged / "mnt");
        if (::mount("tmpfs", (merged / "mnt").c_str(), "tmpfs", 0, "size=8m") != 0) return {};
        writeFile(merged / "mnt/elsewhere", 700'000);

        struct stat dir {
        }, file{};
        ::lstat(merged.c_str(), &dir);
        ::lstat((merged / "project/from-lower").c_str(), &file);
        const Measurement m = DiskWalker::measure(merged);
        const DuResult all = runDu({"-sB1", "--exclude=mnt", merged});
        std::ostringstream out;
        out << (dir.st_dev != file.st_dev) << ' ' << m.bytes << ' ' << all.status << ' '
            << (all.figures.empty() ? 0 : all.figures[0]) << ' ' << m.files << ' '
            << (m.children.count("project") ? m.children.at("project") : 0);
        return out.str();
    });
    if (answer == "no overlay") GTEST_SKIP() << "this kernel mounts no overlay here";
    ASSERT_FALSE(answer.empty()) << "the child could not mount its file systems";
    std::uint64_t bytes = 0, duBytes = 0, project = 0;
    int devicesDiffer = 0, duStatus = 0;
    std::int64_t files = 0;
    std::istringstream(answer) >> devicesDiffer >> bytes >> duStatus >> duBytes >> files >> project;
    EXPECT_TRUE(devicesDiffer) << "the overlay's files should report their layer's device";
    EXPECT_EQ(duStatus, 0);
    EXPECT_EQ(bytes, duBytes);
    EXPECT_GE(bytes, 800'000u);
    EXPECT_EQ(files, 2);
    EXPECT_GE(project, 800'000u);
}

} // namespace
} // namespace havlorn
