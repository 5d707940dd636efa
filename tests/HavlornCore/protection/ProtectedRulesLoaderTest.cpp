/*
 * Runs ProtectedRulesLoader against a real protected.json in a throwaway folder and checks which
 * rules are in force, whether stopping is refused and what the user is told. A test first puts a
 * state on disk, as text or as a planted link, folder or FIFO, then calls load() or
 * reloadIfChanged() and reads the results. A loader remembers the last good rules it read, so a
 * test that needs one without memory builds another over the same folder. Saving is judged by the
 * new file and by the bad copies left beside it.
 */
#include "HavlornCore/protection/ProtectedRulesLoader.h"

#include "HavlornLogic/shared-files/LockedFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

using namespace havlorn;
namespace fs = std::filesystem;

namespace {

using Rule = ProtectedList::UserRule;

// Parses to rules that differ from those in kOther, so the rules in force show which of the two
// was read last.
const char* kGood = R"({"disabledDefaults": ["docker"], "userRules": [{"kind": "port", "pattern": "5432"}]})";
const char* kOther =
    R"({"disabledDefaults": [], "userRules": [{"kind": "commandGlob", "pattern": "*vite*"}]})";
// Valid JSON with a rule kind the decoder rejects, so the failure comes from decoding the rules
// and not from the JSON syntax.
const char* kBroken = R"({"disabledDefaults": [], "userRules": [{"kind": "name", "pattern": "x"}]})";

class ProtectedRulesLoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name into this buffer, so it must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/havlorn-protected-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Replaces the file with a new inode, so a change is seen even within one clock tick.
    void write(const std::string& text) {
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the rename puts it in place.
        std::ofstream(dir_ / "next.tmp") << text;
        fs::rename(dir_ / "next.tmp", dir_ / "protected.json");
    }
    // Each call gives a loader that has read nothing yet. The clock stands still at
    // 2026-01-01T00:00:00Z, which makes the names of bad copies predictable and puts repeated
    // saves into the same second.
    ProtectedRulesLoader loader() {
        return ProtectedRulesLoader(JSONStore(dir_),
                                    [] { return Timestamp::fromSecondsSince1970(1767225600); });
    }
    // Directory order is unspecified, hence the sort. A name ending in "Z" comes before the same
    // name with "-2" added, so the copies are in the order they were made.
    std::vector<fs::path> badCopies() const {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(dir_))
            if (entry.path().filename().string().starts_with("protected.json.bad-"))
                out.push_back(entry.path());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path dir_;
};

// Bounds a read that would wait for ever (a FIFO): the test dies instead of hanging.
struct HangGuard {
    // SIGALRM ends the process by default. The destructor cancels the alarm, so it cannot go off
    // in a later test.
    HangGuard() { ::alarm(120); }
    ~HangGuard() { ::alarm(0); }
};

// Things at protected.json that are not the user's own regular file; `good`
// holds valid rules that a link points to or a stranger's file contains.
struct Planted {
    const char* what;
    // Nothing may exist at `at` when this is called. An ASSERT inside leaves only the lambda, and
    // the calling test goes on.
    std::function<void(const fs::path& at, const fs::path& good)> make;
};

