// The big-file ledger: refusals, the one batch it remembers, and undo against
// the real Trash of a temporary home.
#include "HavlornCore/cleanup/BigFilesTrashLedger.h"
#include "HavlornCore/support/TrashTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace havlorn {
namespace {

using test::fileText;
using test::TrashHome;
using test::writeFile;

namespace fs = std::filesystem;

// The system mover, pointed at the test's home Trash.
class HomeTrash : public FileTrashing {
  public:
    explicit HomeTrash(FreedesktopTrash trash) : trash_(std::move(trash)) {}
    // The identity from the listing goes through unchanged, so the real Trash code does the
    // comparing.
    std::string trash(const std::string& path, const FileIdentity& expected) override {
        return trash_.trash(path, expected);
    }
    void move(const std::string& from, const std::string& to) override {
        // Thrown before anything is touched, so the file is still in the Trash and a later undo
        // can succeed. EACCES is what the ledger words as "Not permitted".
        if (denyMoves) throw TrashError(EACCES, "Permission denied");
        trash_.moveBack(from, to);
    }
    // The ledger's last look before a move: where a click meets a swap.
    bool exists(const std::string& path) override {
        // The hook is cleared before it is called, so it runs once. A second look would otherwise
        // rename the folder again, after the link has taken its place.
        if (atTheLook) std::exchange(atTheLook, nullptr)();
        // Asked after the hook, so the answer is about the disk as the swap left it.
        return BigFilesSystemTrash().exists(path);
    }
    bool denyMoves = false;
    // Empty unless a test sets it, and then exists() goes straight to the disk.
    std::function<void()> atTheLook;

