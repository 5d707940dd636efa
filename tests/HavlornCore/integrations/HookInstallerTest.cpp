/*
 * Exercises the installer that adds Havlorn's hooks to Claude Code's settings.json and removes
 * them. Its two purposes, notify and reapOnSessionEnd, share that file but have their own events,
 * commands, backups and records. An install edits the text in place, in the file's own layout, and
 * records a hash of the result; removal restores the backup while that hash still fits, and
 * otherwise takes out only the entries of its purpose. Tests write a settings file, run an
 * operation and compare bytes or parsed JSON. The last case runs the installed command through a
 * shell.
 */
#include "HavlornCore/integrations/HookInstaller.h"

#include "HavlornCore/integrations/CodexNotifyInstaller.h"
#include "HavlornCore/integrations/IntegrationTestSupport.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornLogic/agent-events/AgentEvent.h"
#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Sha256.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace havlorn;
using namespace havlorn::testing;
namespace fs = std::filesystem;

namespace {

using Purpose = HookInstaller::Purpose;
using Result = HookInstaller::RemovalResult;
using Kind = HookInstaller::HookError::Kind;

const std::string kCli = "/opt/havlorn/bin/havlorn";

std::string fixture(const std::string& name) {
    return readFile(fs::path(HAVLORN_FIXTURES_DIR) / "integrations" / name).value();
}

// Both installers point at the same file, so the tests can check that one purpose leaves the
// other's hooks alone. settings is declared after dir and before them because each initializer
// uses the members above it.
class HookInstallerTest : public ::testing::Test {
  protected:
    TempDir dir;
    fs::path settings = dir / ".claude/settings.json";
    HookInstaller notify{settings, kCli, Purpose::notify};
    HookInstaller reap{settings, kCli, Purpose::reapOnSessionEnd};

