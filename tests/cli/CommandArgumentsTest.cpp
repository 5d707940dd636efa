// Arguments the tool refuses: each refusal names the option, exits 64, and
// whatever of the argument it repeats reaches the terminal escaped (a hook or
// a script may pass text that a terminal would obey).
#include "cli/support/ToolChild.h"

#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace havlorn {
namespace {

using namespace std::chrono_literals;

// The expected text is looked for anywhere in standard error, so it can be just the start or a
// part of the message.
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
        {{}, "usage: havlorn <command> [options]\n"},
        {{"notify", "--\x1B[2J"}, "havlorn notify: unknown option --\\e[2J\n"},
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
        // A command that wrongly got past its arguments and read standard input would find its end
        // at once instead of waiting for text.
        child.closeInput();
        const std::string out = child.readUntil([](const std::string&) { return false; }, 60s);
        EXPECT_EQ(child.wait(30s), 64);
        EXPECT_EQ(out, "");
        const std::string err = readWholeFile(home / "stderr").value_or("");
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        // These bytes are searched one at a time, which works because é, the one non-ASCII letter
        // that may be repeated raw, contains none of them.
        for (const char raw : {'\x1B', '\x07', '\r', '\x9B'})
            EXPECT_EQ(err.find(raw), std::string::npos) << err;
        // This character is searched as a whole sequence, since its single bytes can also be part
        // of harmless characters.
        EXPECT_EQ(err.find("\xE2\x80\xAE"), std::string::npos) << err;
    }
}

// Standard output that cannot be written (a full device, a reader that went
// away) fails the command, which had nothing else to do.
TEST(CommandArguments, OutputThatCannotBeWrittenExitsOne) {
    // stop and reap run with --dry-run because there may be real processes on the machine that
    // they would otherwise end.
    const std::vector<std::string> commands[] = {
        {"ls"}, {"status"}, {"ports"}, {"stop", "--dry-run"}, {"reap", "--dry-run"}};
    for (const auto& args : commands) {
        SCOPED_TRACE(testing::PrintToString(args));
        // The two rounds fail in different ways: a full device refuses the data, and a pipe
        // without a reader has nobody to take it.
        for (const bool readerGone : {false, true}) {
            test::TempDir home;
            const pid_t pid = ::fork();
            if (pid == 0) {
                int out = -1;
                if (readerGone) {
                    int ends[2];
                    if (::pipe(ends) != 0) ::_exit(120);
                    ::close(ends[0]);
                    // The read end is closed, so a write fails with EPIPE. SIGPIPE is ignored
                    // below and stays ignored across execve; otherwise the signal could kill the
                    // tool before it saw the error, and it would have no exit code to check.
                    out = ends[1];
                } else {
                    // Opening /dev/full succeeds and each write to it fails with ENOSPC, so the
                    // tool meets the error only when it prints.
                    out = ::open("/dev/full", O_WRONLY);
                }
                const int err = ::open((home / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                ::signal(SIGPIPE, SIG_IGN);
                // The codes 120 and 121 keep a failed setup apart from the exit code 1 that the
                // test expects. _exit leaves without flushing buffers or running exit handlers
                // copied from the test program.
                if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(120);
                std::vector<std::string> env{
                    "HOME=" + home.path().string(), "XDG_DATA_HOME=" + (home / "data").string(),
                    "HAVLORN_SIGNATURES=" + std::string(HAVLORN_FIXTURES_DIR) + "/ghosts/signatures.json",
                    "PATH=/usr/bin:/bin"};
                std::vector<std::string> words{HAVLORN_CLI_PATH};
                words.insert(words.end(), args.begin(), args.end());
                // These pointers lead into the strings of words and env, so neither vector may
                // change between here and execve. Both arrays must end in a null pointer.
                std::vector<char*> argv, envp;
                for (auto& w : words)
                    argv.push_back(w.data());
                for (auto& e : env)
                    envp.push_back(e.data());
                argv.push_back(nullptr);
                envp.push_back(nullptr);
                ::execve(argv[0], argv.data(), envp.data());
                ::_exit(121);
            }
            int status = 0;
            // Polling with WNOHANG bounds the wait. If the time runs out, the child is killed and
            // reaped before the assertion leaves the test, so it is not left running.
            const bool ended =
                test::waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 120s, 20ms);
            if (!ended) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
            }
            ASSERT_TRUE(ended);
            // The exit code below has a meaning only if the process exited by itself and was not
            // ended by a signal.
            EXPECT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 1)
                << readerGone << " " << readWholeFile(home / "stderr").value_or("");
        }
    }
}

} // namespace
} // namespace havlorn
