/*
 * Exercises the installer that puts a notify line at the top of Codex's config.toml and later
 * takes it out. An install keeps a backup of an existing file and a record with the SHA-256 of
 * what it wrote; removal gives back the original while the file is still as installed, and
 * otherwise cuts out only the installer's lines. Files it must not touch are refused with an
 * InstallError kind and stay as they were. Results are read back through a real TOML parser, and
 * the last case runs the installed array with the built tool.
 */
#include "HavlornCore/integrations/CodexNotifyInstaller.h"
#include "HavlornLogic/foundation/TomlString.h"

#include "HavlornCore/integrations/IntegrationTestSupport.h"
#include "HavlornLogic/agent-events/AgentEvent.h"
#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace havlorn;
using namespace havlorn::testing;
namespace fs = std::filesystem;

namespace {

using Result = HookInstaller::RemovalResult;
using ErrorKind = CodexNotifyInstaller::InstallError::Kind;

const std::string kCli = "/opt/havlorn/bin/havlorn";
const std::string kComment(CodexNotifyInstaller::comment);

// value() throws when the fixture is missing, so a test stops there instead of comparing against
// an empty text.
std::string fixture(const std::string& name) {
    return readFile(fs::path(HAVLORN_FIXTURES_DIR) / "integrations" / name).value();
}

// Codex's own reading of the file, through Python's standard TOML parser.
std::optional<Json> parseToml(const fs::path& file) {
    // The path travels as an argument and not inside the Python source, so quotes or backslashes
    // in a test's path need no escaping there.
    const auto result = runProcess({"/usr/bin/python3", "-c",
                                    "import json, sys, tomllib\n"
                                    "print(json.dumps(tomllib.load(open(sys.argv[1], 'rb'))))",
                                    file.string()},
                                   {{"PATH", "/usr/bin:/bin"}});
    // A refused file is reported with the parser's own message, and callers then stop at their
    // ASSERT_TRUE rather than use an empty result.
    if (result.exitCode != 0) {
        ADD_FAILURE() << "tomllib refused " << file << ": " << result.err;
        return std::nullopt;
    }
    return json::parse(result.out);
}

class CodexNotifyInstallerTest : public ::testing::Test {
  protected:
    TempDir dir;
    fs::path config = dir / ".codex/config.toml";
    CodexNotifyInstaller installer{config, kCli};

    // Returns the kind of error install() throws and, if asked, the line it names. When nothing is
    // thrown, the value returned is only a filler: ADD_FAILURE has already failed the test, even
    // for a caller that expects notUTF8.
    ErrorKind installError(const CodexNotifyInstaller& i, std::string* line = nullptr) {
        try {
            i.install();
        } catch (const CodexNotifyInstaller::InstallError& e) {
            if (line) *line = e.line();
            return e.kind();
        }
        ADD_FAILURE() << "install did not throw";
        return ErrorKind::notUTF8;
    }
};

TEST_F(CodexNotifyInstallerTest, InstallIntoMissingFileWritesTheTwoLines) {
    EXPECT_EQ(CodexNotifyInstaller::marker.size(), 28u);
    EXPECT_EQ(installer.line(), R"(notify = ["/opt/havlorn/bin/havlorn", "notify", "--agent", "codex"])");
    installer.install();
    const std::string written = readFile(config).value();
    EXPECT_EQ(written, kComment + "\n" + installer.line() + "\n");
    // There was no file to back up. The record says so with originalExisted false, which is why
    // removal below deletes the config instead of leaving an empty one.
    EXPECT_FALSE(fs::exists(installer.backupURL()));
    EXPECT_EQ(readFile(installer.metadataURL()).value(),
              "{\"originalExisted\":false,\"installedSHA256\":\"" + sha256::hex(written) + "\"}");
    EXPECT_EQ(installer.backupURL().filename(), "config.toml.havlorn-backup");

    const auto parsed = parseToml(config);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->at("notify"),
              Json::parse(R"(["/opt/havlorn/bin/havlorn", "notify", "--agent", "codex"])"));

    EXPECT_EQ(installer.remove(), Result::restoredOriginal);
    EXPECT_FALSE(fs::exists(config));
    EXPECT_FALSE(fs::exists(installer.metadataURL()));
}