    // Reads from disk at every call, so a Json fetched before an install or removal does not show
    // the change. A missing or broken file throws at value().
    Json readSettings() const { return json::parse(readFile(settings).value()).value(); }
};

// The hook entries as Claude Code reads them: event -> entries -> hooks ->
// {type, command, timeout}.
std::vector<Json> hooksUnder(const Json& settings, const std::string& event) {
    // Flattens the hooks of all entries of an event, in file order, so that back() is the one
    // added last. at() throws on a missing event, which a test cannot mistake for an empty list.
    std::vector<Json> out;
    for (const auto& entry : settings.at("hooks").at(event))
        for (const auto& hook : entry.at("hooks"))
            out.push_back(hook);
    return out;
}

TEST_F(HookInstallerTest, CommandsQuoteTheToolAndLeavePpidToTheShell) {
    // The path stands in single quotes, but $PPID has to stay outside them: the shell fills it in
    // when the hook runs, not when it is installed.
    EXPECT_EQ(notify.command(), "'/opt/havlorn/bin/havlorn' notify --agent claude-code --pid $PPID");
    // In the foreground, so the tool records the session before the agent may exit.
    EXPECT_EQ(reap.command(),
              "'/opt/havlorn/bin/havlorn' reap --session $PPID --after-exit --quiet >/dev/null 2>&1");
    const HookInstaller quoted(settings, "/home/o'neil/Havlorn App/havlorn", Purpose::notify);
    // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
    // quote added and a new one opened: o'neil becomes o'\''neil.
    EXPECT_EQ(quoted.command(),
              "'/home/o'\\''neil/Havlorn App/havlorn' notify --agent claude-code --pid $PPID");
    EXPECT_EQ(notify.events(), (std::vector<std::string>{"Stop", "Notification"}));
    EXPECT_EQ(reap.events(), (std::vector<std::string>{"SessionEnd"}));
    // The names differ by purpose, so both can be installed at once without one overwriting the
    // other's backup or record.
    EXPECT_EQ(notify.backupURL().filename(), "settings.json.havlorn-notify-backup");
    EXPECT_EQ(notify.metadataURL().filename(), "settings.json.havlorn-notify-backup.json");
    EXPECT_EQ(reap.backupURL().filename(), "settings.json.havlorn-backup");
    EXPECT_EQ(reap.metadataURL().filename(), "settings.json.havlorn-backup.json");
}

TEST_F(HookInstallerTest, InstallIntoMissingFileWritesThePrettySortedHooks) {
    notify.install();
    const std::string written = readFile(settings).value();
    // Compared byte for byte with a fixture, so a change to the key order, spacing or final
    // newline shows up here.
    EXPECT_EQ(written, fixture("claude-notify-new-file.json"));
    EXPECT_TRUE(notify.isInstalled());
    EXPECT_FALSE(reap.isInstalled());
    EXPECT_FALSE(fs::exists(notify.backupURL()));
    // The record holds the hash of the whole file as written. originalExisted is false, so removal
    // deletes the file instead of looking for a backup.
    EXPECT_EQ(readFile(notify.metadataURL()).value(),
              "{\"originalExisted\":false,\"installedSHA256\":\"" + sha256::hex(written) + "\"}");

    const Json parsed = readSettings();
    for (const std::string event : {"Stop", "Notification"}) {
        const auto hooks = hooksUnder(parsed, event);
        ASSERT_EQ(hooks.size(), 1u) << event;
        EXPECT_EQ(hooks[0].at("type"), "command");
        EXPECT_EQ(hooks[0].at("command"), notify.command());
        EXPECT_EQ(hooks[0].at("timeout"), 5);
        EXPECT_EQ(parsed.at("hooks").at(event)[0].size(), 1u) << "an entry holds only \"hooks\"";
    }

    EXPECT_EQ(notify.remove(), Result::restoredOriginal);
    EXPECT_FALSE(fs::exists(settings));
    EXPECT_FALSE(fs::exists(notify.metadataURL()));
}

TEST_F(HookInstallerTest, InstallThenRemoveRestoresAUserFileByteForByte) {
    const std::string original = fixture("claude-settings-user.json");
    writeFile(settings, original);
    // The order matters for the removals below: notify backs up the user's file, and reap then
    // backs up a file that already has the notify hooks in it.
    notify.install();
    reap.install();

    const Json parsed = readSettings();
    EXPECT_EQ(parsed.at("model"), "opus");
    // 12345678901234567890 is above the signed 64-bit limit of about 9.22e18 but fits unsigned.
    // Passing through a double would round it.
    EXPECT_EQ(parsed.at("env").at("BIG"), 12345678901234567890ull);
    const auto stop = hooksUnder(parsed, "Stop");
    ASSERT_EQ(stop.size(), 2u);
    EXPECT_EQ(stop[0].at("command"), "afplay /System/Library/Sounds/Glass.aiff")
        << "existing entries come first";
    EXPECT_EQ(stop[1].at("command"), notify.command());
    // The session-end hook gets a timeout of 2 where the notify hooks get 5.
    EXPECT_EQ(hooksUnder(parsed, "SessionEnd")[0].at("timeout"), 2);
    EXPECT_EQ(hooksUnder(parsed, "PreToolUse").size(), 1u);
    EXPECT_EQ(readFile(notify.backupURL()).value(), original);

    // Reverse order of installing: each purpose finds its own bytes.
    EXPECT_EQ(reap.remove(), Result::restoredOriginal);
    // Removing reap has put back the bytes notify wrote, so notify's recorded hash fits again and
    // its own backup can be restored. In the opposite order the file would not match the hash of
    // the purpose removed first.
    EXPECT_EQ(notify.remove(), Result::restoredOriginal);
    EXPECT_EQ(readFile(settings).value(), original);
    for (const auto& p : {notify.backupURL(), notify.metadataURL(), reap.backupURL(), reap.metadataURL()})
        EXPECT_FALSE(fs::exists(p)) << p;
}

// A session-end hook installed by an older version ran the tool in the
// background, where it lost the race with the agent's exit: installing again
// brings it to the current command, and removal still restores the original.
TEST_F(HookInstallerTest, InstallingAgainUpdatesAnOlderSessionEndCommand) {
    const std::string original = fixture("claude-settings-user.json");
    writeFile(settings, original);
    reap.install();
    const std::string older =
        "nohup '/opt/havlorn/bin/havlorn' reap --session $PPID --after-exit --quiet >/dev/null 2>&1 &";
    // Builds the state an older install would have left: the command is swapped in the parsed
    // file, which is then written back.
    Json document = readSettings();
    document["hooks"]["SessionEnd"][0]["hooks"][0]["command"] = older;
    const std::string olderBytes = json::write(document, JsonStyle::PrettySorted, false) + "\n";
    writeFile(settings, olderBytes);
    // The swap changed the file's hash, so the record is rewritten to match. With the old hash in
    // it, the file would look edited by the user, and removal could not restore the original.
    writeFile(reap.metadataURL(),
              "{\"originalExisted\":true,\"installedSHA256\":\"" + sha256::hex(olderBytes) + "\"}");
    // The older command still counts as installed, although it differs from command() as a whole.
    ASSERT_TRUE(reap.isInstalled());

    reap.install();
    const auto hooks = hooksUnder(readSettings(), "SessionEnd");
    // One hook means that the old command was replaced. A second entry beside it would run the
    // tool twice at the end of a session.
    ASSERT_EQ(hooks.size(), 1u);
    EXPECT_EQ(hooks[0].at("command"), reap.command());
    EXPECT_EQ(hooksUnder(readSettings(), "PreToolUse").size(), 1u);
    const std::string updated = readFile(settings).value();
    reap.install(); // nothing left to update
    EXPECT_EQ(readFile(settings).value(), updated);

    // This holds only if the update renewed the recorded hash and left the backup alone. A backup
    // taken anew during the update would hold the older command, and the bytes below would differ.
    EXPECT_EQ(reap.remove(), Result::restoredOriginal);
    EXPECT_EQ(readFile(settings).value(), original);
}

TEST_F(HookInstallerTest, RemoveAfterAnEditTakesOutOnlyItsOwnHooks) {
    // The session-end command here starts with "x" and not with Havlorn's path, yet it has the
    // form of the other purpose's hook. Removing notify must not take it.
    writeFile(settings, R"({
  "hooks": {
    "Stop": [
      {"hooks": [{"type": "command", "command": "say done"}]},
      {"matcher": "no hooks array"}
    ],
    "SessionEnd": [{"hooks": [{"type": "command", "command": "x reap --session $PPID --after-exit"}]}]
  }
})");
    notify.install();
    // The user adds a key and a hook of their own beside Havlorn's.
    Json edited = readSettings();
    edited["theme"] = "dark";
    // Index 2 is the entry install() appended after the two already there. The user's hook goes
    // into that same entry, so removal has to take one hook out of it and keep the rest.
    edited["hooks"]["Stop"][2]["hooks"].push_back(
        Json::parse(R"({"type": "command", "command": "say both"})"));
    writeFile(settings, json::write(edited, JsonStyle::PrettySorted, false));

