/*
 * Pins down how settings are decoded from JSON, and how SettingsFile reads, replaces and sets
 * aside settings.json on disk. The decoding tests work on text alone: absent or null keys give
 * defaults, while one value of the wrong type rejects the whole document. The file tests each use
 * their own temporary folder and follow the path from read, which reports a state and a notice, to
 * save, which must first keep whatever could not be read. Tests that depend on time pass in a
 * clock.
 */
#include "HavlornCore/settings/SettingsFile.h"

#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace havlorn;
namespace fs = std::filesystem;

namespace {

// The parse result is dereferenced unchecked, so the text must be valid JSON; a value that does
// not fit then shows up as an exception from fromJson.
HavlornSettings decode(std::string_view text) { return HavlornSettings::fromJson(*json::parse(text)); }

TEST(HavlornSettings, MissingAndNullKeysDecodeToDefaults) {
    EXPECT_EQ(decode("{}"), HavlornSettings{});
    HavlornSettings only = decode(R"({"samplingInterval":5})");
    EXPECT_EQ(only.samplingInterval, 5);
    // Putting back the default 10 and comparing the whole object shows that decoding one key left
    // the other fields at their defaults.
    only.samplingInterval = 10;
    EXPECT_EQ(only, HavlornSettings{});
    EXPECT_EQ(decode(R"({"samplingInterval":7})").samplingInterval, 7); // not clamped to the offered choices
    EXPECT_EQ(decode(R"({"mcp":{}})").mcp, MCPSettings{});
    EXPECT_EQ(decode(R"({"mcp":null,"reaper":null,"disk":null})"), HavlornSettings{});
    auto onboarding = decode(R"({"onboardingDone":true})");
    EXPECT_TRUE(onboarding.onboardingDone);
    EXPECT_FALSE(onboarding.folderAccessExplained);
    // The unknown key "later" is skipped, nested object included, and does not stop "hogs" from
    // being decoded.
    EXPECT_EQ(decode(R"({"later":{"x":1},"hogs":{"enabled":true}})").hogs.enabled, true);
}

TEST(HavlornSettings, GroupsKeepTheirOwnDefaults) {
    HavlornSettings s;
    EXPECT_FALSE(s.reaper.enabled);
    EXPECT_EQ(s.reaper.minimumAge, 21600);
    // This value is one more than 32 unsigned bits can hold, and the disk threshold below is
    // larger still, so narrowing either field would break it.
    EXPECT_EQ(s.hogs.thresholds.footprintBytes, 4294967296ULL);
    EXPECT_EQ(s.disk.menuBarThreshold, 10'000'000'000ULL);
    EXPECT_EQ(s.disk.maxWalkers, 4);
    EXPECT_TRUE(s.diskWrites.enabled);
    EXPECT_EQ(s.storms.childThreshold, 200);
    EXPECT_TRUE(s.localModels.enabled);
    EXPECT_EQ(s.keepAwake.maxDuration, 14400);
    EXPECT_TRUE(s.agentNotify.onlyWhenAway);
}

// Numbers are not coerced either: 1 is no boolean, 1.5 no child count and -1 no byte count. A
// wrong value inside a group throws just as one at the top level does.
TEST(HavlornSettings, WrongTypeAnywhereFailsTheWholeDocument) {
    for (const char* text : {R"({"samplingInterval":"10"})", R"({"reaper":{"interval":"5"}})",
                             R"({"hogs":{"thresholds":{"cpuPercent":100}}})",
                             R"({"disk":{"extraRoots":"x"}})", R"({"storms":{"childThreshold":1.5}})",
                             R"({"mcp":{"enabled":1}})", R"({"diskWrites":{"bytesPerMinute":-1}})", R"([])"})
        EXPECT_THROW(decode(text), HavlornError) << text;
}

TEST(HavlornSettings, RoundTripsEveryField) {
    HavlornSettings s;
    s.samplingInterval = 30;
    // False has to survive as a set value, distinct from the unset optional that a missing key
    // gives.
    s.reaper.dryRunOverride = false;
    s.hogs.allowRules = {"*node*"};
    s.disk.extraRoots = {"/src"};
    s.mcp.enabled = true;
    s.diskWrites.sustained = 60;
    s.storms.tableWarning = false;
    s.localModels.autoUnload = true;
    s.keepAwake.enabled = true;
    s.agentNotify.finished = true;
    EXPECT_EQ(HavlornSettings::fromJson(s.toJson()), s);
    EXPECT_EQ(HavlornSettings::fromJson(HavlornSettings{}.toJson()), HavlornSettings{});
    // Counts the top-level keys written for default settings. A field left out of both toJson and
    // fromJson would pass the comparisons above unless it is given a non-default value there.
    EXPECT_EQ(HavlornSettings{}.toJson().size(), 14u);
}

// Nothing there means the defaults are right; anything there that cannot be
// used is unreadable, with the reason its readers pass on.
TEST(SettingsFile, ReadTellsAMissingFileFromOneThatCannotBeRead) {
    struct Case {
        const char* name;
        std::optional<std::string> content; // nullopt: no file
        SettingsFile::FileState state;
        std::string notice;
    };
    // The trailing comma fails in the parser, the last two cases in decoding, and the notice tells
    // them apart. It names the inner key alone, "dryRunOverride", without its group "reaper".
    const Case cases[] = {
        {"missing", std::nullopt, SettingsFile::FileState::missing, ""},
        {"readable", R"({"reaper":{"dryRunOverride":true}})", SettingsFile::FileState::readable, ""},
        {"trailing comma", R"({"reaper":{"dryRunOverride":true},})", SettingsFile::FileState::unreadable,
         "settings.json cannot be read (it is not valid JSON)"},
        {"wrong type", R"({"reaper":{"dryRunOverride":"yes"}})", SettingsFile::FileState::unreadable,
         R"(settings.json cannot be read (a value does not fit: key "dryRunOverride": expected a boolean))"},
        {"not an object", "[]", SettingsFile::FileState::unreadable,
         "settings.json cannot be read (a value does not fit: expected a JSON object)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const SettingsFile file{JSONStore(dir.path())};
        if (c.content) atomicWrite(file.filePath(), *c.content);
        const auto reading = file.read();
        EXPECT_EQ(reading.state, c.state);
        EXPECT_EQ(reading.notice(), c.notice);
        // The trailing comma case also contains true, so this catches settings salvaged from a
        // file that was reported unreadable.
        EXPECT_EQ(reading.settings.reaper.dryRunOverride,
                  c.state == SettingsFile::FileState::readable ? std::optional(true) : std::nullopt);
    }
    test::TempDir dir;
    const SettingsFile file{JSONStore(dir.path())};
    // The link's target does not exist. A reader that followed it would find nothing and report
    // the file as missing, which would pass for a first start with defaults.
    fs::create_symlink(dir / "gone.json", file.filePath());
    EXPECT_EQ(file.read().notice(), "settings.json cannot be read (it is a symbolic link)");
}

TEST(SettingsFile, UnreadableFileIsCopiedAsideBeforeTheFirstSave) {
    test::TempDir dir;
    // The fixed clock makes the name of the copy predictable: 1767225600 is 2026-01-01T00:00:00Z.
    SettingsFile file(JSONStore(dir.path()), [] { return Timestamp::fromSecondsSince1970(1767225600); });
    const std::string typo = R"({"samplingInterval":"5", "gracePeriod": 4})";
    atomicWrite(file.filePath(), typo);
    EXPECT_TRUE(file.read().unreadable());
    EXPECT_EQ(file.read().settings, HavlornSettings{});

    HavlornSettings changed;
    changed.gracePeriod = 5;
    file.save(changed);
    ASSERT_TRUE(file.lastBadCopy());
    EXPECT_EQ(file.lastBadCopy()->filename(), "settings.json.bad-2026-01-01T000000Z");
    EXPECT_EQ(readWholeFile(*file.lastBadCopy()), typo);
    struct stat st {};
    ASSERT_EQ(::stat(file.lastBadCopy()->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(file.read().state, SettingsFile::FileState::readable);
    EXPECT_EQ(file.read().settings, changed);

    // A readable file is simply replaced, without a further copy.
    SettingsFile again(JSONStore(dir.path()));
    // A new object is used because the first one has already reported a copy, which would hide
    // whether this save made another.
    again.save(HavlornSettings{});
    EXPECT_FALSE(again.lastBadCopy());

    // A second unreadable spell in the same second gets its own copy.
    atomicWrite(file.filePath(), "not json");
    // The clock has not moved, so the plain name is already taken; the suffix -2 keeps the first
    // copy from being overwritten.
    file.save(changed);
    EXPECT_EQ(file.lastBadCopy()->filename(), "settings.json.bad-2026-01-01T000000Z-2");
}

TEST(SettingsFile, WhatIsNotTheUsersRegularFileReadsAsUnreadableAndIsKeptOnSave) {
    // Opening a FIFO for reading can block until a writer comes. SIGALRM by default ends the whole
    // test process after 120 s; the destructor cancels it, also when an ASSERT returns early, so
    // later tests are not hit.
    struct HangGuard {
        HangGuard() { ::alarm(120); }
        ~HangGuard() { ::alarm(0); }
    } guard; // a FIFO must not make the read wait for ever
    test::TempDir dir;
    HavlornSettings stored;
    stored.samplingInterval = 30;
    const fs::path elsewhere = dir / "elsewhere.json";
    atomicWrite(elsewhere, json::write(stored.toJson(), JsonStyle::PrettySorted, false));
    // The first link leads to valid settings and must still be refused: what counts is the kind of
    // entry at the path, not what lies behind it.
    const std::function<void(const fs::path&)> planted[] = {
        [&](const fs::path& at) { fs::create_symlink(elsewhere, at); },
        [&](const fs::path& at) { fs::create_symlink(dir / "gone.json", at); },
        [&](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
    };
    HavlornSettings changed;
    changed.gracePeriod = 5;
    for (const auto& make : planted) {
        SettingsFile file(JSONStore(dir.path()));
        // The previous round's save left a regular file here, and neither a link nor a FIFO can be
        // created over an existing name.
        fs::remove(file.filePath());
        make(file.filePath());
        // symlink_status looks at the entry itself; status would follow the links and report the
        // target's type.
        const auto before = fs::symlink_status(file.filePath()).type();
        SCOPED_TRACE(static_cast<int>(before));
        EXPECT_TRUE(file.read().unreadable());

        file.save(changed);
        ASSERT_TRUE(file.lastBadCopy());
        EXPECT_EQ(fs::symlink_status(*file.lastBadCopy()).type(), before);
        EXPECT_EQ(file.read().settings, changed);
        fs::remove(*file.lastBadCopy());
    }
    // The saves must have replaced the links rather than written through them: the target keeps
    // its old text, and the dangling link's target was not created.
    EXPECT_EQ(readWholeFile(elsewhere), json::write(stored.toJson(), JsonStyle::PrettySorted, false));
    EXPECT_FALSE(fs::exists(dir / "gone.json"));
}

TEST(SettingsFile, FirstRunDateIsWrittenOnceAndReadBack) {
    test::TempDir dir;
    Timestamp t = Timestamp::fromSecondsSince1970(1767225600);
    // The clock captures t by reference, so moving t on by 1000 below also moves the time the file
    // sees. The second noteFirstRun must still return the stored date, t - 1000.
    SettingsFile file(JSONStore(dir.path()), [&] { return t; });
    EXPECT_FALSE(file.firstRunDate());
    EXPECT_EQ(file.noteFirstRun(), t);
    t = t + 1000;
    EXPECT_EQ(file.noteFirstRun(), t - 1000);
    EXPECT_EQ(file.firstRunDate(), t - 1000);
    // A date of the wrong type reads as no date at all, without an exception.
    atomicWrite(dir / SettingsFile::firstRunFileName, R"({"firstRun":"yesterday"})");
    EXPECT_FALSE(file.firstRunDate());
}

} // namespace
