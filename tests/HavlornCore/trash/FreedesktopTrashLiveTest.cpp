// The Trash layer against trash-cli: what Havlorn trashes is listed and
// restored by trash-cli, and what trash-put trashed Havlorn puts back.
#include "HavlornCore/cleanup/CleanupLog.h"
#include "HavlornCore/support/TrashTestSupport.h"
#include "HavlornCore/disk/HomePath.h"

#include <gtest/gtest.h>

#include <regex>

namespace havlorn {
namespace {

using test::fileText;
using test::identityOf;
using test::TrashHome;
using test::writeFile;

namespace fs = std::filesystem;

// trash-list lines for one original path.
int listed(const TrashHome& t, const std::string& original) {
    // The output also holds what the tool wrote to stderr, so it is filtered line by line below.
    const auto [code, out] = t.tool({"trash-list"});
    EXPECT_EQ(code, 0) << out;
    // Matches a date, a time and then the path, as in "2024-01-31 12:00:00 /a/b", which leaves
    // "/a/b" in group 1. Lines of another form, such as warnings, are skipped.
    const std::regex line("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d (.*)");
    int count = 0;
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);) {
        std::smatch m;
        // Compares the whole original path, so an item stored as dup.2 still counts for /dup, and
        // two items trashed from one path give 2.
        if (std::regex_match(l, m, line) && m[1] == original) ++count;
    }
    return count;
}

void trashRestore(const TrashHome& t, const std::string& original) {
    // trash-restore numbers the items it finds and asks for one; "0" picks the first. The exit
    // code is not checked, because one caller expects a refusal, so callers must look at the files
    // afterwards.
    t.tool({"trash-restore", original}, "0\n");
}

TEST(FreedesktopTrashLiveTest, havlornTrashIsListedAndRestoredByTrashCli) {
    TrashHome t;
    const auto trash = t.trash();
    // The path in a .trashinfo file is percent-encoded, so a space, a literal %, UTF-8 bytes and
    // ?, # or a backslash each break a writer that encodes too little or twice.
    for (const std::string name : {"with space", "100% done", "na\u00EFve caf\u00E9", "back\\slash#?&"}) {
        SCOPED_TRACE(name);
        const std::string original = t.home + "/" + name;
        writeFile(original + "/inside.txt", name);
        const std::string inTrash = trash.trash(original);
        // The name under files/ is the plain one, not the encoded one, and has no suffix while it
        // is free.
        EXPECT_EQ(inTrash, t.trashDir + "/files/" + name);
        EXPECT_FALSE(fs::exists(original));
        EXPECT_EQ(listed(t, original), 1);

        trashRestore(t, original);
        EXPECT_EQ(fileText(original + "/inside.txt"), name);
        EXPECT_EQ(listed(t, original), 0);
    }
}

TEST(FreedesktopTrashLiveTest, aNameTrashPutUsedIsNotReused) {
    TrashHome t;
    const std::string original = t.home + "/dup";
    writeFile(original, "old");
    ASSERT_EQ(t.tool({"trash-put", original}).first, 0);
    fs::create_directories(original);
    writeFile(original + "/f", "new");
    // Taken before the move: a rename keeps the identity, so restore can tell that the item in the
    // Trash is the one that was trashed.
    const auto id = identityOf(original);

    const std::string inTrash = t.trash().trash(original);
    // trash-put already holds files/dup, so the folder gets the next name, dup.2, and the old file
    // must stay untouched.
    EXPECT_EQ(inTrash, t.trashDir + "/files/dup.2");
    EXPECT_EQ(fileText(t.trashDir + "/files/dup"), "old");
    // Both items record the same original path, whatever their names in the Trash.
    EXPECT_EQ(listed(t, original), 2);

    // t.trash() builds a new object for each call, so the restore has only the files on disk to go
    // by.
    EXPECT_EQ(t.trash().restore(inTrash, original, id), PutBack::Outcome::restored());
    EXPECT_EQ(fileText(original + "/f"), "new");
    EXPECT_EQ(listed(t, original), 1);
}

