// The archive copy: what it copies, skips and refuses, and its size check.
#include "HavlornCore/cleanup/Archiver.h"
#include "HavlornCore/cleanup/linux/TreeCopier.h"
#include "HavlornCore/support/TrashTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>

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

// The copy is made under a temporary name and takes the destination's name
// only once it is checked, so a copy that fails leaves nothing that would
// make the next attempt refuse with "already exists".
TEST(ArchiverTest, aCopyGetsItsNameOnlyWhenItIsComplete) {
    Chats c;
    const std::string destination = c.archive + "/projects";
    struct Case {
        const char* name;
        std::function<void(const std::string& to)> spoil;  // after the copy
        std::optional<Archiver::ArchiveError::Kind> error; // none: another error
    };
    const Case cases[] = {
        {"short copy", [](const std::string& to) { fs::remove(to + "/b.jsonl"); },
         Archiver::ArchiveError::Kind::mismatch},
        {"failed copy", [](const std::string&) { throw std::runtime_error("disk full"); }, std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string copiedTo;
        const Archiver archiver([&](const std::string& from, const std::string& to) {
            copiedTo = to;
            EXPECT_FALSE(fs::exists(destination));
            copyTree(from, to);
            k.spoil(to);
        });
        try {
            archiver.archive(c.source, c.archive);
            ADD_FAILURE() << "accepted a bad copy";
        } catch (const Archiver::ArchiveError& e) {
            EXPECT_EQ(k.error, e.kind);
            EXPECT_EQ(e.path, destination);
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(k.error, std::nullopt) << e.what();
        }
        EXPECT_EQ(fs::path(copiedTo).parent_path(), c.archive);
        EXPECT_NE(copiedTo, destination);
        EXPECT_TRUE(fs::is_empty(c.archive));
        EXPECT_TRUE(fs::exists(c.source + "/b.jsonl"));
    }
    // A good copy then lands under the destination's name, alone.
    EXPECT_EQ(Archiver::system().archive(c.source, c.archive), destination);
    EXPECT_EQ(std::distance(fs::directory_iterator(c.archive), fs::directory_iterator()), 1);
}

// A staged copy is dropped when the move it waited for fails, and a name
// taken meanwhile is never replaced.
TEST(ArchiverTest, aStagedCopyIsCommittedOrDiscarded) {
    Chats c;
    const std::string destination = c.archive + "/projects";
    const Archiver archiver = Archiver::system();

    auto staged = archiver.stage(c.source, c.archive);
    EXPECT_EQ(staged.destination, destination);
    EXPECT_TRUE(fs::exists(staged.copy + "/a/chat.jsonl"));
    Archiver::discard(staged);
    EXPECT_TRUE(fs::is_empty(c.archive));

    staged = archiver.stage(c.source, c.archive);
    fs::create_directory(destination); // taken while the copy waited
    try {
        Archiver::commit(staged);
        ADD_FAILURE() << "replaced " << destination;
    } catch (const Archiver::ArchiveError& e) {
        EXPECT_EQ(e, Archiver::ArchiveError(Archiver::ArchiveError::Kind::exists, destination));
    }
    EXPECT_TRUE(fs::is_empty(destination));
    EXPECT_TRUE(fs::exists(staged.copy + "/b.jsonl"));
    fs::remove(destination);
    EXPECT_EQ(Archiver::commit(staged), destination);
    EXPECT_EQ(fileText(destination + "/b.jsonl"), "b");
    EXPECT_FALSE(fs::exists(staged.copy));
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
