// The archive copy: what it copies, skips and refuses, and its size check.
#include "HavlornCore/cleanup/Archiver.h"
#include "HavlornCore/support/TrashTestSupport.h"
#include "HavlornCore/cleanup/linux/TreeCopier.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace havlorn {
namespace {

using test::fileText;
using test::TempDir;
using test::writeFile;

namespace fs = std::filesystem;

struct Chats {
    TempDir dir;
    std::string source = (dir / "projects").string();
    std::string archive = (dir / "archive folder").string();
    Chats() {
        writeFile(source + "/a/chat.jsonl", std::string(200000, 'a'));
        writeFile(source + "/b.jsonl", "b");
        fs::create_symlink("a/chat.jsonl", source + "/link");
        ::mkfifo((source + "/pipe").c_str(), 0600); // opening it would block the run
    }
};

TEST(ArchiverTest, copiesFilesAndLinksAndSkipsSpecialFiles) {
    Chats c;
    int kernelCalls = 0;
    CopySyscalls calls = CopySyscalls::system();
    calls.copyFileRange = [&](int, int, size_t) -> ssize_t {
        ++kernelCalls;
        errno = EXDEV; // another file system: read and write instead
        return -1;
    };
    const Archiver archiver(
        [&](const std::string& from, const std::string& to) { copyTree(from, to, calls); });
    const std::string copy = archiver.archive(c.source, c.archive);
    EXPECT_EQ(copy, c.archive + "/projects");
    EXPECT_EQ(fileText(copy + "/a/chat.jsonl"), std::string(200000, 'a'));
    EXPECT_EQ(fs::read_symlink(copy + "/link"), "a/chat.jsonl");
    EXPECT_FALSE(fs::exists(fs::symlink_status(copy + "/pipe")));
    EXPECT_GT(kernelCalls, 0);
    EXPECT_EQ(Archiver::contentSize(copy), (DiskWalker::ContentSize{200001, 2}));
    EXPECT_TRUE(fs::exists(c.source + "/b.jsonl"));

    // Done once, a second archive finds the copy and refuses.
    try {
        Archiver::system().archive(c.source, c.archive);
        FAIL() << "overwrote an archive";
    } catch (const Archiver::ArchiveError& e) {
        EXPECT_EQ(e, Archiver::ArchiveError(Archiver::ArchiveError::Kind::exists, copy));
    }
}

TEST(ArchiverTest, aCopyThatLosesAFileIsAMismatchAndStays) {
    Chats c;
    const Archiver lossy([](const std::string& from, const std::string& to) {
        copyTree(from, to);
        fs::remove(to + "/b.jsonl");
    });
    try {
        lossy.archive(c.source, c.archive);
        FAIL() << "accepted a short copy";
    } catch (const Archiver::ArchiveError& e) {
        EXPECT_EQ(e, Archiver::ArchiveError(Archiver::ArchiveError::Kind::mismatch, c.archive + "/projects"));
    }
    EXPECT_TRUE(fs::exists(c.archive + "/projects/a/chat.jsonl"));
    EXPECT_TRUE(fs::exists(c.source + "/b.jsonl"));
}

TEST(ArchiverTest, anArchiveFolderMustNotOverlapAnItemAsTextOrRealPath) {
    Chats c;
    const std::string d = c.dir.path().string();
    fs::create_directory_symlink(c.source + "/a", d + "/looks-outside");
    const struct {
        std::string folder;
        bool overlaps;
    } cases[] = {
        {c.source, true},
        {c.source + "/", true},
        {c.source + "/a/new", true},
        {d, true},
        {d + "/projects2", false},
        {c.archive, false},
        {d + "/looks-outside", true},
        {d + "/looks-outside/not-yet", true},
    };
    for (const auto& k : cases)
        EXPECT_EQ(Archiver::overlaps(k.folder, c.source), k.overlaps) << k.folder;

    EXPECT_THROW(Archiver::system().archive(c.source, d + "/looks-outside/archive"), std::invalid_argument);
    EXPECT_FALSE(fs::exists(c.source + "/a/archive"));
}

} // namespace
} // namespace havlorn