TEST_F(CodexNotifyInstallerTest, ThePathIsTomlEscapedNeverShellQuoted) {
    // The literal is split after \x7f because a hex escape takes in every hex digit that follows:
    // written in one piece, "\x7fcaf" would be read as a single oversized number.
    const std::string path = "/opt/Hav lorn's \"x\"\\dir\n\ttab\x01\x7f"
                             "caf\xc3\xa9/havlorn";
    const CodexNotifyInstaller odd(config, path);
    EXPECT_EQ(toml::basicEscaped(path),
              "/opt/Hav lorn's \\\"x\\\"\\\\dir\\n\\ttab\\u0001\\u007Fcaf\xc3\xa9/havlorn");
    odd.install();
    const auto parsed = parseToml(config);
    ASSERT_TRUE(parsed);
    ASSERT_TRUE(parsed->at("notify").is_array());
    // The parser must hand back the exact path, so the escaping is checked by its meaning and not
    // just its spelling.
    EXPECT_EQ(parsed->at("notify")[0], path);
    EXPECT_EQ(parsed->at("notify").size(), 4u);
}

TEST_F(CodexNotifyInstallerTest, InstallThenRemoveRestoresTheFileByteForByte) {
    const std::string original = fixture("codex-config-user.toml");
    writeFile(config, original);
    installer.install();
    // The lines have to stand above the original text: in TOML a key after a table header belongs
    // to that table, so appended at the end this notify would land inside the user's last one. An
    // empty line sets them apart.
    EXPECT_EQ(readFile(config).value(), kComment + "\n" + installer.line() + "\n\n" + original);
    const auto parsed = parseToml(config);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->at("notify")[0], kCli);
    EXPECT_EQ(parsed->at("tui").at("notify"), true) << "a notify inside a table does not block";
    EXPECT_EQ(parsed->at("model"), "o3");

    EXPECT_EQ(installer.remove(), Result::restoredOriginal);
    EXPECT_EQ(readFile(config).value(), original);
    EXPECT_FALSE(fs::exists(installer.backupURL()));
    EXPECT_FALSE(fs::exists(installer.metadataURL()));
}

TEST_F(CodexNotifyInstallerTest, RemoveAfterAnEditTakesOutOnlyItsLines) {
    const std::string original = fixture("codex-config-user.toml");
    writeFile(config, original);
    installer.install();
    // The added line changes the file's hash, so putting back the backup would lose the user's
    // edit. Removal cuts the comment, the notify line and the empty line after them.
    writeFile(config, readFile(config).value() + "sandbox_mode = \"read-only\"\n");
    EXPECT_EQ(installer.remove(), Result::removedEntryOnly);
    EXPECT_EQ(readFile(config).value(), original + "sandbox_mode = \"read-only\"\n");
    // The backup stays because it was not used, while the record goes, since it describes an
    // install that is no longer there.
    EXPECT_TRUE(fs::exists(installer.backupURL()));
    EXPECT_FALSE(fs::exists(installer.metadataURL()));

    // A file that was missing: no empty line follows the two lines.
    fs::remove(config);
    // The backup left by the first round is cleared, so that the second one starts from nothing.
    fs::remove(installer.backupURL());
    installer.install();
    writeFile(config, readFile(config).value() + "model = \"o3\"\n");
    EXPECT_EQ(installer.remove(), Result::removedEntryOnly);
    EXPECT_EQ(readFile(config).value(), "model = \"o3\"\n");
}

TEST_F(CodexNotifyInstallerTest, LineRemovalFindsTheLinesWhereverTheyMoved) {
    struct Case {
        std::string text, expected;
    };
    const std::string n = installer.line();
    // None of these texts came from install(), so there is no record and removal goes by the lines
    // alone. At the top the empty line after the notify line goes too; further down only the
    // notify line goes, along with the comment directly above it. In the CR LF case the comment
    // and the empty line stay.
    const std::vector<Case> cases{
        {n + "\n\nmodel = 1\n", "model = 1\n"},
        {"model = 1\n" + kComment + "\n" + n + "\nx = 2\n", "model = 1\nx = 2\n"},
        {"model = 1\n" + n + "\nx = 2\n", "model = 1\nx = 2\n"},
        // An editor turned line ends into CR LF: the comment no longer matches.
        {kComment + "\r\n" + n + "\r\n\r\nmodel = 1\r\n", kComment + "\r\n\r\nmodel = 1\r\n"},
    };
    for (const auto& c : cases) {
        writeFile(config, c.text);
        EXPECT_EQ(installer.remove(), Result::removedEntryOnly);
        EXPECT_EQ(readFile(config).value(), c.expected) << c.text;
    }
}