    EXPECT_EQ(notify.remove(), Result::removedEntryOnly);
    const Json after = readSettings();
    EXPECT_EQ(after.at("theme"), "dark");
    const Json& stop = after.at("hooks").at("Stop");
    ASSERT_EQ(stop.size(), 2u) << stop.dump();
    EXPECT_EQ(stop[0].at("hooks")[0].at("command"), "say done");
    ASSERT_EQ(stop[1].at("hooks").size(), 1u);
    EXPECT_EQ(stop[1].at("hooks")[0].at("command"), "say both");
    // Havlorn's was the only hook under Notification, so the event's key goes with it instead of
    // staying as an empty array.
    EXPECT_FALSE(after.at("hooks").contains("Notification"));
    EXPECT_EQ(after.at("hooks").at("SessionEnd").size(), 1u) << "the other purpose's hooks stay";
    // Nothing was restored, so the backup is kept for the user. The record goes, because its hash
    // no longer describes the file.
    EXPECT_TRUE(fs::exists(notify.backupURL()));
    EXPECT_FALSE(fs::exists(notify.metadataURL()));
    EXPECT_FALSE(notify.isInstalled());
}

TEST_F(HookInstallerTest, EntryOnlyRemovalDropsAnEmptyHooksObject) {
    notify.install();
    // Without the record, removal cannot know that the file was its own creation. It takes out its
    // entries, then the emptied events and the emptied hooks object, and leaves {} instead of
    // deleting the file.
    fs::remove(notify.metadataURL());
    EXPECT_EQ(notify.remove(), Result::removedEntryOnly);
    EXPECT_EQ(readFile(settings).value(), "{}\n");
}