const Planted kPlanted[] = {
    {"dangling link",
     [](const fs::path& at, const fs::path& good) { fs::create_symlink(good.string() + ".gone", at); }},
    {"link to good rules", [](const fs::path& at, const fs::path& good) { fs::create_symlink(good, at); }},
    {"FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
    {"folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
    {"another user's file",
     [](const fs::path& at, const fs::path& good) {
         fs::copy_file(good, at);
         // Giving a file to another user needs root rights, so this row depends on the account
         // that runs the tests.
         ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
     }},
};

} // namespace

// An absent file is a normal state, unlike an unreadable one: the built-in rules apply, stopping
// stays allowed and there is nothing to tell.
TEST_F(ProtectedRulesLoaderTest, MissingFileMeansBuiltInsAndNoRefusal) {
    auto l = loader();
    EXPECT_FALSE(l.load());
    EXPECT_EQ(l.fileState(), ProtectedRulesLoader::FileState::missing);
    EXPECT_EQ(l.rules(), ProtectedRules{});
    EXPECT_FALSE(l.mustRefuseStopping());
    EXPECT_FALSE(l.takeNotice());
}

TEST_F(ProtectedRulesLoaderTest, LastGoodRulesStayWhileTheFileIsUnreadable) {
    write(kGood);
    auto l = loader();
    EXPECT_TRUE(l.reloadIfChanged());
    EXPECT_EQ(l.rules().userRules, (std::vector<Rule>{{Rule::Kind::port, "5432"}}));
    EXPECT_FALSE(l.reloadIfChanged()); // unchanged: not read again

    write(kBroken);
    EXPECT_FALSE(l.reloadIfChanged()); // rules in force did not change
    EXPECT_EQ(l.fileState(), ProtectedRulesLoader::FileState::unreadable);
    EXPECT_EQ(l.rules().disabledDefaults, std::set<std::string>{"docker"});
    EXPECT_FALSE(l.mustRefuseStopping());
    auto notice = l.takeNotice();
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->find("last"), std::string::npos) << *notice;
    EXPECT_FALSE(l.takeNotice()); // once
    // The added space makes the content new while it stays just as broken, so the loader has a
    // changed file to look at but no new spell to report.
    write(std::string(kBroken) + " ");
    l.reloadIfChanged();
    EXPECT_FALSE(l.takeNotice()); // still the same spell

    // A good file ends the spell, which is why the next broken one gives a notice again.
    write(kOther);
    EXPECT_TRUE(l.reloadIfChanged());
    EXPECT_EQ(l.rules().userRules, (std::vector<Rule>{{Rule::Kind::commandGlob, "*vite*"}}));
    write("not json");
    l.reloadIfChanged();
    EXPECT_TRUE(l.takeNotice()); // a new spell is told again
}

TEST_F(ProtectedRulesLoaderTest, WithoutLastGoodRulesReportsUseBuiltInsAndStoppingRefuses) {
    write(kBroken);
    auto l = loader();
    l.load();
    EXPECT_EQ(l.rules(), ProtectedRules{});
    EXPECT_FALSE(l.hasLastGoodRules());
    EXPECT_TRUE(l.mustRefuseStopping());
    auto notice = l.takeNotice();
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->find("built-in"), std::string::npos) << *notice;
    EXPECT_FALSE(ProtectedRulesLoader::refusalMessage().empty());

    // One good read is enough to lift the refusal, without building a new loader.
    write(kGood);
    l.reloadIfChanged();
    EXPECT_FALSE(l.mustRefuseStopping());
}

TEST_F(ProtectedRulesLoaderTest, SavingOverAnUnreadableFileKeepsACopyFirst) {
    write(kBroken);
    auto l = loader();
    l.load();
    const ProtectedRules mine{{"orbstack"}, {Rule{Rule::Kind::repoPath, "/home/u/app"}}};
    l.save(mine);
    auto copies = badCopies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].filename(), "protected.json.bad-2026-01-01T000000Z");
    EXPECT_EQ(readWholeFile(copies[0]), std::string(kBroken));
    struct stat st {};
    ASSERT_EQ(::stat(copies[0].c_str(), &st), 0);
    // The mode is checked by itself because write() leaves the original's mode to the umask, while
    // the copy must be private to the user.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(l.lastBadCopy(), copies[0]);

    EXPECT_EQ(l.rules(), mine);
    EXPECT_FALSE(l.mustRefuseStopping());
    // A second loader has only the file to go by, so this shows that save() reached the disk and
    // not just the memory of the first.
    auto reread = loader();
    reread.load();
    EXPECT_EQ(reread.rules(), mine);

    // A readable file is replaced without a copy; a second bad file in the
    // same second gets its own name.
    l.save(ProtectedRules{});
    EXPECT_EQ(badCopies().size(), 1u);
    // No load comes between this write and the save, so save() has to judge the file as it is now
    // and not by the state it last read.
    write("{");
    l.save(mine);
    copies = badCopies();
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[1].filename(), "protected.json.bad-2026-01-01T000000Z-2");
}

