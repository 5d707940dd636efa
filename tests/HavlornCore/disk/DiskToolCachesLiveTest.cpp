// Live: a hard-linked package store and a real offline Go build in a
// temporary HOME, measured by the scanner and checked against du.
#include "HavlornCore/disk/DiskPaths.h"
#include "HavlornCore/disk/DiskScanner.h"
#include "HavlornCore/support/ChildProcess.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace havlorn {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, std::size_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

void link(const fs::path& target, const fs::path& at) {
    fs::create_directories(at.parent_path());
    fs::create_hard_link(target, at);
}

// Every figure `du -sB1` prints for the paths, in order.
std::vector<std::uint64_t> du(const std::vector<std::string>& paths, const std::string& flags = "-sB1") {
    std::string command = "du " + flags;
    for (const auto& path : paths)
        command += " '" + path + "'";
    std::vector<std::uint64_t> figures;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return figures;
    unsigned long long bytes = 0;
    char name[4096];
    while (std::fscanf(pipe, "%llu %4095[^\n]", &bytes, name) == 2)
        figures.push_back(bytes);
    ::pclose(pipe);
    return figures;
}

LeftoverRuleSet shippedRules() { return LeftoverRuleSet::load(fs::read_symlink("/proc/self/exe")); }

// HOME points at the fixture and no path variable is set, so the scan and
// its login shell see only the fixture; restored after.
class FixtureHome {
  public:
    explicit FixtureHome(const std::string& home) {
        save("HOME");
        ::setenv("HOME", home.c_str(), 1);
        for (auto name : DiskPaths::environmentNames) {
            save(std::string(name));
            ::unsetenv(std::string(name).c_str());
        }
    }
    ~FixtureHome() {
        for (const auto& [name, value] : saved_)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }

  private:
    void save(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

DiskScanResult scan(const std::string& home, bool lookups) {
    const auto scanner = DiskScanner::live(shippedRules());
    return scanner.scan(DiskScanOptions(home, DiskRules{}, lookups, {}, 1, Timestamp::now(), {}),
                        LivenessInput::nothingRunning(), DiskCache{}, {}, std::stop_token{});
}

std::vector<const DiskItem*> itemsAt(const DiskScanResult& result, const std::string& path) {
    std::vector<const DiskItem*> found;
    for (const auto& item : result.items)
        if (item.path == path) found.push_back(&item);
    return found;
}

// A store whose files node_modules links to, as a package manager's
// hard-link import leaves it: what each folder alone would free is what du
// adds for it after counting the other.
TEST(DiskToolCachesLive, LinkedStoreAndNodeModulesUniqueBytesMatchDu) {
    test::TempDir temp;
    const std::string home = fs::canonical(temp.path()).string();
    const FixtureHome env(home);
    const fs::path store = fs::path(home) / ".local/share/pnpm/store";
    const fs::path project = fs::path(home) / "proj";
    const fs::path modules = project / "node_modules";
    fs::create_directories(project);
    std::ofstream(project / "package.json") << R"({"name":"proj","version":"1.0.0"})";

    const std::vector<std::size_t> sizes = {100, 5'000, 9'000, 70'000, 300'000};
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const fs::path file = store / "v3/files" / ("0" + std::to_string(i)) / ("blob" + std::to_string(i));
        writeFile(file, sizes[i]);
        link(file, modules / ".pnpm" / ("pkg" + std::to_string(i) + "@1.0.0/node_modules/pkg/index.js"));
    }
    // Linked twice inside node_modules: both links are met there.
    link(store / "v3/files/03/blob3", modules / "pkg3" / "index.js");
    writeFile(store / "v3/files/index/only-in-store", 40'000);
    writeFile(modules / ".modules.yaml", 20'000);

    const auto result = scan(home, false);
    ASSERT_TRUE(result.complete);
    const std::vector<std::pair<fs::path, fs::path>> orders = {{store, modules}, {modules, store}};
    for (const auto& [first, second] : orders) {
        const auto items = itemsAt(result, second.string());
        ASSERT_EQ(items.size(), 1u) << second;
        const auto figures = du({first.string(), second.string()});
        ASSERT_EQ(figures.size(), 2u);
        EXPECT_EQ(items.front()->uniqueBytes, figures[1]) << second;
        EXPECT_LT(items.front()->uniqueBytes, items.front()->bytes) << "the fixture shares nothing";
        EXPECT_EQ(items.front()->bytes, du({second.string()}).at(0)) << second;
    }
}

std::map<std::string, std::string> goEnvironment(const std::string& home, const fs::path& proxy) {
    return {{"HOME", home},
            {"XDG_CACHE_HOME", home + "/.cache"},
            {"GOCACHE", home + "/.cache/go-build"},
            {"GOPATH", home + "/go"},
            {"GOMODCACHE", home + "/go/pkg/mod"},
            {"GOPROXY", "file://" + proxy.string()},
            {"GOSUMDB", "off"},
            // The module cache is read-only by default, which the temporary
            // folder's removal could not undo.
            {"GOFLAGS", "-mod=mod -modcacherw"},
            {"GOTOOLCHAIN", "local"},
            {"GOTELEMETRY", "off"}};
}

// A module proxy on disk serving example.com/dep v1.0.0.
void writeProxy(const fs::path& proxy, const fs::path& scratch) {
    const fs::path versions = proxy / "example.com/dep/@v";
    fs::create_directories(versions);
    std::ofstream(versions / "list") << "v1.0.0\n";
    std::ofstream(versions / "v1.0.0.info") << R"({"Version":"v1.0.0","Time":"2024-01-01T00:00:00Z"})";
    std::ofstream(versions / "v1.0.0.mod") << "module example.com/dep\n\ngo 1.19\n";
    const fs::path root = scratch / "example.com/dep@v1.0.0";
    fs::create_directories(root);
    std::ofstream(root / "go.mod") << "module example.com/dep\n\ngo 1.19\n";
    std::ofstream(root / "dep.go") << "package dep\n\nfunc Answer() int { return 42 }\n";
    const auto [status, output] = test::ChildProcess::run(
        {"/usr/bin/python3", "-c",
         "import sys, zipfile\n"
         "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
         "    for name in ('go.mod', 'dep.go'):\n"
         "        z.write(sys.argv[2] + '/example.com/dep@v1.0.0/' + name, 'example.com/dep@v1.0.0/' + name)\n",
         (versions / "v1.0.0.zip").string(), scratch.string()});
    ASSERT_EQ(status, 0) << output;
}

TEST(DiskToolCachesLive, OfflineGoBuildCachesFoundOnceWithDuBytes) {
    const auto go = test::ChildProcess::which("go");
    if (!go) GTEST_SKIP() << "go is not installed";
    test::TempDir temp;
    const std::string home = fs::canonical(temp.path()).string();
    const FixtureHome env(home);
    const fs::path proxy = temp / "proxy";
    ASSERT_NO_FATAL_FAILURE(writeProxy(proxy, temp / "scratch"));
    const fs::path module = temp / "tiny";
    fs::create_directories(module);
    std::ofstream(module / "go.mod") << "module example.com/tiny\n\ngo 1.19\n\nrequire example.com/dep v1.0.0\n";
    std::ofstream(module / "main.go") << "package main\n\nimport (\n\t\"fmt\"\n\t\"example.com/dep\"\n)\n\n"
                                         "func main() { fmt.Println(dep.Answer()) }\n";
    const auto [status, output] = test::ChildProcess::run(
        {"/bin/sh", "-c", "cd '" + module.string() + "' && exec '" + *go + "' build -o tiny ."}, 300,
        goEnvironment(home, proxy));
    ASSERT_EQ(status, 0) << output;
    ASSERT_TRUE(fs::exists(home + "/go/pkg/mod/example.com/dep@v1.0.0/dep.go"));

    const auto result = scan(home, true);
    ASSERT_TRUE(result.complete);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {home + "/.cache/go-build", "go-buildcache"},
        {home + "/go/pkg/mod", "go-modcache"},
    };
    for (const auto& [path, rule] : expected) {
        const auto items = itemsAt(result, path);
        ASSERT_EQ(items.size(), 1u) << path;
        EXPECT_EQ(items.front()->ruleID, rule);
        EXPECT_EQ(items.front()->bytes, du({path}, "-sxB1").at(0)) << path;
        EXPECT_EQ(items.front()->reasons.end(), std::find(items.front()->reasons.begin(),
                                                          items.front()->reasons.end(),
                                                          "Couldn't ask go where its cache is"));
    }
    // Neither cache is counted again inside another item.
    for (const auto& item : result.items)
        for (const auto& [path, rule] : expected)
            EXPECT_FALSE(item.path != path && (path.starts_with(item.path + "/") ||
                                               item.path.starts_with(path + "/")))
                << item.path << " overlaps " << path;
}

} // namespace
} // namespace havlorn