// What the install adds, in the file's own layout, and nothing else: numbers
// as written, a duplicate key, escapes and the indentation stay.
TEST_F(HookInstallerTest, InstallAddsOnlyItsEntriesInTheFilesLayout) {
    // Each line here would change if the file were parsed and written out again: the 30-digit
    // number would lose digits, 1e2 and the escaped slash could be respelled, and the second
    // "model" would swallow the first.
    const std::string head = "{\n"
                             "    \"big\": 123456789012345678901234567890,\n"
                             "    \"ratio\": 1e2,\n"
                             "    \"model\": \"a\",\n"
                             "    \"model\": \"b\",\n"
                             "    \"path\": \"\\/usr\\/bin \\u00e9\",\n"
                             "    \"hooks\": {\n"
                             "        \"Stop\": [\n"
                             "            {\"hooks\": [{\"type\": \"command\", \"command\": \"say done\"}]}";
    const std::string original = head + "\n        ]\n    }\n}\n";
    // The braces line up with the entry already there, at 12 spaces, and each level adds the
    // file's own 4: 16 for "hooks", 20 for the hook and 24 for its keys.
    const std::string entry =
        "{\n"
        "                \"hooks\": [\n"
        "                    {\n"
        "                        \"command\": \"'/opt/havlorn/bin/havlorn' notify --agent "
        "claude-code --pid $PPID\",\n"
        "                        \"timeout\": 5,\n"
        "                        \"type\": \"command\"\n"
        "                    }\n"
        "                ]\n"
        "            }";
    // Stop exists, so its last entry gains a comma and the new one follows. Notification does not,
    // so the whole array is added after Stop.
    const std::string expected = head + ",\n            " + entry +
                                 "\n        ],\n        \"Notification\": [\n            " + entry +
                                 "\n        ]\n    }\n}\n";
    writeFile(settings, original);
    const auto preview = notify.preview();
    EXPECT_EQ(preview.after, expected);
    // The preview shows that change only: the one line that gains a comma,
    // then the added lines.
    std::vector<std::string> changed;
    for (std::size_t at = 0; at < preview.diff.size();) {
        // The last line has no newline, so find() returns npos and min() cuts it to the length of
        // the diff. The next start is then one past the end, which stops the loop.
        const std::size_t end = std::min(preview.diff.find('\n', at), preview.diff.size());
        const std::string line = preview.diff.substr(at, end - at);
        // Kept lines begin with two spaces, so what remains are the added and removed ones.
        if (!line.starts_with("  ")) changed.push_back(line);
        at = end + 1;
    }
    ASSERT_GE(changed.size(), 3u);
    // Added lines come before the removed ones in a changed stretch, so the old line's new form
    // with its comma is first.
    EXPECT_EQ(changed[0], "+             {\"hooks\": [{\"type\": \"command\", \"command\": \"say done\"}]},");
    EXPECT_EQ(changed[1], "+             {");
    EXPECT_EQ(std::count_if(changed.begin(), changed.end(), [](const std::string& l) { return l[0] == '-'; }),
              1)
        << "only the line that gains a comma";

    notify.install();
    EXPECT_EQ(readFile(settings).value(), expected);

    // The same on one line, in the file's own spacing.
    writeFile(settings, R"({"model":"a","hooks":{"Stop":[]}})");
    // The file was overwritten without a remove(), so the record of the install before it is
    // deleted by hand.
    fs::remove(notify.metadataURL());
    notify.install();
    // A file with no spaces after its colons and commas gets an entry without them too. The keys
    // keep the same sorted order as in the indented form.
    const std::string compactEntry =
        R"({"hooks":[{"command":"'/opt/havlorn/bin/havlorn' notify --agent claude-code --pid $PPID","timeout":5,"type":"command"}]})";
    EXPECT_EQ(readFile(settings).value(), R"({"model":"a","hooks":{"Stop":[)" + compactEntry +
                                              R"(],"Notification":[)" + compactEntry + "]}}");
}

// Whatever the layout, taking out what the install added (the record gone,
// so removal cannot restore the backup) gives back the user's bytes.
TEST_F(HookInstallerTest, EntryOnlyRemovalTakesOutExactlyWhatInstallAdded) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"tabs and one-line arrays", fixture("claude-settings-user.json")},
        {"no hooks yet", "{\n  \"model\": \"opus\",\n  \"n\": 1.50\n}\n"},
        {"hooks of another kind",
         "{\n  \"hooks\": {\"PreToolUse\": [{\"hooks\": [{\"command\": \"a\"}]}]},\n  \"x\": [1,2]\n}"},
        {"carriage returns", "{\r\n  \"hooks\": {\r\n    \"Stop\": [\r\n      {\"hooks\": [{\"command\": "
                             "\"say\"}]}\r\n    ]\r\n  }\r\n}\r\n"},
        {"one line",
         R"({"a": {"b": [1, 2, {"c": null}]}, "hooks": {"Notification": [{"hooks": [{"command": "say"}]}]}})"},
        {"duplicate hooks", "{\"hooks\": {\"Stop\": [{\"hooks\": []}]},\n \"hooks\": {\"Other\": []}}"},
        {"escaped key",
         "{\n  \"\\u0068ooks\": {\n    \"St\\u006fp\": [{\"hooks\": [{\"command\": \"say\"}]}]\n  }\n}\n"},
    };
    for (const auto& [name, original] : cases) {
        SCOPED_TRACE(name);
        // The two purposes take different paths through one text: an event that notify finds may
        // leave reap without its SessionEnd, and the other way round.
        for (HookInstaller* installer : {&notify, &reap}) {
            writeFile(settings, original);
            installer->install();
            const Json parsed = readSettings();
            for (const auto& event : installer->events()) {
                const auto hooks = hooksUnder(parsed, event);
                ASSERT_FALSE(hooks.empty()) << event;
                // back() also checks the order, since a new entry goes after the user's own.
                EXPECT_EQ(hooks.back().at("command"), installer->command()) << event;
            }
            // With the record gone the backup cannot be used, so equal bytes below prove that the
            // cut is the exact reverse of the insertion.
            fs::remove(installer->metadataURL());
            EXPECT_EQ(installer->remove(), Result::removedEntryOnly);
            EXPECT_EQ(readFile(settings).value(), original);
        }
    }
}