TEST_F(ProtectedRulesLoaderTest, WhatCannotBeCopiedIsNotOverwritten) {
    fs::create_directories(dir_ / "protected.json"); // exists, cannot be read as a file
    auto l = loader();
    l.load();
    EXPECT_TRUE(l.mustRefuseStopping());
    EXPECT_THROW(l.save(ProtectedRules{}), HavlornError);
    EXPECT_TRUE(fs::is_directory(dir_ / "protected.json"));
    // A save that throws must not count as good rules, so the refusal stays.
    EXPECT_TRUE(l.mustRefuseStopping());
}

TEST_F(ProtectedRulesLoaderTest, AnythingButTheUsersOwnRegularFileIsUnreadable) {
    HangGuard guard;
    const fs::path good = dir_ / "elsewhere.json";
    // These rules differ from the ones the running loader reads below. If a link were followed,
    // "*vite*" would show up in place of port 5432.
    std::ofstream(good) << kOther;
    for (const auto& planted : kPlanted) {
        SCOPED_TRACE(planted.what);
        const fs::path file = dir_ / "protected.json";
        // Clears what the previous row planted. For a link this removes the link and not its
        // target, so the good rules survive for the next row.
        fs::remove_all(file);
        planted.make(file, good);

        // Nothing read yet: reports get built-ins, stopping is refused, the user is told.
        auto fresh = loader();
        fresh.load();
        EXPECT_EQ(fresh.fileState(), ProtectedRulesLoader::FileState::unreadable);
        EXPECT_EQ(fresh.rules(), ProtectedRules{});
        EXPECT_TRUE(fresh.mustRefuseStopping());
        const auto notice = fresh.takeNotice();
        ASSERT_TRUE(notice);
        EXPECT_NE(notice->find(file.string()), std::string::npos) << *notice;

        // Rules read before stay in force when the file turns into this.
        fs::remove_all(file);
        write(kGood);
        auto running = loader();
        running.reloadIfChanged();
        fs::remove_all(file);
        planted.make(file, good);
        running.reloadIfChanged();
        EXPECT_EQ(running.fileState(), ProtectedRulesLoader::FileState::unreadable);
        EXPECT_EQ(running.rules().userRules, (std::vector<Rule>{{Rule::Kind::port, "5432"}}));
        EXPECT_FALSE(running.mustRefuseStopping());
    }
}

TEST_F(ProtectedRulesLoaderTest, SavingOverALinkKeepsTheLinkAsItWasAndLeavesItsTargetAlone) {
    const fs::path good = dir_ / "elsewhere.json";
    std::ofstream(good) << kOther;
    const ProtectedRules mine{{}, {Rule{Rule::Kind::port, "8080"}}};
    // One target exists and one does not, because writing through the link would overwrite the
    // first and create the second. The checks after the loop look for both.
    for (const fs::path& target : {good, dir_ / "gone.json"}) {
        SCOPED_TRACE(target.string());
        const fs::path file = dir_ / "protected.json";
        fs::remove_all(file);
        fs::create_symlink(target, file);
        auto l = loader();
        l.load();
        l.save(mine);
        ASSERT_TRUE(l.lastBadCopy());
        ASSERT_TRUE(fs::is_symlink(*l.lastBadCopy()));
        EXPECT_EQ(fs::read_symlink(*l.lastBadCopy()), target);
        EXPECT_FALSE(fs::is_symlink(file));
        auto reread = loader();
        reread.load();
        EXPECT_EQ(reread.rules(), mine);
        // With the clock standing still, a copy left here would take the name that the next pass
        // wants.
        for (const auto& copy : badCopies())
            fs::remove(copy);
    }
    EXPECT_EQ(readWholeFile(good), std::string(kOther));
    EXPECT_FALSE(fs::exists(dir_ / "gone.json"));
}
