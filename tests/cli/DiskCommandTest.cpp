// `havlorn disk scan` run as a program on a fixture home: the document parses,
// lists the fixture's folders with du's bytes, keeps standard error quiet
// when it is not a terminal, says a size is a lower bound when the tree is
// nested past the longest path, and Ctrl-C gives the partial document and 130.
#include "HavlornCore/cli-output/CLIOutputDisk.h"
#include "HavlornCore/support/DeepTree.h"
#include "HavlornCore/support/DuFigures.h"
#include "HavlornCore/support/ScriptedSocketServer.h"
#include "HavlornLogic/support/TempDir.h"
#include "cli/support/ToolChild.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace havlorn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The bytes are really written, so the file takes up space that du counts. The stream is a
// temporary, so the file is flushed and closed before the function returns.
void writeFile(const fs::path& path, std::size_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

// The options give one total (-s) within one file system (-x) in units of one byte (-B1). That is
// the allocated space, not the length of the files, so a 10-byte file usually counts as a whole
// block.
std::uint64_t du(const fs::path& path) { return test::du(path, "-sxB1"); }

std::map<std::string, std::string> environment(const fs::path& home) {
    return {{"HOME", home.string()}, {"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
}

// A file that cannot be opened gives an empty string, as an empty file does.
std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Ctrl-C to a running scan: it exits 130 with the document of what it had.
std::optional<CLIOutput::DiskScan> interrupted(test::ToolChild& tool, const fs::path& stderrFile) {
    // The scan must still be running here, so callers first wait for a sign that it has reached
    // the step they hold it in. A signal that came too early or too late would test something
    // else.
    EXPECT_EQ(::kill(tool.pid(), SIGINT), 0);
    const std::string out = tool.readUntil([](const std::string&) { return false; }, 60s);
    EXPECT_EQ(tool.wait(30s), 130) << readAll(stderrFile);
    const auto parsed = json::parse(out);
    EXPECT_TRUE(parsed) << out;
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
    // above and the empty result tells the caller to stop.
    if (!parsed) return std::nullopt;
    return CLIOutput::DiskScan::fromJson(*parsed);
}

TEST(DiskCommand, PrintsTheScanOfTheHomeAsADocument) {
    test::TempDir temp;
    const fs::path home = fs::canonical(temp.path());
    // The package.json makes web the project that node_modules is reported under. The two caches
    // must come out as items, while Pictures must be named only as a place that was not scanned.
    writeFile(home / "web" / "package.json", 10);
    writeFile(home / "web" / "node_modules" / "big" / "index.js", 1'200'000);
    writeFile(home / ".cache" / "pip" / "http" / "x", 100'000);
    writeFile(home / "Pictures" / "a.jpg", 1000);

    test::ToolChild tool({"disk", "scan"}, environment(home), temp / "stderr");
    const std::string out = tool.readUntil([](const std::string&) { return false; }, 120s);
    ASSERT_EQ(tool.wait(30s), 0) << readAll(temp / "stderr");
    EXPECT_EQ(readAll(temp / "stderr"), "");

    const auto parsed = json::parse(out);
    ASSERT_TRUE(parsed) << out;
    const auto doc = CLIOutput::DiskScan::fromJson(*parsed);
    EXPECT_TRUE(doc.scan.complete);
    // An ID is the path, a # and the kind of item, as in ~/.cache/pip#pip-cache.
    std::map<std::string, CLIOutput::DiskEntry> byID;
    for (const auto& entry : doc.scan.items)
        byID.emplace(entry.id, entry);
    ASSERT_TRUE(byID.contains("~/web/node_modules#node-modules")) << out;
    EXPECT_EQ(byID.at("~/web/node_modules#node-modules").bytes, du(home / "web" / "node_modules"));
    EXPECT_EQ(byID.at("~/web/node_modules#node-modules").project, "~/web");
    // Only index.js counts; the folder big that holds it does not.
    EXPECT_EQ(byID.at("~/web/node_modules#node-modules").files, 1);
    EXPECT_FALSE(byID.at("~/web/node_modules#node-modules").atLeast);
    ASSERT_TRUE(byID.contains("~/.cache/pip#pip-cache")) << out;
    EXPECT_EQ(byID.at("~/.cache/pip#pip-cache").bytes, du(home / ".cache" / "pip"));
    EXPECT_EQ(byID.at("~/.cache/pip#pip-cache").command, "pip3 cache purge");
    // The whole list is compared, so one more skipped place would fail the test as well.
    EXPECT_EQ(doc.scan.notScanned,
              (std::vector<CLIOutput::NotScannedEntry>{{"~/Pictures", "personalMedia"}}));
}

TEST(DiskCommand, ATreeNestedPastTheLongestPathIsReportedAsAtLeastItsSize) {
    test::TempDir temp;
    const fs::path home = fs::canonical(temp.path());
    writeFile(home / "web" / "package.json", 10);
    fs::create_directories(home / "web" / "node_modules");
    const test::DeepTree deep(home / "web" / "node_modules", test::DeepTree::pastLongestPath());
    // If the nesting had stopped early, for instance at a limit of the file system, the whole tree
    // might be readable and the checks below would prove nothing about long paths.
    ASSERT_EQ(deep.levels(), test::DeepTree::pastLongestPath());

    test::ToolChild tool({"disk", "scan"}, environment(home), temp / "stderr");
    const std::string out = tool.readUntil([](const std::string&) { return false; }, 120s);
    ASSERT_EQ(tool.wait(30s), 0) << readAll(temp / "stderr");
    const auto parsed = json::parse(out);
    ASSERT_TRUE(parsed) << out;
    const auto doc = CLIOutput::DiskScan::fromJson(*parsed);
    const auto item = std::find_if(doc.scan.items.begin(), doc.scan.items.end(),
                                   [](const auto& e) { return e.id == "~/web/node_modules#node-modules"; });
    // This must stop the test, because the end iterator may not be dereferenced below.
    ASSERT_NE(item, doc.scan.items.end()) << out;
    // No exact figure is compared: the part of the tree that cannot be reached is missing from the
    // sum, so the size is only a lower bound.
    EXPECT_GT(item->bytes, 0u);
    EXPECT_TRUE(item->atLeast) << out;
    EXPECT_EQ(item->safety, "review");
    EXPECT_NE(std::find(item->reasons.begin(), item->reasons.end(),
                        "Some folders couldn't be read, so the size is at least this"),
              item->reasons.end())
        << out;
}

TEST(DiskCommand, InterruptPrintsThePartialDocumentAndExits130) {
    test::TempDir temp;
    const fs::path home = fs::canonical(temp.path());
    writeFile(home / ".cache" / "pip" / "x", 100'000);
    // A slow npm first on PATH holds the scan in its lookups.
    fs::create_directories(home / "bin");
    // The script creates the file asked before it sleeps, so that file shows that the scan is now
    // waiting on npm. The signal has to arrive within the 3 seconds of sleep.
    std::ofstream(home / "bin" / "npm") << "#!/bin/sh\ntouch \"$HOME/asked\"\nsleep 3\necho \"$HOME/.npm\"\n";
    fs::permissions(home / "bin" / "npm", fs::perms::owner_all);

    auto slowNpmFirst = environment(home);
    // The rest of PATH stays behind the new folder, because the script itself needs it to find
    // touch and sleep.
    slowNpmFirst["PATH"] = (home / "bin").string() + ":" + slowNpmFirst["PATH"];
    test::ToolChild tool({"disk", "scan"}, slowNpmFirst, temp / "stderr");
    // The result is not used here; the assertion on the next line fails if the file never came.
    test::waitUntil([&] { return fs::exists(home / "asked"); }, 60s, 20ms);
    ASSERT_TRUE(fs::exists(home / "asked"));
    const auto doc = interrupted(tool, temp / "stderr");
    ASSERT_TRUE(doc);
    EXPECT_FALSE(doc->scan.complete);
    // The pip cache written above is missing from the document, as the signal came during the
    // lookups, before any item was recorded.
    EXPECT_TRUE(doc->scan.items.empty());
}

// An engine that sends its head and then a byte now and then: Ctrl-C ends
// the scan while it waits on Docker, and the partial document comes out.
TEST(DiskCommand, InterruptEndsAWaitOnAnEngineThatTrickles) {
    test::TempDir temp;
    const fs::path home = fs::canonical(temp.path());
    const std::string socket = (temp / "docker.sock").string();
    // The head gives no length, so the reply goes on until the connection closes. At 6000 steps of
    // 100 ms it would last about 600 seconds, far beyond the 60 seconds that interrupted() reads
    // for, so only the signal can end the scan in time.
    auto engine = test::ScriptedSocketServer::unixSocket(socket, [](int fd, const std::string&) {
        test::ScriptedSocketServer::trickle(fd, "HTTP/1.1 200 OK\r\n\r\n", 6000, 100ms);
    });

    auto trickling = environment(home);
    trickling["DOCKER_HOST"] = "unix://" + socket;
    test::ToolChild tool({"disk", "scan"}, trickling, temp / "stderr");
    // The signal is sent only once the tool has connected, so it falls into the wait on Docker or
    // just before it.
    ASSERT_TRUE(test::waitUntil([&] { return engine->connections() > 0; }, 60s));
    const auto doc = interrupted(tool, temp / "stderr");
    ASSERT_TRUE(doc);
    EXPECT_FALSE(doc->scan.complete);
    // An engine whose answer was cut off is reported like one that does not run.
    EXPECT_EQ(doc->scan.docker, "notRunning");
}

TEST(DiskCommand, UsageErrors) {
    test::TempDir temp;
    // The cases are a missing subcommand, an unknown one, and an unknown option after a valid one.
    // Each must end in exit 64 with the usage text.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"disk"}, {"disk", "clean"}, {"disk", "scan", "-x"}}) {
        test::ToolChild tool(args, environment(temp.path()), temp / "stderr");
        tool.readUntil([](const std::string&) { return false; }, 30s);
        EXPECT_EQ(tool.wait(30s), 64) << args.back();
        EXPECT_NE(readAll(temp / "stderr").find("usage: havlorn disk scan"), std::string::npos);
    }
}

} // namespace
} // namespace havlorn