TEST_F(HookInstallerTest, EntryOnlyRemovalLeavesTheUsersHooksAsWritten) {
    // This is not the command install() would write. Removal knows a hook by a piece of its
    // command, so one that names another path to the tool is found too.
    const std::string ours = "{\"type\":\"command\",\"command\":\"x notify --agent claude-code\"}";
    writeFile(settings, "{\"hooks\": {\n"
                        "  \"Stop\": [\n"
                        "    {\"matcher\": \"*\", \"hooks\": [" +
                            ours +
                            ", {\"type\":\"command\",\"command\":\"say   done\"}]},\n"
                            "    {\"hooks\": [" +
                            ours +
                            "]}\n"
                            "  ],\n"
                            "  \"Notification\": [{\"hooks\": [" +
                            ours + "]}],\n  \"PreToolUse\": [1e2]\n}}");
    EXPECT_EQ(notify.remove(), Result::removedEntryOnly);
    // The first entry loses one hook and the comma after it but keeps its matcher. The second held
    // nothing else and goes whole, as does Notification. The three spaces in "say   done" and the
    // spelling 1e2 show that the rest was not rewritten.
    EXPECT_EQ(readFile(settings).value(), "{\"hooks\": {\n"
                                          "  \"Stop\": [\n"
                                          "    {\"matcher\": \"*\", \"hooks\": [{\"type\":\"command\","
                                          "\"command\":\"say   done\"}]}\n"
                                          "  ],\n  \"PreToolUse\": [1e2]\n}}");
}

TEST_F(HookInstallerTest, OddShapesAreReplacedOnInstallAndLeftOnRemove) {
    // A "hooks" that is a string cannot take entries, so the install puts an object in its place
    // and keeps the other keys.
    writeFile(settings, R"({"hooks": "not an object", "keep": 1})");
    notify.install();
    Json parsed = readSettings();
    EXPECT_EQ(parsed.at("keep"), 1);
    EXPECT_EQ(hooksUnder(parsed, "Stop").size(), 1u);

    writeFile(settings, R"({"hooks": {"Stop": {"odd": true}, "Notification": [1, 2]}})");
    fs::remove(notify.metadataURL());
    notify.install();
    parsed = readSettings();
    // An object where an array belongs, and an array holding numbers instead of entries, both end
    // up as an array with Havlorn's entry alone.
    EXPECT_EQ(parsed.at("hooks").at("Stop").size(), 1u);
    EXPECT_EQ(parsed.at("hooks").at("Notification").size(), 1u);

    // The marker in another key counts as installed; remove leaves odd shapes.
    writeFile(settings, R"({"note": "notify --agent claude-code", "hooks": {"Stop": {"odd": true}}})");
    // The check looks for the marker anywhere in the file, not just under "hooks", so the note is
    // enough.
    EXPECT_TRUE(notify.isInstalled());
    const std::string before = readFile(settings).value();
    notify.install();
    EXPECT_EQ(readFile(settings).value(), before) << "install changes nothing when the marker is there";
    fs::remove(notify.metadataURL());
    EXPECT_EQ(notify.remove(), Result::removedEntryOnly);
    // Stop is not an array of entries, so removal has nothing to take out of it and leaves it as
    // it is.
    EXPECT_EQ(readSettings().at("hooks").at("Stop"), Json::parse(R"({"odd": true})"));
}

TEST_F(HookInstallerTest, FilesThatAreNotAJsonObjectAreRefused) {
    // An array gets notAnObject, while a bare number or string counts as invalid JSON. The last
    // text holds the byte FF, which never occurs in UTF-8. Three spaces are invalid as well,
    // unlike a file of zero bytes, which the end of this test installs into.
    const std::vector<std::pair<std::string, Kind>> cases{
        {"[]", Kind::notAnObject}, {"{", Kind::invalidJSON},     {"   ", Kind::invalidJSON},
        {"3", Kind::invalidJSON},  {"\"x\"", Kind::invalidJSON}, {"{\"a\": \"\xff\"}", Kind::invalidJSON},
    };
    for (const auto& [text, kind] : cases) {
        writeFile(settings, text);
        // The plus signs make both lambdas the same function pointer type, which the list needs.
        for (const auto& op : {+[](const HookInstaller& i) { (void)i.preview(); },
                               +[](const HookInstaller& i) { i.install(); }}) {
            try {
                op(notify);
                ADD_FAILURE() << "no error for " << text;
            } catch (const HookInstaller::HookError& e) {
                EXPECT_EQ(e.kind(), kind) << text;
                EXPECT_EQ(std::string(e.what()), HookInstaller::HookError::message(kind));
            }
        }
        // The check comes before any write, so a refusal leaves the text as it was, with no backup
        // or record beside it.
        EXPECT_EQ(readFile(settings).value(), text);
        EXPECT_FALSE(fs::exists(notify.backupURL()));
        EXPECT_FALSE(fs::exists(notify.metadataURL()));
    }
    EXPECT_EQ(HookInstaller::HookError::message(Kind::notAnObject),
              "Your Claude Code settings file isn't a JSON object, so Havlorn won't change it.");

    // The entry-only removal parses too, and leaves a broken file alone.
    writeFile(settings, "{\"hooks\": notify --agent claude-code");
    // The marker is in the text, so removal does not stop at notInstalled but goes on to parse,
    // and fails there.
    try {
        (void)notify.remove();
        ADD_FAILURE() << "no error";
    } catch (const HookInstaller::HookError& e) {
        EXPECT_EQ(e.kind(), Kind::invalidJSON);
    }
    EXPECT_EQ(readFile(settings).value(), "{\"hooks\": notify --agent claude-code");

    writeFile(settings, "");
    EXPECT_NO_THROW(notify.install()) << "zero bytes are an empty object";
    // The file was empty but it did exist, so it is backed up like any other.
    EXPECT_TRUE(fs::exists(notify.backupURL()));
}