TEST(FreedesktopTrashLiveTest, whatTrashPutTrashedIsPutBack) {
    TrashHome t;
    const std::string original = t.home + "/project/build";
    writeFile(original + "/a.o", "object");
    const auto id = identityOf(original);
    ASSERT_EQ(t.tool({"trash-put", original}).first, 0);
    fs::remove_all(t.home + "/project"); // the parent goes too: put back makes it again

    const auto outcome = t.trash().restore(t.trashDir + "/files/build", original, id);
    EXPECT_EQ(outcome, PutBack::Outcome::restored());
    EXPECT_EQ(fileText(original + "/a.o"), "object");
    // The info file has to go along with the item, or it would remain as an entry without content.
    EXPECT_FALSE(fs::exists(t.trashDir + "/info/build.trashinfo"));
    EXPECT_EQ(listed(t, original), 0);
}

TEST(FreedesktopTrashLiveTest, anOccupiedOriginalPathKeepsTheItemInTheTrash) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> occupy;
        bool trashCliToo; // trash-restore replaces a dangling link, so only Havlorn is checked there
    };
    // The dangling link is the hard case: a check that follows links reports the path as free,
    // although a link is there and would be replaced.
    const std::vector<Case> cases = {
        {"file", [](const std::string& p) { writeFile(p, "newcomer"); }, true},
        {"folder", [](const std::string& p) { fs::create_directories(p + "/newcomer"); }, true},
        {"dangling link", [](const std::string& p) { fs::create_symlink("/nonexistent/target", p); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TrashHome t;
        const std::string original = t.home + "/item";
        writeFile(original, "trashed");
        const auto id = identityOf(original);
        ASSERT_EQ(t.tool({"trash-put", original}).first, 0);
        c.occupy(original);

        // A refusal must leave both halves in place, the content under files/ and the listing, so
        // that the item can still be put back later.
        EXPECT_EQ(t.trash().restore(t.trashDir + "/files/item", original, id), PutBack::Outcome::pathTaken());
        EXPECT_EQ(fileText(t.trashDir + "/files/item"), "trashed");
        EXPECT_EQ(listed(t, original), 1);
        if (c.trashCliToo) {
            // trash-cli must refuse too, which shows that its view of the Trash is still intact.
            trashRestore(t, original);
            EXPECT_EQ(fileText(t.trashDir + "/files/item"), "trashed");
            EXPECT_EQ(listed(t, original), 1);
        }
    }
}

// The way the application uses it: SystemTrash on the process's own XDG
// folders, the move logged, then put back from what the log says.
TEST(FreedesktopTrashLiveTest, putBackFromTheLogRestoresWhatSystemTrashMoved) {
    TrashHome t;
    ::setenv("HOME", t.home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", t.dataHome.c_str(), 1);
    const std::string original = t.home + "/.npm/_cacache";
    writeFile(original + "/index", "cache");

    // Has to come after the two setenv calls: it is given no folders, so the environment is all
    // that ties it to the temporary home.
    SystemTrash trash;
    const std::string inTrash = trash.trash(original, identityOf(original));
    CleanupLog log(t.dataHome + "/Havlorn");
    CleanupLogEntry result;
    result.planID = "PLAN";
    result.ruleID = "npm-cache";
    // display and expand get the same home, so the form in the log turns back into the full path
    // below.
    result.path = HomePath::display(original, t.home);
    result.action = "trash";
    result.phase = CleanupLogEntry::Phase::result;
    result.result = "moved to Trash";
    result.trashPath = HomePath::display(inTrash, t.home);
    // Read at the place in the Trash, and compared by the restore with what it finds there.
    result.trashIdentity = FileIdentity::of(inTrash);
    log.append(result);
    EXPECT_EQ(listed(t, original), 1);

    const auto restorable = log.restorable();
    ASSERT_EQ(restorable.size(), 1u);
    const auto& entry = restorable[0];
    // Uses only the fields of the log entry, as a later run of the program would, and none of the
    // local paths.
    EXPECT_EQ(PutBack::restore(HomePath::expand(*entry.trashPath, t.home),
                               HomePath::expand(entry.path, t.home), entry.trashIdentity),
              PutBack::Outcome::restored());
    EXPECT_EQ(fileText(original + "/index"), "cache");
    EXPECT_EQ(listed(t, original), 0);
}

} // namespace
} // namespace havlorn