  private:
    FreedesktopTrash trash_;
};

struct Fixture {
    // Members are built in this order and each needs the one before: the trasher takes its Trash
    // from t, and the ledger takes the trasher.
    TrashHome t;
    // Shared, so a test can still set denyMoves or atTheLook after the ledger has been given the
    // object.
    std::shared_ptr<HomeTrash> trasher = std::make_shared<HomeTrash>(t.trash());
    // Stands where the app asks whether a path may be moved: a text is the reason for refusing,
    // nullopt lets it go.
    BigFilesTrashLedger ledger{trasher, [this](const std::string& p) -> std::optional<std::string> {
                                   if (p.find("/.ssh/") != std::string::npos) return "Protected: keys";
                                   if (p.find(".app/") != std::string::npos)
                                       return "Part of an app or package";
                                   return std::nullopt;
                               }};
    // The size is only what the listing claims; on disk the file holds its own name, so
    // 300'000'000 costs a few bytes. The name as content later tells which object lies at a path.
    BigFile file(const std::string& name, std::int64_t size) {
        const std::string path = t.home + "/" + name;
        writeFile(path, name);
        return {path, size, std::nullopt, FileIdentity::of(path)};
    }
};

TEST(BigFilesTrashLedgerTest, trashMovesWhatItMayAndSaysWhyForTheRest) {
    Fixture f;
    const auto movie = f.file("Videos/movie.mkv", 300'000'000);
    const auto key = f.file(".ssh/id_big", 1'000'000'000);
    const auto inApp = f.file("Applications/Tool.app/Contents/blob", 5);
    // It has neither a file nor an identity, yet the reason expected is "Already gone" and not
    // "Changed since the scan": existence is looked at first.
    const BigFile gone{f.t.home + "/gone.iso", 7, std::nullopt};
    const auto outcome = f.ledger.trash({movie, key, inApp, gone});
    ASSERT_EQ(outcome.moved.size(), 1u);
    // The Trash holds the file under its bare name, without the Videos folder.
    EXPECT_EQ(outcome.moved[0].inTrash, f.t.trashDir + "/files/movie.mkv");
    // Only what moved is added up, from the sizes of the listing; the refused 1'000'000'000 is not
    // in it.
    EXPECT_EQ(outcome.bytes(), 300'000'000);
    // Failures come in the order of the request, and a refused file does not hold up the others.
    EXPECT_EQ(outcome.failed, (std::vector<PathFailure>{{key.path, "Protected: keys"},
                                                        {inApp.path, "Part of an app or package"},
                                                        {gone.path, "Already gone"}}));
    EXPECT_TRUE(f.ledger.canUndo());

    EXPECT_TRUE(f.ledger.trash({}).moved.empty());
    EXPECT_FALSE(f.ledger.canUndo()); // an empty request forgets the batch
}

// The listed file's folder is swapped for a link to a folder outside with a
// file of the same name, after the listing or right at the click: the
// outside file never moves, and no Trash record names the listed path.
TEST(BigFilesTrashLedgerTest, aFolderSwappedForALinkMovesNothingFromOutside) {
    for (const bool atTheClick : {false, true}) {
        SCOPED_TRACE(atTheClick ? "swapped at the click" : "swapped after the listing");
        Fixture f;
        // The identity is recorded here, before the swap, and so belongs to the real file.
        const auto listed = f.file("Downloads/disk.iso", 900);
        const fs::path outside = f.t.dir / "outside";
        writeFile(outside / "disk.iso", "not listed");
        const fs::path folder = f.t.home + "/Downloads";
        // Once the link has the folder's name, the listed path leads to the outside file. It
        // exists and has the right name, so only the identity can tell the two apart.
        const auto swap = [&] {
            fs::rename(folder, f.t.home + "/Downloads.real");
            fs::create_directory_symlink(outside, folder);
        };
        // The hook runs inside exists(), after trash() has begun, so a comparison made only at the
        // start would come too early.
        if (atTheClick)
            f.trasher->atTheLook = swap;
        else
            swap();

        const auto outcome = f.ledger.trash({listed});
        EXPECT_TRUE(outcome.moved.empty());
        EXPECT_EQ(outcome.failed, (std::vector<PathFailure>{{listed.path, "Changed since the scan"}}));
        // The contents differ by design, so these two lines show that each file is where it was
        // and was not exchanged.
        EXPECT_EQ(fileText(outside / "disk.iso"), "not listed");
        EXPECT_EQ(fileText(f.t.home + "/Downloads.real/disk.iso"), "Downloads/disk.iso");
        // The info folder may never have been made or may be empty; either way no record is left
        // for a move that did not happen.
        EXPECT_TRUE(!fs::exists(f.t.trashDir + "/info") || fs::is_empty(f.t.trashDir + "/info"));
    }
    // A file without the identity of its listing is not moved on trust.
    Fixture f;
    auto unlisted = f.file("unlisted.bin", 1);
    unlisted.identity.reset();
    EXPECT_EQ(f.ledger.trash({unlisted}).failed,
              (std::vector<PathFailure>{{unlisted.path, "Changed since the scan"}}));
    EXPECT_TRUE(fs::exists(unlisted.path));
}

TEST(BigFilesTrashLedgerTest, undoPutsBackOnlyTheLastBatchAndOnlyWhatIsStillOurs) {
    Fixture f;
    // The next trash() call replaces this batch, so undo does not reach first.bin any more.
    f.ledger.trash({f.file("first.bin", 1)});
    const auto back = f.file("Downloads/back.bin", 2);
    const auto taken = f.file("taken.bin", 3);
    const auto replaced = f.file("replaced.bin", 4);
    const auto outcome = f.ledger.trash({back, taken, replaced});
    // The parent of back.bin is gone, so moving it back has to create the folder first.
    fs::remove_all(f.t.home + "/Downloads"); // the folder is made again
    writeFile(taken.path, "newcomer");
    // moved follows the order of the request, so index 2 is replaced.bin.
    const std::string replacedInTrash = outcome.moved[2].inTrash;
    // Written elsewhere and then renamed over the old one. Writing in place would keep the same
    // object, and undo could not see a difference.
    writeFile(f.t.dir / "other", "other");
    fs::rename(f.t.dir / "other", replacedInTrash); // same name, another object

    const auto restored = f.ledger.undo();
    EXPECT_EQ(restored.restored, std::vector<std::string>{back.path});
    // Undo does not write over a newcomer, and it does not bring back an object it did not put in
    // the Trash.
    EXPECT_EQ(restored.failed,
              (std::vector<PathFailure>{{taken.path, "Something new is at the original path"},
                                        {replaced.path, "No longer in the Trash"}}));
    EXPECT_EQ(fileText(back.path), "Downloads/back.bin");
    EXPECT_EQ(fileText(taken.path), "newcomer");
    EXPECT_FALSE(fs::exists(f.t.home + "/first.bin")); // an older batch stays in the Trash
    // The two failures are not kept for another try, unlike a move that was refused for lack of
    // permission.
    EXPECT_FALSE(f.ledger.canUndo());
    EXPECT_TRUE(f.ledger.undo().restored.empty());
}

TEST(BigFilesTrashLedgerTest, aRefusedMoveBackStaysForTheNextUndo) {
    Fixture f;
    const auto file = f.file("locked.bin", 9);
    f.ledger.trash({file});
    f.trasher->denyMoves = true;
    const auto first = f.ledger.undo();
    EXPECT_EQ(first.failed, (std::vector<PathFailure>{{file.path, "Not permitted"}}));
    // The file is still in the Trash and still the same one, so the batch keeps it until a later
    // undo gets through.
    EXPECT_TRUE(f.ledger.canUndo());
    f.trasher->denyMoves = false;
    EXPECT_EQ(f.ledger.undo().restored, std::vector<std::string>{file.path});
    EXPECT_EQ(fileText(file.path), "locked.bin");
}

TEST(BigFilesTrashLedgerTest, emptiedTrashIsReportedForEveryFile) {
    Fixture f;
    f.ledger.trash({f.file("a.bin", 1), f.file("b.bin", 1)});
    // Takes away files and records together, as if the Trash had been emptied between the move and
    // the undo.
    fs::remove_all(f.t.trashDir);
    const auto outcome = f.ledger.undo();
    EXPECT_EQ(outcome.failed.size(), 2u);
    for (const auto& fail : outcome.failed)
        EXPECT_EQ(fail.reason, "No longer in the Trash");
    // With nothing left to bring back, the batch is forgotten although not one file was restored.
    EXPECT_FALSE(f.ledger.canUndo());
}

} // namespace
} // namespace havlorn
