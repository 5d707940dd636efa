// Arguments the tool refuses: each refusal names the option, exits 64, and
// whatever of the argument it repeats reaches the terminal escaped (a hook or
// a script may pass text that a terminal would obey).
#include "cli/support/ToolChild.h"

#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

using namespace std::chrono_literals;

struct RefusedArguments {
    std::vector<std::string> args;
    std::string says; // on standard error
};

TEST(CommandArguments, RefusalsNameTheOptionAndEscapeWhatTheyRepeat) {
    const RefusedArguments cases[] = {
        {{"stop", "--min-age"}, "havlorn stop: --min-age needs a duration such as 2700, 45m or 1h"},
        {{"reap", "--session", "99999999", "--after-exit"},
         "havlorn reap: --session 99999999 cannot be a process: process ids here are below "},
        {{"stop", "\x1B[2J\x1B]52;c;ZXZpbA==\x07"},
         "havlorn stop: unexpected \\e[2J\\e]52;c;ZXZpbA==\\x07\n"},
        {{"ls", "one\nhavlorn ls: forged"}, "havlorn ls: unexpected one\\nhavlorn ls: forged\n"},
        {{"reap", "--agent", "x\xE2\x80\xAEy\x9B"}, "no agent is called 'x\\u202ey\\x9b'"},
        {{"\xC3\xA9t\xC3\xA9\r"}, "havlorn: unknown command '\xC3\xA9t\xC3\xA9\\r'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        test::TempDir home;
        test::ToolChild child(
            c.args,
            {{"HOME", home.path().string()},
             {"XDG_DATA_HOME", (home / "data").string()},
             {"HAVLORN_SIGNATURES", std::string(HAVLORN_FIXTURES_DIR) + "/ghosts/signatures.json"},
             {"PATH", "/usr/bin:/bin"}},
            home / "stderr");
        child.closeInput();
        const std::string out = child.readUntil([](const std::string&) { return false; }, 60s);
        EXPECT_EQ(child.wait(30s), 64);
        EXPECT_EQ(out, "");
        const std::string err = readWholeFile(home / "stderr").value_or("");
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        for (const char raw : {'\x1B', '\x07', '\r', '\x9B'})
            EXPECT_EQ(err.find(raw), std::string::npos) << err;
        EXPECT_EQ(err.find("\xE2\x80\xAE"), std::string::npos) << err;
    }
}

} // namespace
} // namespace havlorn
