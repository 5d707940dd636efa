// The Trash layer's refusals, names, records and the fallbacks for kernels
// and file systems without renameat2 flags or openat2.
#include "HavlornCore/support/TrashTestSupport.h"

#include <gtest/gtest.h>

#include <regex>

#include <unistd.h>

namespace havlorn {
namespace {

using test::fileText;
using test::identityOf;
using test::TrashHome;
using test::writeFile;

namespace fs = std::filesystem;

int trashErrno(const std::function<void()>& body) {
    try {
        body();
    } catch (const TrashError& e) {
        return e.code().value();
    }
    return 0;
}

std::size_t infoCount(const TrashHome& t) {
    if (!fs::exists(t.trashDir + "/info")) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(t.trashDir + "/info"), {}));
}

TEST(FreedesktopTrashTest, refusalsLeaveTheItemAndNoRecord) {
    TrashHome t;
    const auto trash = t.trash();
    const std::string item = t.home + "/cache";
    writeFile(item + "/x", "x");
    const auto swapped = identityOf(item);
    fs::rename(item, t.home + "/cache-old");
    writeFile(item + "/y", "y"); // another folder now holds the name

    EXPECT_EQ(trashErrno([&] { trash.trash("home dir/cache"); }), EINVAL);
    EXPECT_EQ(trashErrno([&] { trash.trash(t.home + "/missing"); }), ENOENT);
    EXPECT_EQ(trashErrno([&] { trash.trash(item, swapped); }), ESTALE);
    EXPECT_EQ(fileText(item + "/y"), "y");
    EXPECT_EQ(infoCount(t), 0u);

    // The same object passes the check.
    EXPECT_EQ(trash.trash(item, identityOf(item)), t.trashDir + "/files/cache");
}