TEST_F(HookInstallerTest, AFileThatCannotBeReadIsNeverReplaced) {
    fs::create_directories(settings); // a folder in the file's place
    EXPECT_THROW((void)notify.preview(), HavlornError);
    EXPECT_THROW(notify.install(), HavlornError);
    EXPECT_TRUE(fs::is_directory(settings));
    EXPECT_FALSE(fs::exists(notify.metadataURL()));
    // Removal takes a folder for "nothing of mine here" and does not throw, whereas preview and
    // install do.
    EXPECT_EQ(notify.remove(), Result::notInstalled);
    fs::remove(settings);

    // Larger than any real settings file: refused, not read in whole.
    writeFile(settings, "{}" + std::string(configFileLimit, ' '), 0600);
    // "{}" followed by spaces is valid JSON, so only the size can be the reason for the refusal.
    EXPECT_THROW((void)notify.preview(), HavlornError);
    EXPECT_THROW(notify.install(), HavlornError);
    // Two bytes for the braces and configFileLimit spaces: the file is still whole.
    EXPECT_EQ(fs::file_size(settings), configFileLimit + 2);
    EXPECT_FALSE(fs::exists(notify.metadataURL()));
    fs::remove(settings);

    // A file the user may not read: an error, not an empty "before".
    if (::geteuid() != 0) {
        HAVLORN_SKIP_OR_FAIL("needs root to act as another user");
    }
    writeFile(settings, "{}", 0600);
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    // The other user may enter both folders and even write beside the settings file, so replacing
    // it would be possible. Only reading fails, and that alone has to stop the install.
    fs::permissions(settings.parent_path(), fs::perms::owner_all | fs::perms::others_all);
    const HookInstaller asNobody = notify;
    // HookError is caught ahead of the more general HavlornError, so a complaint about the content
    // returns 2: the file must fail as unreadable, not as bad JSON. 1 and 3 mean that preview or
    // install went through, and 0 is success.
    EXPECT_EQ(runAsNobody([&] {
                  try {
                      (void)asNobody.preview();
                      return 1;
                  } catch (const HookInstaller::HookError&) {
                      return 2;
                  } catch (const HavlornError&) {
                  }
                  try {
                      asNobody.install();
                      return 3;
                  } catch (const HavlornError&) {
                      return 0;
                  }
              }),
              0);
    // Back as root, the file still has its two bytes.
    EXPECT_EQ(readFile(settings).value(), "{}");
    EXPECT_FALSE(fs::exists(notify.backupURL()));
}

// Both installers say why they will not read what stands in the file's place.
TEST_F(HookInstallerTest, WhatIsNotARegularFileIsRefusedWithTheReason) {
    const fs::path toml = dir / ".codex/config.toml";
    const CodexNotifyInstaller codex(toml, kCli);
    const std::string notRegular = "it is not a regular file (a FIFO, socket or device)";
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string reason;
    } cases[] = {
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, notRegular},
        {"a link to a device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }, notRegular},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "it is a folder"},
        {"too large", [](const fs::path& p) { writeFile(p, "{}" + std::string(configFileLimit, ' '), 0600); },
         "it is larger than 4 MiB"},
    };
    fs::create_directories(settings.parent_path());
    fs::create_directories(toml.parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each obstacle is made at both paths in turn, and the installer that owns the path is the
        // one called.
        for (const fs::path& path : {settings, toml}) {
            c.make(path);
            const std::string expected = "Couldn't read " + path.string() + ": " + c.reason;
            const std::vector<std::function<void()>> operations =
                path == settings ? std::vector<std::function<void()>>{[&] { (void)notify.preview(); },
                                                                      [&] { notify.install(); }}
                                 : std::vector<std::function<void()>>{[&] { (void)codex.preview(); },
                                                                      [&] { codex.install(); }};
            for (const auto& operation : operations) {
                try {
                    operation();
                    ADD_FAILURE() << "no error for " << path;
                } catch (const HavlornError& e) {
                    EXPECT_EQ(std::string(e.what()), expected);
                }
            }
            // The item is removed so the next case can make its own at the same path. The
            // error_code form keeps a failed cleanup from throwing.
            std::error_code ec;
            fs::remove(path, ec);
        }
    }
}

