// The application state's settings, rules, start-up and notification
// actions, on fakes in a temporary folder; and the helpers' texts.
#include "Havlorn/State/support/StateHarness.h"

#include "HavlornLogic/foundation/SecretMasker.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

namespace havlorn {
namespace {

using test::FieldLog;
using test::StateHarness;
namespace fs = std::filesystem;

// Reads settings.json back through a fresh SettingsFile, so the tests compare what landed on disk
// and not what the state holds in memory. Whatever is not readable gives nullopt, because a read
// that fails still carries default settings, and those could pass for saved ones. Callers assert
// on the optional before they look inside.
std::optional<HavlornSettings> savedSettings(const fs::path& appSupport) {
    auto reading = SettingsFile(JSONStore(appSupport)).read();
    if (reading.state != SettingsFile::FileState::readable) return std::nullopt;
    return std::move(reading.settings);
}
std::optional<HavlornSettings> savedSettings(const StateHarness& h) { return savedSettings(h.appSupport()); }

// Each case makes its change through the state's own setters, then the loop checks one chain of
// effects: the value in memory, the same value on disk, the announcement, a new sampling pass and
// no save error. A new setter is covered by adding a row.
TEST(AppStateSettings, EveryChangeAnnouncesSavesAndRefreshes) {
    struct Case {
        const char* name;
        std::function<void(AppState&)> change;
        // Checks the settings in memory only. The loop compares the file with them as a whole, so
        // a case needs to name just the fields it changed.
        std::function<bool(const HavlornSettings&)> holds;
    };
    const std::vector<Case> cases = {
        {"sampling interval stays unclamped", [](AppState& s) { s.setSamplingInterval(7); },
         [](const HavlornSettings& v) { return v.samplingInterval == 7; }},
        {"grace period stays unclamped", [](AppState& s) { s.setGracePeriod(0.2); },
         [](const HavlornSettings& v) { return v.gracePeriod == 0.2; }},
        {"keep dry run", [](AppState& s) { s.keepDryRun(); },
         [](const HavlornSettings& v) { return v.reaper.dryRunOverride == true; }},
        {"dry run off", [](AppState& s) { s.turnDryRunOff(); },
         [](const HavlornSettings& v) { return v.reaper.dryRunOverride == false; }},
        {"automate an off reaper",
         [](AppState& s) {
             // Starts from a switched-off reaper that still has two triggers and its own interval
             // set, so that the case can tell what automateReaper replaces from what it leaves.
             s.mutateSettings([](HavlornSettings& v) {
                 v.reaper.enabled = false;
                 v.reaper.atLogin = v.reaper.onSessionEnd = true;
                 v.reaper.interval = 900;
             });
             s.automateReaper();
         },
         [](const HavlornSettings& v) {
             // Turning on an off reaper resets its triggers: login and session end go off and the
             // schedule goes on. The minimum age becomes 86,400 seconds, one day, while the
             // interval of 900 set above is kept.
             return v.reaper.enabled && !v.reaper.atLogin && !v.reaper.onSessionEnd && v.reaper.onSchedule &&
                    v.reaper.minimumAge == 86'400 && v.reaper.interval == 900;
         }},
        {"automate an on reaper keeps its rules",
         [](AppState& s) {
             // With the reaper already on, automateReaper must not reset the triggers. The login
             // trigger set here would be gone if it took the same path as the case above.
             s.mutateSettings([](HavlornSettings& v) { v.reaper.enabled = v.reaper.atLogin = true; });
             s.automateReaper();
         },
         [](const HavlornSettings& v) { return v.reaper.atLogin && v.reaper.minimumAge == 86'400; }},
        {"onboarding sets both flags", [](AppState& s) { s.finishOnboarding(); },
         [](const HavlornSettings& v) { return v.folderAccessExplained && v.onboardingDone; }},
        {"add a listed path changes nothing",
         [](AppState& s) {
             // Paths are compared as plain text. The second call finds the same string and adds
             // nothing; the third differs by its trailing slash, so it becomes an entry of its own
             // and the list ends with two.
             s.addProtectedPath("/home/dev/keep");
             s.addProtectedPath("/home/dev/keep");
             s.addProtectedPath("/home/dev/keep/");
         },
         [](const HavlornSettings& v) {
             return v.disk.protectedPaths == std::vector<std::string>{"/home/dev/keep", "/home/dev/keep/"};
         }},
        {"remove takes every copy",
         [](AppState& s) {
             // Seeds the list directly with a duplicate. Removing "/a" from {"/a", "/b", "/a",
             // "/c"} must take both copies and keep the order of the rest, which leaves {"/b",
             // "/c"}. Removing a path that is not listed changes nothing.
             s.mutateSettings([](HavlornSettings& v) { v.disk.extraRoots = {"/a", "/b", "/a", "/c"}; });
             s.removeExtraRoot("/a");
             s.removeExtraRoot("/missing");
         },
         [](const HavlornSettings& v) {
             return v.disk.extraRoots == std::vector<std::string>{"/b", "/c"};
         }},
        {"exclude patterns", [](AppState& s) { s.addExcludePattern("*.iso"); },
         [](const HavlornSettings& v) {
             return v.disk.excludePatterns == std::vector<std::string>{"*.iso"};
         }},
        {"switches",
         [](AppState& s) {
             // Six setters run on one state and are checked together at the end, so a setter that
             // wrote back an older copy of the settings would undo an earlier one and fail the
             // case.
             s.setMCPEnabled(true);
             s.setDiskWritesEnabled(false);
             s.setAutoQuitLeftBehind(true);
             s.setLocalModelAutoUnload(true);
             s.setLidClosedOnBattery(true);
             s.includeProtectedFolders();
         },
         [](const HavlornSettings& v) {
             return v.mcp.enabled && !v.diskWrites.enabled && v.diskWrites.autoQuitLeftBehind &&
                    v.localModels.autoUnload && v.keepAwake.lidClosedOnBattery &&
                    v.disk.includeProtectedFolders;
         }},
        {"whole value",
         [](AppState& s) { s.updateSettings([](HavlornSettings& v) { v.ghostMinimumAge = 90; }); },
         [](const HavlornSettings& v) { return v.ghostMinimumAge == 90; }},
    };
    for (const auto& c : cases) {
        // A new harness, and so a new folder, for each case: settings saved by one row must not be
        // loaded by the next.
        StateHarness h;
        AppState& s = h.start();
        FieldLog log(s);
        // Start-up may already have sampled, so the count before the change is the baseline and
        // the check below asks only for growth.
        const int passes = h.fakes.sampler->count("sample");
        c.change(s);
        EXPECT_TRUE(c.holds(s.settings())) << c.name;
        const auto saved = savedSettings(h);
        ASSERT_TRUE(saved) << c.name;
        EXPECT_EQ(*saved, s.settings()) << c.name << ": the whole value is written";
        // At least one, not exactly one: several cases change the settings more than once, and
        // each change may announce itself.
        EXPECT_GE(log.count(StateField::settings), 1) << c.name;
        EXPECT_GT(h.fakes.sampler->count("sample"), passes) << c.name << ": a refresh follows";
        EXPECT_FALSE(s.settingsSaveError()) << c.name;
    }
}

// A folder that cannot be made (a regular file in its path) fails even as root.
TEST(AppStateSettings, AFailedSaveIsShownAndClearedByTheNextGoodOne) {
    // Built by hand instead of with the harness, because the application folder has to point
    // somewhere impossible before the state takes its services.
    test::TempDir dir;
    FakeAppServices fakes(dir.path(), test::kHarnessStart);
    const auto blocker = dir / "blocked";
    std::ofstream(blocker) << "a file, not a folder";
    // The folder's parent is a regular file, so making "blocked/Havlorn" fails with ENOTDIR.
    // Permissions play no part in that, which is why root gets the same error.
    fakes.services().paths.appSupport = blocker / "Havlorn";
    AppState s(fakes.take());
    s.setSamplingInterval(30);
    EXPECT_EQ(s.settings().samplingInterval, 30) << "the change stays in force";
    ASSERT_TRUE(s.settingsSaveError());
    // The system's text for ENOTDIR, passed on without a path or prefix. Callers that show it add
    // their own words around it.
    EXPECT_EQ(*s.settingsSaveError(), "Not a directory");

    // With the file gone the next save can make the missing folder itself, so nothing else has to
    // be repaired before the error clears.
    std::filesystem::remove(blocker);
    s.setGracePeriod(5);
    EXPECT_FALSE(s.settingsSaveError());
    const auto saved = savedSettings(blocker / "Havlorn");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->samplingInterval, 30) << "the good save carries the earlier change";
    // No harness owns this state, so the test ends it itself, while the fakes and the temporary
    // folder it uses still exist.
    s.shutdown();
}

// settings.json replaced by a folder with something in it: the save fails,
// so the user hears it; the path still holds for this run.
TEST(AppStateSettings, ProtectingAFolderSaysWhenTheSaveFailed) {
    // Runs protectFolder twice on one state, first with a working settings file and then with a
    // blocked one, so the two toasts and the list in memory can be compared.
    StateHarness h;
    AppState& s = h.start();
    s.protectFolder("~/code/keep");
    ASSERT_TRUE(s.toast());
    EXPECT_EQ(*s.toast(), (Toast{AppState::folderProtected, false}));
    ASSERT_TRUE(savedSettings(h));
    // The path is stored as it was given, with the tilde left in place. Whoever reads the list has
    // to expand it.
    EXPECT_EQ(savedSettings(h)->disk.protectedPaths, std::vector<std::string>{"~/code/keep"});

    const auto file = h.appSupport() / "settings.json";
    std::filesystem::remove(file);
    // A file cannot be moved over a folder, and the entry inside keeps the folder from being
    // removed as an empty one. The save therefore fails even for root.
    std::filesystem::create_directories(file / "inside");
    s.protectFolder("~/code/other");
    ASSERT_TRUE(s.toast());
    EXPECT_TRUE(s.toast()->isError);
    ASSERT_TRUE(s.settingsSaveError());
    // The toast is built from the same error text that settingsSaveError holds, closed with a full
    // stop, so the two cannot disagree about the cause.
    EXPECT_EQ(s.toast()->message, "Couldn't save your protection rules: " + *s.settingsSaveError() + ".");
    // Settings are kept in memory when the save fails, so the second path protects for this run.
    // Protection rules behave the other way round: a rule that cannot be saved is dropped.
    EXPECT_EQ(s.settings().disk.protectedPaths, (std::vector<std::string>{"~/code/keep", "~/code/other"}));
}

// Follows one command through masking, escaping, saving and matching, then protects it again to
// show that a known pattern is left alone.
TEST(AppStateRules, ProtectEscapesTheMaskedCommandAndSavesOnce) {
    StateHarness h;
    AppState& s = h.start();
    // Four characters of prefix, 36 letters and a digit. The masker has to recognise this shape
    // for the pattern below to hold a '*' in its place.
    const std::string token = "ghp_" + std::string(36, 'a') + "1";
    const std::string command = "node [a]*.js --token " + token + " ok?";
    s.protect(command);
    ASSERT_EQ(s.rules().userRules.size(), 1u);
    const std::string pattern = s.rules().userRules[0].pattern;
    // Two kinds of star meet here. The '*' and the brackets and question mark typed in the command
    // are escaped and match only themselves, while the star that replaces the token is left bare
    // and works as a wildcard. Escaping after the mask became a star would turn that wildcard into
    // a literal and the rule would stop matching.
    EXPECT_EQ(pattern, "node \\[a\\]\\*.js --token * ok\\?");
    EXPECT_EQ(pattern.find(token), std::string::npos) << "the secret is never stored";
    EXPECT_EQ(s.toast(), (Toast{"Protected. Havlorn won't kill this one.", false}));
    // The rule still matches the real command.
    ProtectionSubject subject;
    // The subject carries the unmasked command, as a running process would. The bare star has to
    // cover the token for this to match.
    subject.commandLine = command;
    EXPECT_TRUE(s.rules().list().userMatches(subject));

    // The stamp shows whether the file was written again, which its contents could not, since a
    // second save would write the same rules.
    const auto before = FileStamp::of(h.appSupport() / "protected.json");
    h.fakes.time->advance(10);
    // Clears the toast of the first call; otherwise the check below would see the old one and
    // could not tell that the second call stayed silent.
    s.setToast(std::nullopt);
    s.protect(command);
    EXPECT_EQ(s.rules().userRules.size(), 1u);
    EXPECT_FALSE(s.toast()) << "the second time: no toast, nothing written";
    EXPECT_EQ(FileStamp::of(h.appSupport() / "protected.json"), before);
}

TEST(AppStateRules, AFailedSaveIsAnErrorToastAndChangesNothing) {
    StateHarness h;
    // No pass: its heartbeat and widget writes would make the folder again.
    h.fakes.sampler->holdSamples = true;
    AppState& s = h.start();
    // The folder turns into a file: the atomic write cannot land.
    std::filesystem::remove_all(h.appSupport());
    std::ofstream(h.appSupport()) << "not a folder";
    // The harness's folder is a plain file by now, so this save has nowhere to write and the rule
    // must be refused.
    s.protect("node server.js");
    ASSERT_TRUE(s.toast());
    EXPECT_TRUE(s.toast()->isError);
    // Finding the prefix at position 0 is a starts-with check. The system's reason follows it, so
    // only the fixed start and the final full stop are pinned.
    EXPECT_EQ(s.toast()->message.rfind("Couldn't save your protection rules: ", 0), 0u) << s.toast()->message;
    EXPECT_EQ(s.toast()->message.back(), '.');
    // The rule is not kept in memory either. A list that held it would protect now and forget it
    // at the next start, while the toast says that nothing was saved.
    EXPECT_TRUE(s.rules().userRules.empty());
    std::filesystem::remove(h.appSupport());
}

// The state notices a changed rules file by its stamp and reads it again on the next pass. This
// test makes the hardest change to notice, then removes the file.
TEST(AppStateRules, AnotherProgramsEditIsReadByTheNextPass) {
    StateHarness h;
    AppState& s = h.start();
    s.protect("node a.js");
    const auto path = h.appSupport() / "protected.json";
    // Another program replaces the file with the same size and time: only
    // the device and inode tell. Written from here, not from a forked child:
    // the state's threads may hold the allocator's lock at the fork, and the
    // child would wait on it for ever.
    struct stat before {};
    // Taken before the replacement, because the old times are needed to disguise the new file.
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ProtectedRules edited;
    // "node b.js" is as long as "node a.js", so the JSON keeps its size and the size alone gives
    // nothing away.
    edited.userRules = {{ProtectedList::UserRule::Kind::commandGlob, "node b.js"}};
    atomicWrite(path, edited.toJson().dump(2));
    // utimensat expects the access time first and the modification time second. With both put
    // back, a check on time and size would keep the old rules.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    // Ten seconds on the manual clock let the next pass run, and that pass reads the rules again.
    h.fakes.time->advance(10);
    ASSERT_EQ(s.rules().userRules.size(), 1u);
    EXPECT_EQ(s.rules().userRules[0].pattern, "node b.js");
    // And when it goes, built-ins only.
    std::filesystem::remove(path);
    h.fakes.time->advance(10);
    // A missing file means that there are no user rules, so the list empties. An unreadable file
    // is another matter: there the last good rules stay.
    EXPECT_TRUE(s.rules().userRules.empty());
}

// Covers the two ways to meet a broken rules file. A running state has good rules to fall back on
// and keeps them; a state that starts with the broken file has none, so it must refuse to stop
// anything.
TEST(AppStateRules, UnreadableRulesKeepTheLastGoodOnesAndRefuseWithoutThem) {
    StateHarness h;
    h.useFakeKiller();
    AppState& s = h.start();
    s.protect("node a.js");
    std::ofstream(h.appSupport() / "protected.json") << "{ broken";
    // Removes the toast left by protect, so that the one found after the pass can only be about
    // the unreadable file.
    s.setToast(std::nullopt);
    h.fakes.time->advance(10);
    EXPECT_TRUE(s.rulesUnreadable());
    ASSERT_EQ(s.rules().userRules.size(), 1u) << "the last good rules stay";
    ASSERT_TRUE(s.toast());
    EXPECT_TRUE(s.toast()->isError);
    const auto notice = s.toast()->message;
    s.setToast(std::nullopt);
    // The file is still broken at this second pass. The notice must not come back each time the
    // rules are read, or it would return with every refresh.
    h.fakes.time->advance(10);
    EXPECT_FALSE(s.toast()) << "one toast per spell: " << notice;

    // Started with the file unreadable: no good rules, every stop refuses.
    StateHarness cold;
    cold.useFakeKiller();
    // The harness has not been started yet, so the folder must be made here before the broken file
    // can be put in it.
    std::filesystem::create_directories(cold.appSupport());
    std::ofstream(cold.appSupport() / "protected.json") << "{ broken";
    AppState& c = cold.start();
    EXPECT_TRUE(c.rulesUnreadable());
    const auto root = test::ownRecord(900, "node");
    // The process is put in the sampler's snapshot and in the pretend table. It could be stopped,
    // so the refusal can only come from the rules.
    cold.fakes.sampler->snapshot = test::sampleOf({root}).snapshot;
    cold.table->add(root);
    c.setToast(std::nullopt);
    c.killGhost(test::ghostOf(root), false);
    // Checked without waiting: the refusal is given inside the call, before a key enters killing
    // or a signal is sent.
    ASSERT_TRUE(c.toast());
    EXPECT_EQ(c.toast()->message, ProtectedRulesLoader::refusalMessage());
    EXPECT_TRUE(c.killing().empty());
    EXPECT_TRUE(cold.table->signals().empty());
}

// Start-up inputs that cannot be read, one folder each: what the state
// starts with. Mode 0000 is read by uid 65534 in a child, since root reads
// anything.
TEST(AppStateStartUp, MissingMalformedAndUnreadableFilesGiveDefaults) {
    {
        // An empty folder: the state runs on defaults, and starting alone must not write them to
        // disk.
        StateHarness h;
        AppState& s = h.start();
        EXPECT_EQ(s.settings(), HavlornSettings{});
        EXPECT_TRUE(s.rules().userRules.empty());
        EXPECT_FALSE(std::filesystem::exists(h.appSupport() / "settings.json")) << "nothing written";
        EXPECT_FALSE(std::filesystem::exists(h.appSupport() / "protected.json"));
        // The first run is dated by the harness's clock at this start. The dry run checked next
        // follows from it, as the first week has just begun.
        EXPECT_EQ(s.firstRunDate(), test::kHarnessStart);
        EXPECT_TRUE(s.dryRun()) << "the first week";
        EXPECT_EQ(h.fakes.sampler->count("freedTotals+rotate"), 1) << "the log trimmed once, on the sampler";
    }
    {
        StateHarness h;
        std::filesystem::create_directories(h.appSupport());
        // JSON cut off in the middle of a value. None of it may be used, so the result must equal
        // the defaults as a whole.
        std::ofstream(h.appSupport() / "settings.json") << "{ \"samplingInterval\": ";
        AppState& s = h.start();
        EXPECT_EQ(s.settings(), HavlornSettings{});
    }
    {
        StateHarness h;
        std::filesystem::create_directories(h.appSupport());
        HavlornSettings settings;
        // Valid contents that differ from the defaults. If the child could read the files after
        // all, it would get 30 and one rule, and the digits it sends back would show it.
        settings.samplingInterval = 30;
        SettingsFile(JSONStore(h.appSupport())).save(settings);
        ProtectedRules rules;
        rules.userRules = {{ProtectedList::UserRule::Kind::commandGlob, "node *"}};
        atomicWrite(h.appSupport() / "protected.json", rules.toJson().dump(2));
        for (const char* name : {"settings.json", "protected.json"})
            ::chmod((h.appSupport() / name).c_str(), 0);
        ::chmod(h.dir.path().c_str(), 0755);
        // The child needs to pass through each folder on the way, so these are opened up. Only the
        // files themselves are closed, which makes them the cause of the failure.
        std::filesystem::permissions(h.dir / "data", std::filesystem::perms::all);
        std::filesystem::permissions(h.appSupport(), std::filesystem::perms::all);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        // This block does not start the harness's state, so none of its threads can hold a lock at
        // the moment of the fork.
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeFds[0]);
            // The group goes first: once the user id is dropped, the process may no longer change
            // its group. If either call fails the child leaves without writing, and the parent's
            // count of bytes fails the test.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            const SettingsFile file{JSONStore(h.appSupport())};
            ProtectedRulesLoader loader{JSONStore(h.appSupport())};
            loader.load();
            // One digit for each answer, as to_string turns true into "1": settings unreadable
            // with defaults given, no user rules, stopping refused. The digits go through the pipe
            // because a failed expectation in the child would not reach the parent's test result.
            const std::string result =
                std::to_string(file.read().unreadable() && file.read().settings == HavlornSettings{}) +
                std::to_string(loader.rules().userRules.empty()) +
                std::to_string(loader.mustRefuseStopping());
            ::write(pipeFds[1], result.data(), result.size());
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        char buffer[8] = {};
        // The parent has closed its own write end, so a child that ends early gives end of file
        // and 0 bytes instead of a read that waits for ever.
        const auto n = ::read(pipeFds[0], buffer, sizeof buffer);
        ::close(pipeFds[0]);
        // The child is collected before the assertion below, which returns from the test when it
        // fails and would leave the child behind.
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_EQ(n, 3);
        // Defaults, built-ins only, and no stop until the file is readable.
        EXPECT_EQ(std::string(buffer, 3), "111");
    }
}

// Presses each notification button through the fake port and checks what the state did, with and
// without a process as the target.
TEST(AppStateActions, NotificationButtons) {
    // The command arrives with its secret already replaced by three bullets, so a rule made from
    // it has to turn them into something that can match.
    const NotificationPort::HogTarget hog{{4242, 77}, "node run.js --api-key=\u2022\u2022\u2022"};
    struct Case {
        const char* name;
        AppState::Action action;
        std::optional<NotificationPort::HogTarget> target;
        std::function<void(StateHarness&, AppState&)> check;
    };
    using A = AppState::Action;
    const std::vector<Case> cases = {
        {"kill tree looks again first", A::killTree, hog,
         [](StateHarness& h, AppState&) { EXPECT_EQ(h.fakes.sampler->count("freshSnapshot"), 1); }},
        {"kill tree without a target", A::killTree, std::nullopt,
         [](StateHarness& h, AppState&) { EXPECT_EQ(h.fakes.sampler->count("freshSnapshot"), 0); }},
        {"snooze", A::snooze, hog,
         [&](StateHarness& h, AppState&) {
             ASSERT_EQ(h.fakes.sampler->snoozed.size(), 1u);
             // The snooze is tied to the identity, pid and start time together, so a later process
             // that gets pid 4242 is not silenced by it.
             EXPECT_EQ(h.fakes.sampler->snoozed[0].first, hog.identity);
         }},
        {"always allow, masks as '*'", A::alwaysAllow, hog,
         [](StateHarness&, AppState& s) {
             // The bullets become a '*', so the rule matches the real command whatever the key is.
             // Kept as bullets it would match no running process.
             EXPECT_EQ(s.settings().hogs.allowRules, std::vector<std::string>{"node run.js --api-key=*"});
         }},
        {"open log", A::openLog, std::nullopt,
         [](StateHarness& h, AppState& s) {
             EXPECT_EQ(s.requestedSettingsTab(), "history");
             // The order counts: the popover is closed first and the settings window opened after
             // it.
             EXPECT_EQ(h.shell.calls, (std::vector<std::string>{"dismissPopover", "openSettings:history"}));
         }},
        {"open settings", A::openSettings, std::nullopt,
         [](StateHarness&, AppState& s) { EXPECT_EQ(s.requestedSettingsTab(), "reaper"); }},
        {"turn on reaper", A::turnOnReaper, std::nullopt,
         [](StateHarness&, AppState& s) { EXPECT_EQ(s.settings().reaper.dryRunOverride, false); }},
        {"show agents through the hog handler", A::showAgents, std::nullopt,
         [](StateHarness& h, AppState& s) {
             // The tab is stored as a preference as well as passed to the shell, so the window and
             // the stored choice agree.
             EXPECT_EQ(s.preferences().string("mainWindowTab"), "agents");
             EXPECT_EQ(h.shell.calls, (std::vector<std::string>{"openMain:agents", "activate"}));
         }},
    };
    for (const auto& c : cases) {
        StateHarness h;
        AppState& s = h.start();
        // Forgets the sampler calls made during start-up, so the exact counts in the checks belong
        // to the button alone.
        h.fakes.sampler->calls.clear();
        h.fakes.notifications->press(c.action, c.target);
        ManualTimekeeper::settle();
        c.check(h, s);
    }

    // Always allow twice: one rule, the second saves nothing.
    StateHarness h;
    AppState& s = h.start();
    h.fakes.notifications->press(A::alwaysAllow, hog);
    // The stamp is taken right after the first press, so the rule must be on disk by the time
    // press returns.
    const auto stamp = FileStamp::of(h.appSupport() / "settings.json");
    h.fakes.notifications->press(A::alwaysAllow, hog);
    EXPECT_EQ(s.settings().hogs.allowRules.size(), 1u);
    EXPECT_EQ(FileStamp::of(h.appSupport() / "settings.json"), stamp);
}

TEST(AppStateHelpers, KillSummaries) {
    const ProcessIdentity a{900, 1}, b{901, 1};
    // Builds a report for target 900. The outcomes are given to pids 900, 901 and so on in the
    // order listed, so the first one belongs to the root itself.
    const auto report = [&](KillReport::Status status, std::vector<int> signals, std::uint64_t freed,
                            std::vector<MemberOutcome> outcomes = {}) {
        KillReport r;
        r.target = a;
        r.status = std::move(status);
        r.signalsSent = std::move(signals);
        r.freedBytes = freed;
        std::int32_t pid = 900;
        for (auto& o : outcomes)
            r.outcomes.emplace(ProcessIdentity{pid++, 1}, std::move(o));
        return r;
    };
    (void)b;
    struct Case {
        KillReport report;
        std::vector<std::uint16_t> ports;
        AppState::Summary summary;
    };
    // The sentence is put together from what is known. With no ports and no bytes it says "it";
    // 1536 * 1024 bytes are shown as 1.5 MB. SIGKILL alone is named briefly, while SIGTERM
    // followed by SIGKILL gets an explanation. A partial stop counts the survivors, with singular
    // and plural, unless a member was not permitted: then that reason replaces the count. Gone and
    // reused pids read the same, because for the user the process has stopped in both cases.
    const std::vector<Case> cases = {
        {report(KillReport::Status::done(), {SIGTERM}, 0), {}, {"Freed it.", false}},
        {report(KillReport::Status::done(), {}, 0), {}, {"Freed it.", false}},
        {report(KillReport::Status::done(), {SIGKILL}, 0), {}, {"Freed it with SIGKILL.", false}},
        {report(KillReport::Status::done(), {SIGTERM, SIGKILL}, 1536 * 1024),
         {3000, 5173},
         {"Freed :3000, :5173 and 1.5 MB. It ignored SIGTERM, so it got SIGKILL after the grace period.",
          false}},
        // A member passed over that runs on is named, its name as read (the
        // toast's view escapes it).
        {[&] {
             auto r = report(KillReport::Status::done(), {SIGTERM}, 1536 * 1024);
             // Members left out on purpose do not make the stop a failure: the status stays done
             // and the summary is no error. Each is listed with its pid and reason, separated by
             // semicolons.
             r.leftRunning = {
                 {{4321, 9}, "sleep\x1b[2J", SkipReason::otherUser()},
                 {{4322, 9}, "postgres", SkipReason::protectedBy(ProtectionReason::loginShell())}};
             return r;
         }(),
         {18675},
         {"Freed :18675 and 1.5 MB. Left running: sleep\x1b[2J (pid 4321), owned by another user; postgres "
          "(pid 4322), your terminal shell.",
          false}},
        {report(KillReport::Status::partial(), {SIGTERM}, 0,
                {MemberOutcome::survived(), MemberOutcome::stoppedBySIGTERM()}),
         {},
         {"Couldn't stop everything: 1 process still running.", true}},
        {report(KillReport::Status::partial(), {SIGTERM}, 0, {MemberOutcome::stoppedBySIGTERM()}),
         {},
         {"Couldn't stop everything: 0 processes still running.", true}},
        {report(KillReport::Status::partial(), {SIGTERM}, 0,
                {MemberOutcome::survived(), MemberOutcome::notPermitted()}),
         {},
         {"Couldn't stop this one: not permitted.", true}},
        {KillReport::refused(a, SkipReason::gone()),
         {},
         {"Couldn't stop this one: it already stopped.", true}},
        {KillReport::refused(a, SkipReason::pidReused()),
         {},
         {"Couldn't stop this one: it already stopped.", true}},
        {KillReport::refused(a, SkipReason::zombie()),
         {},
         {"Couldn't stop this one: waiting for parent.", true}},
        {KillReport::refused(a, SkipReason::otherUser()),
         {},
         {"Couldn't stop this one: owned by another user.", true}},
        {KillReport::refused(a, SkipReason::belowMinimumPID()),
         {},
         {"Couldn't stop this one: it's a system process.", true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppState::killSummary(c.report, c.ports), c.summary) << c.summary.message;
}

TEST(AppStateHelpers, GlobsAndNotes) {
    EXPECT_EQ(AppState::escapeGlob("node [a]*.js"), "node \\[a\\]\\*.js");
    // In C++ source "a?b\\c" is a?b\c. The question mark and the backslash each get one backslash
    // in front; a backslash left alone would escape the character after it.
    EXPECT_EQ(AppState::escapeGlob("a?b\\c"), "a\\?b\\\\c");
    EXPECT_EQ(AppState::escapeGlob("plain text"), "plain text");
    const std::string mask(SecretMasker::maskText);
    // The mask becomes a bare star while the brackets typed by the user are escaped, so the two
    // steps must not treat each other's output as input.
    EXPECT_EQ(AppState::maskedGlob("x --token " + mask + " [y]"), "x --token * \\[y\\]");
    MCPQuitRequest request;
    EXPECT_EQ(AppState::sessionQuitNote(request), "An assistant asked Havlorn to quit this session.");
    // An empty note counts as no note, so the sentence does not end in a stray space.
    request.note = "";
    EXPECT_EQ(AppState::sessionQuitNote(request), "An assistant asked Havlorn to quit this session.");
    request.note = "It hangs.";
    EXPECT_EQ(AppState::sessionQuitNote(request),
              "An assistant asked Havlorn to quit this session. It hangs.");
    // The grace period is held between 1 and 15 seconds: 0.2 rises to 1, 60 drops to 15 and 3
    // passes unchanged. The saved setting keeps the raw number, so code that waits must use the
    // clamped one.
    EXPECT_EQ(AppState::clampedGrace(0.2), 1);
    EXPECT_EQ(AppState::clampedGrace(60), 15);
    EXPECT_EQ(AppState::clampedGrace(3), 3);
}

TEST(AppStateHelpers, TheToolBesideTheProgramOrInThePrefix) {
    StateHarness h;
    AppState& s = h.start();
    EXPECT_FALSE(s.bundledCLIPath()) << "no tool yet";
    const auto beside = h.dir / "bin" / "havlorn";
    std::filesystem::create_directories(beside.parent_path());
    std::ofstream(beside) << "#!/bin/sh\n";
    // The file is made executable before the state is asked for it, as a command-line tool has to
    // be.
    std::filesystem::permissions(beside, std::filesystem::perms::owner_all);
    // The same state found nothing a moment ago, so the path is looked up at each call and not
    // remembered from start-up.
    EXPECT_EQ(s.bundledCLIPath(), beside.string());
    EXPECT_EQ(s.cliCommandPath(), beside.string()) << "no link installed";
}

TEST(AppStateHelpers, LaunchAtLoginShowsWhatTheFileSays) {
    StateHarness h;
    AppState& s = h.start();
    EXPECT_FALSE(s.launchAtLogin());
    s.setLaunchAtLogin(true);
    EXPECT_TRUE(s.launchAtLogin());
    EXPECT_FALSE(s.launchAtLoginError());
    s.setLaunchAtLogin(false);
    EXPECT_FALSE(s.launchAtLogin());
    // A regular file where the autostart folder goes: the errno text.
    std::filesystem::remove_all(h.dir / "config" / "autostart");
    std::ofstream(h.dir / "config" / "autostart") << "x";
    s.setLaunchAtLogin(true);
    // The switch is read back from disk, not from the last request. After a failed change it shows
    // off, and the error explains why.
    EXPECT_FALSE(s.launchAtLogin());
    ASSERT_TRUE(s.launchAtLoginError());
    EXPECT_EQ(*s.launchAtLoginError(), "Couldn't change launch at login: Not a directory");
}

} // namespace
} // namespace havlorn