TEST_F(CodexNotifyInstallerTest, AnotherNotifyProgramBlocksTheInstall) {
    writeFile(config, "  notify = [\"/usr/bin/other\", \"--x\"]  \nmodel = \"o3\"\n");
    std::string line;
    EXPECT_EQ(installError(installer, &line), ErrorKind::otherNotify);
    // The reported line has lost the spaces around it, so it can be shown to the user as it is.
    EXPECT_EQ(line, "notify = [\"/usr/bin/other\", \"--x\"]");
    // preview() must refuse just as install() does, and neither may leave a backup or a record
    // behind.
    EXPECT_THROW((void)installer.preview(), CodexNotifyInstaller::InstallError);
    EXPECT_FALSE(fs::exists(installer.backupURL()));
    EXPECT_FALSE(fs::exists(installer.metadataURL()));
    EXPECT_EQ(
        CodexNotifyInstaller::InstallError::message(ErrorKind::otherNotify),
        "Codex already runs another notify program, so Havlorn won't replace it. Add Havlorn's command to "
        "that program, or remove it first.");

    // Installed already: preview finds Havlorn's own line, install is a no-op.
    fs::remove(config);
    installer.install();
    // Havlorn's own line is still a notify line to preview(), which throws and names it. install()
    // recognizes it and returns without writing.
    try {
        (void)installer.preview();
        ADD_FAILURE() << "preview did not throw";
    } catch (const CodexNotifyInstaller::InstallError& e) {
        EXPECT_EQ(e.line(), installer.line());
    }
    const std::string before = readFile(config).value();
    installer.install();
    EXPECT_EQ(readFile(config).value(), before);
}

