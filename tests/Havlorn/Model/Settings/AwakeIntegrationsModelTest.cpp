/*
 * Pins the wording, symbols, tints and button states that the settings pages show for keep-awake,
 * the command line tool and agent integrations. Most tests walk a table: a row's inputs go into a
 * function without side effects, and the returned text or struct is compared with the wanted one.
 * One test instead builds a small folder tree on disk, reads an install state from it and passes
 * that state on to the text function. The tests share the fixed time kNow and no changing state,
 * so their order doesn't matter.
 */
#include "Havlorn/Model/Settings/IntegrationsModel.h"
#include "Havlorn/Model/Settings/KeepAwakeTexts.h"
#include "HavlornCore/keepawake/HelperInstallation.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

using namespace havlorn;
using namespace havlorn::KeepAwakeTexts;

namespace {
// A fixed instant is passed in as the present, so elapsed times and the one-hour window come out
// the same on each run.
const Timestamp kNow = Timestamp::fromSecondsSince1970(1'800'000'000);
}

TEST(KeepAwakeTexts, BannerFollowsTheStatus) {
    KeepAwakeRules rules;
    rules.enabled = true;
    const struct {
        KeepAwakeStatus status;
        // Start of the hold. kNow - 600 lies 600 seconds back and reads "10 min", kNow - 20 is
        // short of 60 seconds and reads "under a minute", and without a start there is no text.
        std::optional<Timestamp> since;
        std::string symbol;
        std::optional<std::string> elapsed;
        double fill;
    } cases[] = {
        {KeepAwakeStatus::holding({"Codex"}), kNow - 600, "cup.and.saucer.fill", "10 min", 0.16},
        {KeepAwakeStatus::holding({"Codex"}), kNow - 20, "cup.and.saucer.fill", "under a minute", 0.16},
        {KeepAwakeStatus::holding({"Codex"}), std::nullopt, "cup.and.saucer.fill", std::nullopt, 0.16},
        // A start left over from an earlier hold is not shown once let go.
        {KeepAwakeStatus::releasedBattery(18, 20), kNow - 600, "battery.25percent", std::nullopt, 0.09},
        {KeepAwakeStatus::releasedThermal(ThermalLevel::critical), std::nullopt, "thermometer.high",
         std::nullopt, 0.09},
        {KeepAwakeStatus::off(), std::nullopt, "moon.zzz", std::nullopt, 0.09},
        {KeepAwakeStatus::waiting(), std::nullopt, "moon.zzz", std::nullopt, 0.09},
        {KeepAwakeStatus::failed({"Codex"}, ""), kNow - 600, "exclamationmark.triangle.fill", std::nullopt,
         0.09},
    };
    for (const auto& c : cases) {
        const auto b = banner(c.status, rules, c.since, kNow);
        // The rows have no name of their own, so the banner's title tells which one failed.
        SCOPED_TRACE(b.title);
        EXPECT_EQ(b.symbol, c.symbol);
        EXPECT_EQ(b.elapsed, c.elapsed);
        // Doubles are compared exactly, so banner has to return these opacities as fixed values
        // and not as the result of rounding arithmetic.
        EXPECT_EQ(b.fillOpacity, c.fill);
    }
    EXPECT_EQ(
        banner(KeepAwakeStatus::releasedThermal(ThermalLevel::critical), rules, std::nullopt, kNow).title,
        "Let go, the computer is critical");
}

// A battery at its floor already counts as too low: 20 against a floor of 20 is red, 21 is green.
// The fraction is the level over 100, so 21 gives 0.21. A machine without a battery ignores the
// floor and shows a full green tile, and a battery on power still turns red at 15 under a floor of
// 20.
TEST(KeepAwakeTexts, Tiles) {
    const struct {
        PowerState power;
        std::int64_t floor;
        Tile want;
    } battery[] = {
        {PowerState::desktop(), 90, {"Power", "Mains", "", "no battery", 1.0, Tint::green}},
        {{true, 20, false}, 20, {"Battery", "20", "%", "floor 20%", 0.2, Tint::red}},
        {{true, 21, false}, 20, {"Battery", "21", "%", "floor 20%", 0.21, Tint::green}},
        {{false, 15, true}, 20, {"Battery, on power", "15", "%", "floor 20%", 0.15, Tint::red}},
    };
    for (const auto& c : battery)
        EXPECT_EQ(batteryTile(c.power, c.floor), c.want) << c.want.title << c.want.value;

    using L = ThermalLevel;
    // The fraction grows by a quarter per level, from 0.25 for nominal to 1.0 for critical. The
    // tint compares the level with the limit: at or past it is red, below it nominal is green and
    // fair or serious is orange. That is why serious is orange under a critical limit and red
    // under a serious one.
    const struct {
        L level, limit;
        double fraction;
        Tint tint;
    } heat[] = {
        {L::nominal, L::nominal, 0.25, Tint::red}, {L::nominal, L::serious, 0.25, Tint::green},
        {L::fair, L::serious, 0.5, Tint::orange},  {L::serious, L::critical, 0.75, Tint::orange},
        {L::serious, L::serious, 0.75, Tint::red}, {L::critical, L::serious, 1.0, Tint::red},
    };
    for (const auto& c : heat) {
        const auto tile = thermalTile(c.level, c.limit);
        // The level alone would not identify a row, since nominal and serious each appear with two
        // limits, so the limit text in side is added.
        SCOPED_TRACE(tile.value + " " + tile.side);
        EXPECT_EQ(tile.fraction, c.fraction);
        EXPECT_EQ(tile.tint, c.tint);
    }
    EXPECT_EQ(thermalTile(L::fair, L::critical).side, "limit Critical");
    EXPECT_EQ(thermalTile(L::fair, L::critical).value, "Fair");
    // No thermal zone answered: not a reading of "Cool".
    EXPECT_EQ(thermalTile(std::nullopt, L::serious),
              (Tile{"Thermal", "Unknown", "", "limit Serious", 0, Tint::gray}));
}

// The chip as the install check reads a real build: the helper built beside
// the application with no units installed is only not installed yet.
TEST(KeepAwakeTexts, SleepLineChipForABuiltHelper) {
    // Both passes have an empty system folder and differ only in whether the helper lies beside
    // the application. With it the chip reads "No helper", without it "No helper in build".
    for (const bool built : {true, false}) {
        // Each pass needs a fresh folder. The pass with the helper comes first, and its file would
        // otherwise still be there for the pass that expects none.
        test::TempDir folder;
        std::filesystem::create_directories(folder / "system");
        std::filesystem::create_directories(folder / "build/bin");
        std::vector<std::filesystem::path> programs{folder / "build/bin/Havlorn"};
        if (built) programs.push_back(folder / "build/bin/havlorn-helper");
        for (const auto& program : programs) {
            // The temporary stream creates an empty file and closes it at the end of the
            // statement, so the file exists when chmod then makes it executable. Its content plays
            // no part in this test.
            std::ofstream(program) << "";
            ::chmod(program.c_str(), 0755);
        }
        // The unit folder, the owner's user id and the application path are all passed in. The
        // check therefore looks at the temporary tree, whose files belong to the user running the
        // test, and not at a helper installed on this machine.
        const auto install =
            HelperInstallation::state(folder / "system", ::getuid(), folder / "build/bin/Havlorn");
        EXPECT_EQ(sleepLine(false, install, std::nullopt).chip, built ? "No helper" : "No helper in build");
    }
}

// Covers the sleep line first and the helper buttons second. The sentence about what last turned
// sleep back on needs two things: the first argument false, meaning sleep isn't disabled now, and
// a known reason. The two EXPECT_FALSE calls below each take one of them away.
TEST(KeepAwakeTexts, SleepLineHelperButtonsAndTheWait) {
    const auto line = sleepLine(false, HelperInstallState::ready, RevertReason::maxDuration);
    EXPECT_EQ(line.state, "Off");
    EXPECT_EQ(line.chip, "Helper approved");
    EXPECT_TRUE(line.chipOk);
    EXPECT_EQ(line.accessible, "Sleep disabled, lid closed: Off. Helper installed and approved");
    // ASSERT ends the test here if the text is missing, because the next check dereferences it.
    ASSERT_TRUE(line.lastTurnedOn);
    // rfind with position 0 can match at the start only, so this tests the prefix and leaves the
    // wording of the reason free.
    EXPECT_EQ(line.lastTurnedOn->rfind("Last turned back on: ", 0), 0u);
    EXPECT_FALSE(sleepLine(true, HelperInstallState::ready, RevertReason::maxDuration).lastTurnedOn);
    EXPECT_FALSE(sleepLine(false, HelperInstallState::ready, std::nullopt).lastTurnedOn);
    EXPECT_EQ(sleepLine(true, HelperInstallState::unavailable, std::nullopt).chip, "No helper in build");

    using B = HelperButton;
    // An error text from an earlier attempt. It goes into all the rows, so the table shows when it
    // is passed on, hidden or replaced.
    const std::optional<std::string> refused = "pkexec: not authorised";
    // The install state picks the button and frozen decides whether it can be pressed. While
    // frozen the same button stays in place but is disabled, and the waiting text replaces the
    // earlier error, also in the ready state, which otherwise shows no message.
    const struct {
        HelperInstallState install;
        bool frozen;
        std::vector<B> buttons;
        bool enabled;
        std::optional<std::string> message;
    } cases[] = {
        {HelperInstallState::notInstalled, false, {B::install}, true, refused},
        {HelperInstallState::needsApproval, false, {B::checkAgain}, true, refused},
        {HelperInstallState::ready, false, {B::uninstall}, true, std::nullopt}, // message hidden once ready
        {HelperInstallState::unavailable, false, {}, true, refused},
        {HelperInstallState::notInstalled, true, {B::install}, false, waitingForPassword},
        {HelperInstallState::ready, true, {B::uninstall}, false, waitingForPassword},
    };
    for (const auto& c : cases) {
        // Two install states appear both frozen and not frozen, so the label alone would not tell
        // those rows apart.
        SCOPED_TRACE(helperInstallState::label(c.install) + (c.frozen ? " frozen" : ""));
        EXPECT_EQ(helperActions(c.install, refused, c.frozen),
                  (HelperActions{c.buttons, c.enabled, c.message}));
    }
    EXPECT_EQ(title(B::install), "Install helper…");
}

// The sentence about how a closed lid behaves without the helper shows where the rule is off, the
// helper isn't installed and nothing is frozen. The third flag of LidRow is true in just those
// rows that have no such sentence. An unavailable helper or a pending password prompt disables the
// switch, which is the second flag.
TEST(KeepAwakeTexts, LidRowBranchesAndSwitchFollowUp) {
    // off keeps the default rules, so its rows rely on lidClosedOnBattery starting out false.
    KeepAwakeRules off, on;
    on.lidClosedOnBattery = true;
    const struct {
        KeepAwakeRules rules;
        HelperInstallState install;
        bool frozen;
        LidClosedSupport support;
        LidRow want;
    } cases[] = {
        {off,
         HelperInstallState::notInstalled,
         false,
         LidClosedSupport::works,
         {false, true, false, "Without it: Works now: an external display is connected."}},
        {off,
         HelperInstallState::notInstalled,
         false,
         LidClosedSupport::needsDisplay,
         {false, true, false,
          "Without it: Needs an external display. Without one a closed lid sleeps the computer."}},
        {off,
         HelperInstallState::notInstalled,
         false,
         LidClosedSupport::noLid,
         {false, true, false, "This computer has no lid."}},
        {off, HelperInstallState::ready, false, LidClosedSupport::works, {false, true, true, ""}},
        {on, HelperInstallState::notInstalled, false, LidClosedSupport::works, {true, true, true, ""}},
        {off, HelperInstallState::unavailable, false, LidClosedSupport::works, {false, false, true, ""}},
        // While the administrator is asked, the switch waits and the wait line shows.
        {off, HelperInstallState::notInstalled, true, LidClosedSupport::works, {false, false, true, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(helperInstallState::label(c.install));
        EXPECT_EQ(lidRow(c.rules, c.install, c.frozen, c.support), c.want);
    }
    // Switching on leads to the install step unless the helper is ready. Switching off goes
    // straight to the update, even with no helper installed.
    EXPECT_EQ(lidFollowUp(true, HelperInstallState::notInstalled), LidFollowUp::installHelper);
    EXPECT_EQ(lidFollowUp(true, HelperInstallState::needsApproval), LidFollowUp::installHelper);
    EXPECT_EQ(lidFollowUp(true, HelperInstallState::ready), LidFollowUp::updateKeepAwake);
    EXPECT_EQ(lidFollowUp(false, HelperInstallState::notInstalled), LidFollowUp::updateKeepAwake);
    EXPECT_EQ(hoursText(3600), "1 h");
    EXPECT_EQ(hoursText(43200), "12 h");
    // 5399 seconds is one second short of an hour and a half and still shows as one whole hour.
    EXPECT_EQ(hoursText(5399), "1 h");
    EXPECT_EQ(floorLabel(35), "On battery, let go at 35%");
}

namespace im = havlorn::IntegrationsModel;

// The checks have an order. A missing tool is reported first, then a tool already on the PATH, and
// only after those does the state of the link matter. The fourth field is true for an installed
// link. The fifth is false when another file occupies the place or the folder needs administrator
// rights, so the link can't be changed from here.
TEST(IntegrationsModel, CLISectionStates) {
    using S = CLIInstaller::State;
    using K = im::CLISection::Kind;
    const std::string home = "/home/ann";
    const std::string link = "/home/ann/.local/bin/havlorn";
    const std::optional<std::string> tool = "/opt/havlorn/bin/havlorn";
    const struct {
        std::optional<std::string> tool;
        bool onPath;
        S state;
        bool needsAdmin;
        im::CLISection want;
    } cases[] = {
        {std::nullopt,
         false,
         S::notInstalled(),
         false,
         {K::missingTool, im::missingToolText, "", false, false, {}}},
        {tool, true, S::notInstalled(), false, {K::onPath, im::onPathText, "", false, false, {}}},
        {tool,
         false,
         S::notInstalled(),
         false,
         {K::link, "Not installed", "~/.local/bin/havlorn", false, true, {}}},
        {tool, false, S::installed(), false, {K::link, "Installed", "~/.local/bin/havlorn", true, true, {}}},
        {tool,
         false,
         S::occupied(link),
         false,
         {K::link, "Another havlorn is in the way", "~/.local/bin/havlorn", false, false, {}}},
        {tool,
         false,
         S::notInstalled(),
         true,
         {K::link, "Not installed", "~/.local/bin/havlorn", false, false,
          "~/.local/bin is not writable by you."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want.text);
        EXPECT_EQ(im::cliSection(c.tool, c.onPath, c.state, link, c.needsAdmin, home), c.want);
    }
    // The home folder has to match as a whole path component. "/home/annex" begins with the same
    // characters as "/home/ann" but is a different folder, so it stays unshortened.
    EXPECT_EQ(im::tildePath("/home/annex/bin", home), "/home/annex/bin");
    // A trailing slash on the home folder makes no difference, and the home folder itself becomes
    // a bare tilde.
    EXPECT_EQ(im::tildePath("/home/ann", home + "/"), "~");
}

// run wraps an action and turns each outcome into an optional message, where no value means
// success. If the first argument says administrator rights are needed, it returns the explanation
// without calling the action, which the counter proves by staying at 0.
TEST(IntegrationsModel, ActionsNeverRunWithoutTheRightToWrite) {
    const std::string link = "/home/ann/.local/bin/havlorn";
    int runs = 0;
    const auto counted = [&runs]() -> std::optional<std::string> {
        ++runs;
        return std::nullopt;
    };
    EXPECT_EQ(im::run(true, link, "/home/ann", counted), "~/.local/bin is not writable by you.");
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(im::run(false, link, "/home/ann", counted), std::nullopt);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(im::run(false, link, "/home/ann", [] { return std::optional<std::string>("log in again"); }),
              "log in again");
    // An InstallError carries its own message and is shown as it is. The std::runtime_error below
    // gets a general sentence with its what() text at the end. In both cases run catches the
    // exception, so callers see a message and no throw.
    EXPECT_EQ(im::run(false, link, "/home/ann",
                      []() -> std::optional<std::string> {
                          throw CLIInstaller::InstallError::failed("disk full");
                      }),
              CLIInstaller::InstallError::failed("disk full").message());
    EXPECT_EQ(im::run(false, link, "/home/ann",
                      []() -> std::optional<std::string> { throw std::runtime_error("odd"); }),
              "Couldn't change the command line tool: odd");
}

// The tool's folder, here /usr/bin, is compared with whole PATH entries after tidying, so a
// trailing slash or a ".." step still matches. Empty and relative entries don't count, and neither
// do a longer name such as /usr/bin2 or the parent /usr. /bin must not match either, even on
// systems where it is a symlink to /usr/bin.
TEST(IntegrationsModel, ToolFolderOnPath) {
    const struct {
        const char* path;
        bool on;
    } cases[] = {
        {"/usr/local/bin:/usr/bin:/bin", true},
        {"/usr/bin/", true},
        {"/usr/local/bin::/bin", false},
        {"", false},
        {"usr/bin", false},
        {"/usr/bin/../bin", true},
        {"/usr/bin2:/usr", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(im::folderOnPath("/usr/bin/havlorn", c.path), c.on) << c.path;
}

// allowQuit tests the waiting state first, so a request still awaiting its plan is disabled even
// with a matching prompt open. The session prompt is confirmed only if the request is of kind
// "session" and the prompt came from MCP. The remaining combinations confirm the request itself.
TEST(IntegrationsModel, AllowQuitAnswersOnlyTheAgentsOwnSessionPrompt) {
    MCPPrompt session;
    session.request.kind = "session";
    MCPPrompt pid;
    pid.request.kind = "pid";
    // Copied after the kind was set, so this is also a session request and differs in the waiting
    // flag alone.
    MCPPrompt awaiting = session;
    awaiting.awaitingSessionPlan = true;
    SessionPrompt fromMCP, userOpened;
    fromMCP.fromMCP = true;
    using A = im::AllowQuit;
    const struct {
        const char* name;
        MCPPrompt prompt;
        std::optional<SessionPrompt> sessionPrompt;
        A want;
    } cases[] = {
        {"awaiting its plan", awaiting, fromMCP, A::disabled},
        {"from MCP", session, fromMCP, A::confirmSessionPrompt},
        {"user-opened", session, userOpened, A::confirmRequest},
        {"none", session, std::nullopt, A::confirmRequest},
        {"pid beside a session prompt", pid, fromMCP, A::confirmRequest},
    };
    for (const auto& c : cases)
        EXPECT_EQ(im::allowQuit(c.prompt, c.sessionPrompt), c.want) << c.name;
    // The table holds copies, so setting a title here can't change the rows already checked.
    pid.title = "node (pid 42)";
    EXPECT_EQ(im::promptTitle(pid), "An agent wants to quit node (pid 42)");
    EXPECT_EQ(im::promptDetail(pid), "Nothing stops until you allow it.");
}

// The entries run from oldest to newest. Of the two status calls the one 61 minutes old is too old
// and the one 59 minutes old counts, giving 1. The three request_quit entries also give 1, so
// entries about the same tool aren't simply added up.
TEST(IntegrationsModel, ToolCountsOfTheLastHourAndNewestCalls) {
    const std::vector<MCPLogEntry> entries{
        {kNow - 61 * 60, "status", "", "ok"},
        {kNow - 59 * 60, "status", "", "ok"},
        {kNow - 3600, "ports", "3000", "ok"}, // exactly at the edge counts
        {kNow - 30, "request_quit", "pid", "confirmed in the app"},
        {kNow - 20, "request_quit", "refused", "That session already ended."},
        {kNow - 10, "request_quit", "pid", "asked"},
        {kNow - 5, "teleport", "", "unknown tool"},
    };
    const auto block = im::toolsBlock(entries, kNow);
    // The tools come in a fixed order and stay listed with a count of 0. The unknown "teleport"
    // gets no row here, although it does appear among the recent calls.
    const std::vector<im::ToolRow> want{
        {"status", "CPU, memory, left behind", 1},
        {"ports", "What is on a port and who owns it", 1},
        {"agents", "Sessions and their children", 0},
        {"safety", "Is this process safe to quit?", 0},
        {"request_quit", "Asks you first, never quits on its own", 1},
    };
    EXPECT_EQ(block.tools, want);
    // Seven entries go in and the newest five come out, newest first. That puts teleport, 5
    // seconds old, at the front and ports, an hour old, at the back. ASSERT guards front() and
    // back(), which need a vector that isn't empty.
    ASSERT_EQ(block.recent.size(), 5u);
    EXPECT_EQ(block.recent.front().tool, "teleport");
    EXPECT_EQ(block.recent.back().tool, "ports");
    EXPECT_TRUE(im::toolsBlock({}, kNow).recent.empty());
    EXPECT_EQ(im::toolCaption("teleport"), "");
}