TEST(FreedesktopTrashTest, recordsThePathEncodedWithALocalDateAndPrivateModes) {
    TrashHome t;
    const std::string item = t.home + "/a b%c\u00E9";
    writeFile(item, "x");
    // The date is the clock's, in the local zone, without an offset.
    ::setenv("TZ", "Australia/Sydney", 1);
    ::tzset();
    TrashSyscalls calls = TrashSyscalls::system();
    calls.clock = [] { return *Timestamp::parseIso8601("2026-03-01T09:30:00Z") + 0.75; };
    t.trash(calls).trash(item);
    ::unsetenv("TZ");
    ::tzset();
    const std::string info = fileText(t.trashDir + "/info/a b%c\u00E9.trashinfo");
    std::string encodedHome;
    for (const char c : t.home)
        encodedHome += c == ' ' ? std::string("%20") : std::string(1, c);
    EXPECT_TRUE(std::regex_match(
        info, std::regex("\\[Trash Info\\]\nPath=" + encodedHome +
                         "/a%20b%25c%C3%A9\nDeletionDate=2026-03-01T20:30:00\n")))
        << info;
    EXPECT_EQ(fs::status(t.trashDir + "/info/a b%c\u00E9.trashinfo").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(t.trashDir).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(FreedesktopTrashTest, takenNamesGetANumberAndLongNamesAreCutAtACharacter) {
    TrashHome t;
    const auto trash = t.trash();
    for (const std::string expected : {"x", "x.2", "x.3"}) {
        writeFile(t.home + "/x", expected);
        EXPECT_EQ(trash.trash(t.home + "/x"), t.trashDir + "/files/" + expected);
    }
    std::string longName;
    for (int i = 0; i < 127; ++i)
        longName += "\u00E9"; // 254 bytes
    for (const std::string suffix : {"", ".2"}) {
        writeFile(t.home + "/" + longName, "long");
        const std::string inTrash = trash.trash(t.home + "/" + longName);
        const std::string name = fs::path(inTrash).filename().string();
        EXPECT_LE(name.size() + std::string(".trashinfo").size(), 255u);
        EXPECT_TRUE(name.ends_with("\u00E9" + suffix)) << name; // a whole character before the suffix
        EXPECT_TRUE(fs::exists(t.trashDir + "/info/" + name + ".trashinfo"));
    }
}

TEST(FreedesktopTrashTest, putBackMovesOnlyTheRecordedObjectOutOfATrash) {
    TrashHome t;
    const auto trash = t.trash();
    const std::string item = t.home + "/notes";
    writeFile(item, "first");
    const std::string inTrash = trash.trash(item);
    const auto id = identityOf(inTrash);

    EXPECT_EQ(trash.restore(inTrash, item, std::nullopt), PutBack::Outcome::notInTrash());
    // A log line edited to point elsewhere: a files/ folder that is no Trash, or no files/ at all.
    writeFile(t.home + "/files/notes", "bait");
    EXPECT_EQ(trash.restore(t.home + "/files/notes", item, identityOf(t.home + "/files/notes")),
              PutBack::Outcome::notInTrash());
    EXPECT_EQ(trash.restore(t.home + "/files", item, identityOf(t.home + "/files")),
              PutBack::Outcome::notInTrash());
    EXPECT_EQ(fileText(t.home + "/files/notes"), "bait");
    EXPECT_FALSE(fs::exists(item));

    // Emptied and refilled under the same name: another inode (made while the
    // first still exists, so the file system cannot hand out the same number).
    writeFile(t.dir / "other", "other");
    fs::rename(t.dir / "other", inTrash);
    EXPECT_EQ(trash.restore(inTrash, item, id), PutBack::Outcome::notInTrash());
    fs::remove(inTrash);
    EXPECT_EQ(trash.restore(inTrash, item, id), PutBack::Outcome::notInTrash());
    EXPECT_FALSE(fs::exists(item));
}

// A freed inode is given out again at once, so a record of device and inode
// alone can name a newer object: the size and change time kept with it must
// agree too. A record without them (an older log) is judged as before.
TEST(FreedesktopTrashTest, putBackComparesTheKeptSizeAndChangeTime) {
    TrashHome t;
    const auto trash = t.trash();
    const std::string item = t.home + "/notes";
    writeFile(item, "first");
    const std::string inTrash = trash.trash(item);
    const auto kept = FileIdentity::withTimes(inTrash);
    ASSERT_TRUE(kept && kept->size && kept->changed);
    EXPECT_EQ(*kept->size, 5);
    EXPECT_EQ(fileIdentityFromJson(toJson(*kept)), *kept);

    // What a reused inode looks like: the same device and inode, another
    // size or change time.
    FileIdentity otherSize = *kept, otherTime = *kept;
    otherSize.size = 6;
    *otherTime.changed += 1;
    EXPECT_EQ(trash.restore(inTrash, item, otherSize), PutBack::Outcome::notInTrash());
    EXPECT_EQ(trash.restore(inTrash, item, otherTime), PutBack::Outcome::notInTrash());
    EXPECT_FALSE(fs::exists(item));
    EXPECT_EQ(trash.restore(inTrash, item, FileIdentity(kept->device, kept->inode)),
              PutBack::Outcome::restored());
    EXPECT_EQ(fileText(item), "first");
}

// A folder on the way back that was replaced by a link (here another user's,
// to an open folder) would take the item to the link's target: put back
// refuses and says why. A link only root can make is the system's layout.
TEST(FreedesktopTrashTest, putBackRefusesAFolderOnTheWayThatIsALinkNow) {
    TrashHome t;
    const auto trash = t.trash();
    const std::string item = t.home + "/proj/src/notes";
    writeFile(item, "mine");
    const std::string inTrash = trash.trash(item);
    const auto kept = FileIdentity::withTimes(inTrash);
    fs::remove_all(t.home + "/proj");
    const fs::path open = t.dir / "shared";
    fs::create_directories(open / "src");
    ::chmod(open.c_str(), 01777);
    const std::string link = t.home + "/proj";
    fs::create_directory_symlink(open, link);
    if (::geteuid() == 0) {
        ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
    }

    const auto outcome = trash.restore(inTrash, item, kept);
    EXPECT_EQ(outcome.message(), "Couldn't put it back: " + link + " is a link now");
    EXPECT_EQ(trashErrno([&] { trash.moveBack(inTrash, item); }), ELOOP);
    EXPECT_FALSE(fs::exists(open / "src" / "notes"));
    EXPECT_TRUE(fs::exists(inTrash));

    if (::geteuid() == 0) {
        ASSERT_EQ(::lchown(link.c_str(), 0, 0), 0);
        EXPECT_EQ(trash.restore(inTrash, item, kept), PutBack::Outcome::restored());
        EXPECT_EQ(fileText(open / "src" / "notes"), "mine");
    }
}

TEST(FreedesktopTrashTest, outcomeMessages) {
    EXPECT_EQ(PutBack::Outcome::restored().message(), "Put back");
    EXPECT_EQ(PutBack::Outcome::notInTrash().message(), "It's not in the Trash any more");
    EXPECT_EQ(PutBack::Outcome::pathTaken().message(),
              "Something else is in its place now, so it stays in the Trash");
    EXPECT_EQ(PutBack::Outcome::failed("Permission denied").message(),
              "Couldn't put it back: Permission denied");
}

// A file system without RENAME_NOREPLACE, and a kernel without openat2.
TEST(FreedesktopTrashTest, fallbacksMoveFilesFoldersAndLinksWithoutOverwriting) {
    TrashHome t;
    int noreplaceCalls = 0, openat2Calls = 0;
    TrashSyscalls calls = TrashSyscalls::system();
    calls.renameat2 = [&](int a, const char* b, int c, const char* d, unsigned flags) {
        if (flags & RENAME_NOREPLACE) {
            ++noreplaceCalls;
            errno = EINVAL;
            return -1;
        }
        return ::renameat2(a, b, c, d, flags);
    };
    calls.openDirNoSymlinks = [&](const char*) {
        ++openat2Calls;
        errno = ENOSYS;
        return -1;
    };
    const auto trash = t.trash(calls);
    // Reached through a link, as AppImage roots often are.
    fs::create_directories(t.dir / "real");
    fs::create_directory_symlink(t.dir / "real", t.home + "/linked");
    writeFile(t.home + "/linked/file", "file");
    writeFile(t.home + "/folder/inner", "inner");
    fs::create_symlink("file", t.home + "/link");

    for (const std::string name : {"linked/file", "folder", "link"}) {
        SCOPED_TRACE(name);
        const std::string original = t.home + "/" + name;
        const auto before = identityOf(original);
        const std::string inTrash = trash.trash(original);
        EXPECT_FALSE(fs::exists(fs::symlink_status(original)));
        EXPECT_EQ(identityOf(inTrash), before);
        EXPECT_EQ(trash.restore(inTrash, original, before), PutBack::Outcome::restored());
        EXPECT_EQ(identityOf(original), before);
    }
    EXPECT_EQ(fileText(t.home + "/linked/file"), "file");
    EXPECT_EQ(fileText(t.home + "/folder/inner"), "inner");
    EXPECT_GT(noreplaceCalls, 0);
    EXPECT_GT(openat2Calls, 0);

    // The fallback still never replaces: a folder in the way keeps the item in the Trash.
    const std::string inTrash = trash.trash(t.home + "/folder");
    fs::create_directories(t.home + "/folder");
    EXPECT_EQ(trash.restore(inTrash, t.home + "/folder", identityOf(inTrash)), PutBack::Outcome::pathTaken());
    EXPECT_TRUE(fs::exists(inTrash + "/inner"));
}

TEST(FreedesktopTrashTest, theHomeTrashFollowsXdgDataHomeIgnoringARelativeValue) {
    const auto env = [](std::map<std::string, std::string> vars) {
        return [vars](const std::string& key) -> std::optional<std::string> {
            const auto it = vars.find(key);
            return it == vars.end() ? std::nullopt : std::optional(it->second);
        };
    };
    EXPECT_EQ(FreedesktopTrash::homeTrashDirectory(env({{"HOME", "/h"}, {"XDG_DATA_HOME", "/d"}})),
              "/d/Trash");
    EXPECT_EQ(FreedesktopTrash::homeTrashDirectory(env({{"HOME", "/h"}, {"XDG_DATA_HOME", "rel"}})),
              "/h/.local/share/Trash");

    TrashHome t;
    const auto lookup = env({{"HOME", t.home}, {"XDG_DATA_HOME", t.dataHome}});
    EXPECT_EQ(FreedesktopTrash::trashBytes(nullptr, lookup), std::optional<std::uint64_t>(0));
    writeFile(t.home + "/big", std::string(100000, 'b'));
    t.trash().trash(t.home + "/big");
    EXPECT_GE(FreedesktopTrash::trashBytes(nullptr, lookup).value_or(0), 100000u);
}

} // namespace
} // namespace havlorn
