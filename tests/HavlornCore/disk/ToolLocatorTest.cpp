// The locator's parsing and caching over a scripted runner, and one real
// lookup through a login shell in a temporary home.
#include "HavlornCore/disk/ToolLocator.h"
#include "HavlornCore/system/SystemCommandRunner.h"

#include "HavlornCore/support/ScopedEnvironment.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>

namespace havlorn {
namespace {

class ScriptedRunner : public CommandRunning {
  public:
    using CommandRunning::run;
    CommandResult run(const std::vector<std::string>& argv, const CommandOptions& options) override {
        calls.push_back(argv);
        lastOptions = options;
        return answer ? answer(argv) : CommandResult{};
    }
    std::function<CommandResult(const std::vector<std::string>&)> answer;
    std::vector<std::vector<std::string>> calls;
    CommandOptions lastOptions;
};

TEST(ToolLocator, SafeNames) {
    for (const char* name : {"pnpm", "go", "node-gyp", "a+b", "tool_3.12"})
        EXPECT_TRUE(ToolLocator::isSafeName(name)) << name;
    for (const std::string& name :
         {std::string(), std::string("-rf"), std::string(".hidden"), std::string("a b"), std::string("a;b"),
          std::string("$HOME"), std::string("caf\xc3\xa9"), std::string(64, 'a')})
        EXPECT_FALSE(ToolLocator::isSafeName(name)) << name;
    EXPECT_TRUE(ToolLocator::isSafeName(std::string(63, 'a')));
}

TEST(ToolLocator, ShellIsTheUsersOnlyWhenItIsPosix) {
    for (const auto& [passwd, shell] : std::vector<std::pair<std::string, std::string>>{
             {"/bin/bash", "/bin/bash"},
             {"/usr/bin/zsh", "/usr/bin/zsh"},
             {"/bin/mksh", "/bin/mksh"},
             {"/usr/bin/fish", "/bin/sh"},
             {"/usr/sbin/nologin", "/bin/sh"},
             {"bash", "/bin/sh"},
             {"", "/bin/sh"},
         }) {
        EXPECT_EQ(ToolLocator::shellFor(passwd), shell) << passwd;
    }
}

TEST(ToolLocator, LocateAsksTheLoginShellOnceAndKeepsEmptyAnswers) {
    test::TempDir dir;
    const std::string plainFile = (dir / "plain").string();
    std::ofstream(plainFile) << "data";
    ::chmod(plainFile.c_str(), 0644);
    ScriptedRunner runner;
    runner.answer = [&](const std::vector<std::string>& argv) {
        if (argv.back() == "command -v sh") return CommandResult{0, "Welcome to the box\n  /bin/sh \t\n\n"};
        if (argv.back() == "command -v ll") return CommandResult{0, "alias ll='ls -l'\n"};
        if (argv.back() == "command -v cd") return CommandResult{0, "cd\n"};
        if (argv.back() == "command -v hosts") return CommandResult{0, plainFile + "\n"}; // not executable
        return CommandResult{1, ""};
    };
    ToolLocator locator(runner, "/bin/zsh");
    EXPECT_EQ(locator.locate("sh"), "/bin/sh");
    EXPECT_EQ(runner.calls.front(), (std::vector<std::string>{"/bin/zsh", "-lc", "command -v sh"}));
    EXPECT_EQ(runner.lastOptions.timeout, 5.0);
    EXPECT_FALSE(runner.lastOptions.mergeStandardError);
    for (const char* name : {"ll", "cd", "hosts", "missing"})
        EXPECT_EQ(locator.locate(name), std::nullopt) << name;
    const auto runs = runner.calls.size();
    EXPECT_EQ(locator.locate("sh"), "/bin/sh");
    EXPECT_EQ(locator.locate("missing"), std::nullopt);
    EXPECT_EQ(locator.locate("x;rm -rf ~"), std::nullopt);
    EXPECT_EQ(runner.calls.size(), runs);
}

TEST(ToolLocator, LoginEnvironmentKeepsKnownNonEmptyValues) {
    ScriptedRunner runner;
    runner.answer = [](const std::vector<std::string>&) {
        return CommandResult{0, "banner without equals\nCODEX_HOME=/x\nFOO=1\nCARGO_HOME=\nHF_HOME=a=b\n"
                                "CODEX_HOME=/y\n"};
    };
    ToolLocator locator(runner, "/bin/sh");
    EXPECT_EQ(locator.loginEnvironment(),
              (std::map<std::string, std::string>{{"CODEX_HOME", "/y"}, {"HF_HOME", "a=b"}}));
    const std::string& command = runner.calls.at(0).at(2);
    EXPECT_EQ(command.substr(0, command.find(';')), "printf '%s=%s\\n' CODEX_HOME \"$CODEX_HOME\"");
    EXPECT_NE(command.find("printf '%s=%s\\n' RUSTUP_HOME \"$RUSTUP_HOME\"; "), std::string::npos);

    runner.answer = [](const std::vector<std::string>&) { return CommandResult{2, "CODEX_HOME=/x\n"}; };
    EXPECT_TRUE(locator.loginEnvironment().empty());
}

TEST(ToolLocator, LookupRunsTheFoundTool) {
    ScriptedRunner runner;
    int npmStatus = 0;
    runner.answer = [&](const std::vector<std::string>& argv) {
        if (argv[1] == "-lc") return CommandResult{0, "/bin/sh\n"}; // every tool "is" /bin/sh
        if (argv[1] == "config") return CommandResult{npmStatus, "npm warn config\n/home/u/.npm\n"};
        return CommandResult{0, "relative/store\n"};
    };
    ToolLocator locator(runner, "/bin/sh");
    EXPECT_EQ(locator.lookup(PathLookup::npmCache), "/home/u/.npm/_cacache");
    EXPECT_EQ(runner.calls.back(), (std::vector<std::string>{"/bin/sh", "config", "get", "cache"}));
    EXPECT_EQ(locator.lookup(PathLookup::pnpmStorePath), std::nullopt);
    npmStatus = 1;
    EXPECT_EQ(locator.lookup(PathLookup::npmCache), std::nullopt);
}

TEST(PathLookup, ReadingTheAnswer) {
    EXPECT_EQ(PathLookups::path(PathLookup::goModCache, "/home/u/go/pkg/mod\n"), "/home/u/go/pkg/mod");
    EXPECT_EQ(PathLookups::path(PathLookup::uvCacheDir, "  /a/./b/../uv/  \n\n"), "/a/uv");
    EXPECT_EQ(PathLookups::path(PathLookup::npmCache, "warn\r\n/Users/u/.npm\r\n"), "/Users/u/.npm/_cacache");
    EXPECT_EQ(PathLookups::path(PathLookup::pnpmStorePath, ""), std::nullopt);
    EXPECT_EQ(PathLookups::path(PathLookup::pnpmStorePath, "/abs\nrelative\n"), std::nullopt);
    EXPECT_EQ(PathLookups::path(PathLookup::pnpmStorePath, std::string("/a\0b", 4)), std::nullopt);
    for (auto lookup : PathLookups::allCases)
        EXPECT_EQ(PathLookups::fromRawValue(PathLookups::rawValue(lookup)), lookup);
    EXPECT_EQ(PathLookups::fromRawValue("PNPM-store-path"), std::nullopt);
    EXPECT_EQ(PathLookups::arguments(PathLookup::goModCache),
              (std::vector<std::string>{"env", "GOMODCACHE"}));
}

// The user's real login shell, its start-up file in a temporary home putting
// a tool on PATH and setting a variable, with a banner on standard output.
TEST(ToolLocator, RealLoginShellInATemporaryHome) {
    test::TempDir home;
    std::filesystem::create_directories(home / "bin");
    std::ofstream(home / ".profile") << "PATH=\"$HOME/bin:$PATH\"; export PATH\n"
                                        "CARGO_HOME=/opt/cargo-test; export CARGO_HOME\n"
                                        "echo 'Welcome, this line comes first'\n";
    std::filesystem::copy_file(home / ".profile", home / ".bash_profile");
    std::filesystem::copy_file(home / ".profile", home / ".zprofile");
    const auto tool = home / "bin" / "pnpm";
    std::ofstream(tool) << "#!/bin/sh\necho \"$HOME/store/v3\"\n";
    ::chmod(tool.c_str(), 0755);

    test::ScopedEnvironment scoped;
    scoped.set("HOME", home.path().string());
    SystemCommandRunner runner;
    ToolLocator locator(runner);
    const auto found = locator.locate("pnpm");
    const auto store = locator.lookup(PathLookup::pnpmStorePath);
    const auto environment = locator.loginEnvironment();

    EXPECT_EQ(found, tool.string()) << locator.shell();
    EXPECT_EQ(store, (home / "store/v3").string());
    EXPECT_EQ(environment.count("CARGO_HOME") ? environment.at("CARGO_HOME") : "", "/opt/cargo-test");
    EXPECT_EQ(locator.locate("no-such-tool-here"), std::nullopt);
}

} // namespace
} // namespace havlorn