TEST_F(HookInstallerTest, ASymlinkedSettingsFileIsWrittenThroughKeepingItsMode) {
    const fs::path target = dir / "dotfiles/claude/settings.json";
    const std::string original = "{\"model\": \"opus\"}\n";
    writeFile(target, original, 0640);
    fs::create_directories(settings.parent_path());
    // A relative target counts from the folder the link is in, not from the working directory:
    // .claude/../dotfiles/claude/settings.json.
    fs::create_symlink("../dotfiles/claude/settings.json", settings);

    notify.install();
    // Renaming a new file onto the link's path would turn the link into a regular file and cut it
    // off from the dotfiles copy.
    EXPECT_TRUE(fs::is_symlink(settings));
    EXPECT_EQ(modeOf(target), 0640u);
    EXPECT_EQ(readFile(target).value(), readFile(settings).value());
    EXPECT_EQ(hooksUnder(readSettings(), "Stop").size(), 1u);

    EXPECT_EQ(notify.remove(), Result::restoredOriginal);
    EXPECT_TRUE(fs::is_symlink(settings));
    // Restoring goes through the link as well and keeps the mode 0640, so afterwards the target
    // cannot be told from the one the test wrote.
    EXPECT_EQ(readFile(target).value(), original);
    EXPECT_EQ(modeOf(target), 0640u);
}

TEST_F(HookInstallerTest, ARegularFileKeepsItsMode) {
    writeFile(settings, "{}", 0644);
    notify.install();
    // If the install writes a new file and swaps it in, the mode does not come along by itself and
    // has to be carried over.
    EXPECT_EQ(modeOf(settings), 0644u);
}

TEST_F(HookInstallerTest, PreviewShowsTheDiffAndDoesNotDeduplicate) {
    writeFile(settings, "{}");
    auto preview = notify.preview();
    EXPECT_EQ(preview.before, "{}");
    // A file holding just {} gives the same result as no file at all: with no layout to follow,
    // the standard one is used.
    EXPECT_EQ(preview.after, fixture("claude-notify-new-file.json"));
    EXPECT_EQ(preview.diff, HookInstaller::diff(preview.before, preview.after));
    // The sign and one space come first, then the line with its own four spaces of indentation.
    EXPECT_NE(preview.diff.find("+     \"Notification\" : ["), std::string::npos) << preview.diff;
    // A preview computes the result without writing it.
    EXPECT_EQ(readFile(settings).value(), "{}");

    notify.install();
    preview = notify.preview();
    // preview() does not look for the marker, so on an installed file it shows a second entry.
    // install() would have left that file alone.
    EXPECT_EQ(hooksUnder(json::parse(preview.after).value(), "Stop").size(), 2u);
}

TEST_F(HookInstallerTest, RemoveWithoutTheMarkerChangesNothing) {
    writeFile(settings, "{\"a\": 1}");
    writeFile(notify.backupURL(), "stale");
    // The recorded hash fits the file, so only the absent marker keeps remove() from putting
    // "stale" in its place. The marker therefore has to be checked before the record.
    writeFile(notify.metadataURL(),
              "{\"originalExisted\":true,\"installedSHA256\":\"" + sha256::hex("{\"a\": 1}") + "\"}");
    EXPECT_EQ(notify.remove(), Result::notInstalled);
    EXPECT_EQ(readFile(settings).value(), "{\"a\": 1}");
    EXPECT_TRUE(fs::exists(notify.backupURL()));
    // With no settings file at all the answer is the same, even though backup and record are still
    // there.
    fs::remove(settings);
    EXPECT_EQ(notify.remove(), Result::notInstalled);
}

TEST_F(HookInstallerTest, RestoreWithAMissingBackupThrowsAndKeepsTheFile) {
    writeFile(settings, "{}");
    notify.install();
    const std::string installed = readFile(settings).value();
    // The hash still fits, so removal tries to restore and finds nothing to restore from. It must
    // throw without falling back to cutting entries, and leave the file and the record for another
    // try.
    fs::remove(notify.backupURL());
    EXPECT_THROW(notify.remove(), HavlornError);
    EXPECT_EQ(readFile(settings).value(), installed);
    EXPECT_TRUE(fs::exists(notify.metadataURL()));
}