TEST(CodexNotifyScanTest, OnlyATopLevelNotifyBeforeTheFirstTableCounts) {
    struct Case {
        std::string text;
        std::optional<std::string> found;
    };
    // The scan has to know when a value runs over several lines, and must ignore brackets inside
    // strings and comments. In the text a = """\""" the first quote after the backslash is
    // escaped, so just two remain and the string stays open: the notify on the next line is part
    // of it. In 'x\' the backslash is an ordinary character, the string ends there, and the next
    // line counts.
    const std::vector<Case> cases{
        {"notify = [\"x\"]", "notify = [\"x\"]"},
        {"\tnotify=[\"x\"]\t", "notify=[\"x\"]"},
        {"\"notify\" = 1", "\"notify\" = 1"},
        {"'notify' = 1", "'notify' = 1"},
        {"# notify = 1", std::nullopt},
        {"notify_x = 1", std::nullopt},
        {"notify", std::nullopt},
        {"[tui]\nnotify = 1", std::nullopt},
        {"model = 'o3'\n[tui]\nnotify = 1", std::nullopt},
        {"a = [\n  [1, 2],\n]\nnotify = 1", "notify = 1"},
        {"a = [\n  notify = 1\n]", std::nullopt},
        {"a = \"\"\"\n[x]\nnotify = 1\n\"\"\"\nnotify = 2", "notify = 2"},
        {"a = '''\nnotify = 1\n'''", std::nullopt},
        {"a = \"\"\"\\\"\"\"\nnotify = 1\n\"\"\"", std::nullopt},
        {"a = \"[\" # ]\nnotify = 1", "notify = 1"},
        {"a = [ # [\n]\nnotify = 3", "notify = 3"},
        {"a = \"x\\\"[\"\nnotify = 1", "notify = 1"},
        {"a = 'x\\'\nnotify = 1", "notify = 1"},
        {"a = [1, \"\xe6\x97\xa5]\", \"\xc3\xa9\"]\nnotify = 1", "notify = 1"},
        // A dotted key or a [notify] table: another notify all the same (a
        // second one would make the file unreadable).
        {"notify.program = 'x'", "notify.program = 'x'"},
        {"model = 'o3'\n[notify]\nprogram = 'x'", "[notify]"},
        // Not TOML (the install refuses it): nothing is found.
        {"a = [\xcc\x81\nnotify = 1", std::nullopt},
        {"a = \"\"\"\xcc\x81\nnotify = 1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodexNotifyInstaller::existingNotify(c.text), c.found) << c.text;

    // The value holds 200000 two-byte characters, 400000 bytes on one line. The scan must get
    // through it and still find the key on the next line.
    std::string longLine = "x = \"";
    for (int i = 0; i < 200000; ++i)
        longLine += "\xc3\xa9";
    EXPECT_EQ(CodexNotifyInstaller::existingNotify(longLine + "\"\nnotify = 1"), "notify = 1");
}

TEST_F(CodexNotifyInstallerTest, AFileThatIsNotUtf8IsRefusedNotReplaced) {
    // The byte E9 opens a three-byte sequence in UTF-8, but the closing quote follows where a
    // continuation byte is due, so the text cannot be decoded.
    const std::string bytes = "model = \"caf\xe9\"\n";
    writeFile(config, bytes);
    EXPECT_EQ(installError(installer), ErrorKind::notUTF8);
    try {
        (void)installer.preview();
        ADD_FAILURE() << "preview did not throw";
    } catch (const CodexNotifyInstaller::InstallError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::notUTF8);
        EXPECT_EQ(std::string(e.what()),
                  "Your Codex config file isn't valid UTF-8, so Havlorn won't change it.");
    }
    EXPECT_EQ(readFile(config).value(), bytes);
    EXPECT_FALSE(fs::exists(installer.backupURL()));
    EXPECT_FALSE(fs::exists(installer.metadataURL()));
    // Removal finds no line of its own in such a file, so it reports notInstalled and does not
    // throw.
    EXPECT_EQ(installer.remove(), Result::notInstalled);
}

// A file Codex itself could not read, or one the edit would leave unreadable
// (a byte-order mark would end up inside the file), is refused untouched.
TEST_F(CodexNotifyInstallerTest, AFileThatIsNotTomlOrWouldBreakIsRefusedNotReplaced) {
    // notTOML is about the file as it stands, wouldBreak about the file after the edit. The third
    // text is acceptable up to the point where lines are put in front of its byte-order mark, so
    // it gets the other kind.
    const struct {
        std::string bytes;
        ErrorKind kind;
        const char* message;
    } cases[] = {
        {"model = \n", ErrorKind::notTOML,
         "Your Codex config file isn't valid TOML, so Havlorn won't change it."},
        {"a = [\xcc\x81\nnotify = 1\n", ErrorKind::notTOML,
         "Your Codex config file isn't valid TOML, so Havlorn won't change it."},
        {"\xef\xbb\xbfmodel = \"o3\"\n", ErrorKind::wouldBreak,
         "Havlorn can't add its line to your Codex config file without breaking it, so it left the file "
         "alone."},
    };
    for (const auto& c : cases) {
        writeFile(config, c.bytes);
        EXPECT_EQ(installError(installer), c.kind) << c.bytes;
        try {
            (void)installer.preview();
            ADD_FAILURE() << "preview did not throw: " << c.bytes;
        } catch (const CodexNotifyInstaller::InstallError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.bytes;
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // The refusal has to come before the first write: the bytes are unchanged and there is
        // neither backup nor record.
        EXPECT_EQ(readFile(config).value(), c.bytes);
        EXPECT_FALSE(fs::exists(installer.backupURL()));
        EXPECT_FALSE(fs::exists(installer.metadataURL()));
    }
}

TEST_F(CodexNotifyInstallerTest, AFileThatCannotBeReadIsNeverReplaced) {
    // A folder takes the config's place, so reading fails with an error. Treating that as a
    // missing file would lead the installer to write over it.
    fs::create_directories(config);
    EXPECT_THROW((void)installer.preview(), HavlornError);
    EXPECT_THROW(installer.install(), HavlornError);
    EXPECT_TRUE(fs::is_directory(config));
    EXPECT_FALSE(fs::exists(installer.metadataURL()));
}

TEST_F(CodexNotifyInstallerTest, ASymlinkedConfigIsWrittenThrough) {
    const fs::path target = dir / "dotfiles/codex.toml";
    writeFile(target, "model = \"o3\"\n", 0644);
    fs::create_directories(config.parent_path());
    fs::create_symlink(target, config);
    installer.install();
    // Swapping a new file in at the link's path would replace the link and leave the dotfiles copy
    // stale, so the link must survive and its target carry the change.
    EXPECT_TRUE(fs::is_symlink(config));
    EXPECT_EQ(modeOf(target), 0644u);
    // Removal follows the link as well, and the original bytes come back in the target.
    EXPECT_EQ(installer.remove(), Result::restoredOriginal);
    EXPECT_EQ(readFile(target).value(), "model = \"o3\"\n");
}

TEST(CodexNotifyLocationTest, CodexHomeIsHonouredWhenNotEmpty) {
    // The returned lookup captures the map by value. A reference would dangle, because the
    // parameter is gone by the time the lookup is called.
    const auto env = [](std::map<std::string, std::string> values) {
        return [values](const std::string& name) -> std::optional<std::string> {
            const auto it = values.find(name);
            if (it == values.end()) return std::nullopt;
            return it->second;
        };
    };
    EXPECT_EQ(CodexNotifyInstaller::defaultConfigURL(env({{"HOME", "/home/u"}, {"CODEX_HOME", "/c"}})),
              "/c/config.toml");
    // An empty CODEX_HOME counts as unset. Taken literally it would give /config.toml.
    EXPECT_EQ(CodexNotifyInstaller::defaultConfigURL(env({{"HOME", "/home/u"}, {"CODEX_HOME", ""}})),
              "/home/u/.codex/config.toml");
}

// Codex runs the notify array itself, no shell, with its payload appended.
TEST(CodexNotifyEndToEndTest, TheInstalledArrayRunsTheToolAndAppendsOneEvent) {
    // Makes sure the built tool knows the notify command at all, so that a missing command is not
    // mistaken for a faulty install.
    const auto list = runProcess({HAVLORN_CLI_PATH, "--list-commands"}, {{"PATH", "/usr/bin:/bin"}});
    ASSERT_NE(list.out.find("notify\n"), std::string::npos) << list.out;

    TempDir dir;
    // The folder's name holds double quotes, a backslash, a space and a newline, so the escaping
    // must survive writing, parsing and running.
    const fs::path toolDir = dir / "Havlorn \"App\"\\ \n1";
    fs::create_directories(toolDir);
    // A link puts the real tool at the awkward path without copying it.
    fs::create_symlink(HAVLORN_CLI_PATH, toolDir / "havlorn");
    const CodexNotifyInstaller installer(dir / "codex/config.toml", (toolDir / "havlorn").string());
    installer.install();

    const auto parsed = parseToml(installer.configURL());
    ASSERT_TRUE(parsed);
    // The words come from the parsed file and not from the installer, so the file itself is what
    // gets tested.
    std::vector<std::string> argv;
    for (const auto& word : parsed->at("notify"))
        argv.push_back(word.get<std::string>());
    // The payload becomes the fifth argument, after the tool's path, notify, --agent and codex.
    argv.push_back(R"({"type":"agent-turn-complete","thread-id":"t1","turn-id":"1",)"
                   R"("input-messages":["hi"],"last-assistant-message":"done"})");
    const fs::path data = dir / "data";
    // HOME and XDG_DATA_HOME both point into the temporary folder, which keeps the event out of
    // the real user's inbox.
    const auto run = runProcess(
        argv, {{"PATH", "/usr/bin:/bin"}, {"HOME", dir.path().string()}, {"XDG_DATA_HOME", data.string()}});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const auto inbox = readFile(data / "Havlorn/agent-events.jsonl");
    ASSERT_TRUE(inbox.has_value()) << "no inbox written";
    // The inbox holds one JSON object per line, so one newline means one event.
    ASSERT_EQ(std::count(inbox->begin(), inbox->end(), '\n'), 1) << *inbox;
    const AgentEvent event = agentEventFromJson(json::parse(*inbox).value());
    EXPECT_EQ(event.agent, "Codex");
    EXPECT_EQ(event.kind, AgentEventKind::finished);
}

} // namespace