TEST(HookInstallerLocationTest, ClaudeConfigDirIsHonouredWhenNotEmpty) {
    // The inner lambda copies the map, because the outer one's parameter is gone once it returns.
    const auto env = [](std::map<std::string, std::string> values) {
        return [values](const std::string& name) -> std::optional<std::string> {
            const auto it = values.find(name);
            if (it == values.end()) return std::nullopt;
            return it->second;
        };
    };
    EXPECT_EQ(
        HookInstaller::defaultSettingsURL(env({{"HOME", "/home/u"}, {"CLAUDE_CONFIG_DIR", "/cfg/claude"}})),
        "/cfg/claude/settings.json");
    // Empty counts as unset, since used literally it would give /settings.json.
    EXPECT_EQ(HookInstaller::defaultSettingsURL(env({{"HOME", "/home/u"}, {"CLAUDE_CONFIG_DIR", ""}})),
              "/home/u/.claude/settings.json");
    EXPECT_EQ(HookInstaller::defaultSettingsURL(env({{"HOME", "/home/u"}})), "/home/u/.claude/settings.json");
}

TEST(HookInstallerDiffTest, LinesAreKeptAddedAndRemoved) {
    struct Case {
        std::string before, after, diff;
    };
    // Texts are split at newlines, so a final one leaves an empty last line, shown as a bare sign.
    // An empty "before" has no lines, yet an empty "after" has one, which is why two empty texts
    // give "+ ". Where a line changes, the new one comes first: "old" to "new" is "+ new", then "-
    // old". In the last case b is kept and only a is removed.
    const std::vector<Case> cases{
        {"", "a\nb\n", "+ a\n+ b\n+ "},
        {"a\nb\n", "a\nb\n", "  a\n  b\n  "},
        {"old", "new", "+ new\n- old"},
        {"", "", "+ "},
        {"a\nb\nc", "a\nx\nc\nd", "  a\n+ x\n- b\n  c\n+ d"},
        {"a\nb", "b", "- a\n  b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HookInstaller::diff(c.before, c.after), c.diff) << c.before << "|" << c.after;
}

// The installed command string, run by a real shell the way Claude Code runs
// it, reaches the real tool even from a folder whose name needs quoting.
TEST(HookInstallerEndToEndTest, StopHookCommandAppendsOneEventToTheInbox) {
    // Confirms that the built tool has the notify command before anything is blamed on the hook.
    const auto list = runProcess({HAVLORN_CLI_PATH, "--list-commands"}, {{"PATH", "/usr/bin:/bin"}});
    ASSERT_NE(list.out.find("notify\n"), std::string::npos) << list.out;

    TempDir dir;
    // The single quote tests the shell quoting, the double quotes and the newline the JSON
    // escaping. The command has to pass through both.
    const fs::path toolDir = dir / "Havlorn's \"App\"\nv1";
    fs::create_directories(toolDir);
    const fs::path tool = toolDir / "havlorn";
    fs::create_symlink(HAVLORN_CLI_PATH, tool);
    const fs::path home = dir / "home";
    const fs::path data = dir / "data";
    fs::create_directories(home);

    // Only HOME is set, so the settings path falls to the default below the temporary home.
    const auto env = [&](const std::string& name) -> std::optional<std::string> {
        if (name == "HOME") return home.string();
        return std::nullopt;
    };
    const HookInstaller installer(HookInstaller::defaultSettingsURL(env), tool.string(), Purpose::notify);
    installer.install();
    ASSERT_EQ(installer.settingsURL(), home / ".claude/settings.json");
    const Json settings = json::parse(readFile(installer.settingsURL()).value()).value();
    // The command is taken from the file and not from command(), so what runs has been written and
    // parsed like the one Claude Code would read.
    const std::string command = hooksUnder(settings, "Stop").at(0).at("command");

    const std::string payload = R"({"session_id":"e2e-session","transcript_path":"/tmp/none.jsonl",)"
                                R"("cwd":"/tmp","hook_event_name":"Stop","stop_hook_active":false})";
    // The payload goes in as the process's input, not as an argument as in the Codex case. The
    // data folder is redirected, so the real inbox is not touched.
    const auto run = runProcess(
        {"/bin/sh", "-c", command},
        {{"PATH", "/usr/bin:/bin"}, {"HOME", home.string()}, {"XDG_DATA_HOME", data.string()}}, payload);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const auto inbox = readFile(data / "Havlorn/agent-events.jsonl");
    ASSERT_TRUE(inbox.has_value()) << "no inbox written";
    // One newline means one event: the hook ran once and wrote a complete line.
    ASSERT_EQ(std::count(inbox->begin(), inbox->end(), '\n'), 1) << *inbox;
    const AgentEvent event = agentEventFromJson(json::parse(*inbox).value());
    EXPECT_EQ(event.agent, "Claude Code");
    EXPECT_EQ(event.kind, AgentEventKind::finished);
    // The session's id was only in the payload, so finding it here shows that the tool read its
    // input.
    EXPECT_EQ(event.sessionID, "e2e-session");
    EXPECT_EQ(event.pid, static_cast<std::int32_t>(::getpid())) << "$PPID is the shell's parent";
}

} // namespace
