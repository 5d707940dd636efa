// Live: a hard-linked package store, then the real package tools filling
// their caches offline in a temporary HOME (pip, npm, pnpm, yarn, go, cargo).
// A scan with real lookups finds each cache once, under its rule, with du's
// bytes; a tool-command item's own command empties it below a small floor.
#include "HavlornCore/disk/DiskItemCommand.h"
#include "HavlornCore/disk/DiskPaths.h"
#include "HavlornCore/disk/DiskScanner.h"
#include "HavlornCore/disk/ToolLocator.h"
#include "HavlornCore/support/ChildProcess.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/support/DuFigures.h"
#include "HavlornCore/support/ScopedEnvironment.h"
#include "HavlornCore/system/SystemCommandRunner.h"
#include "HavlornLogic/support/TempDir.h"
#include "common/TestTime.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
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

// pnpm and yarn pinned by tests/peers/pkg-tools (installed by scripts/setup).
const std::string peerBin = std::string(HAVLORN_SOURCE_DIR) + "/tests/peers/pkg-tools/node_modules/.bin";

const std::map<std::string, std::string> quietNode = {
    {"npm_config_update_notifier", "false"}, {"npm_config_audit", "false"}, {"npm_config_fund", "false"}};

// A tool the test drives: missing, it skips the test, or fails it under CI.
#define REQUIRE_TOOL(found, name)                                                                            \
    if (!(found)) {                                                                                          \
        HAVLORN_SKIP_OR_FAIL((name) << " is not installed");                                                 \
    }

std::optional<std::string> executable(const std::string& path) {
    if (::access(path.c_str(), X_OK) != 0) return std::nullopt;
    return path;
}

// Bytes that do not compress, so archives and caches keep their size.
void writeNoise(const fs::path& path, std::size_t size) {
    fs::create_directories(path.parent_path());
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(random());
    std::ofstream(path, std::ios::binary) << bytes;
}

LeftoverRuleSet shippedRules() { return LeftoverRuleSet::load(fs::read_symlink("/proc/self/exe")); }

// HOME points at the fixture and no path variable is set, so the scan and
// the tools see only the fixture; restored after. The pinned pnpm and yarn
// go first on PATH; the npm-family tools stay quiet and offline; answers are
// not kept past the scan.
class FixtureHome {
  public:
    explicit FixtureHome(const std::string& home) {
        environment_.set("HOME", home);
        for (auto name : DiskPaths::environmentNames)
            environment_.unset(std::string(name));
        for (const auto& [name, value] : quietNode)
            environment_.set(name, value);
        const char* path = std::getenv("PATH");
        environment_.set("PATH", peerBin + ":" + (path ? path : "/usr/bin:/bin"));
        environment_.unset("XDG_RUNTIME_DIR");
    }

  private:
    test::ScopedEnvironment environment_;
};

// `later` dates the scan past the stale-project limit, so the projects the
// tools just made list under their stale rules.
DiskScanResult scan(const std::string& home, bool lookups, bool later = false) {
    // The real tools, given time: on a busy machine pnpm alone takes longer
    // than the locator's own limit.
    struct Tools {
        SystemCommandRunner runner;
        ToolLocator locator{runner};
    };
    auto tools = std::make_shared<Tools>();
    tools->locator.setLookupLimit(test::scaledSeconds(60));
    const DiskScanner scanner(
        shippedRules(), [](std::stop_token) { return std::optional<DockerDiskUsage>(); },
        std::shared_ptr<ToolLocator>(tools, &tools->locator));
    const Timestamp now = Timestamp::now() + (later ? (DiskRules{}.staleProjectDays + 1) * 86400.0 : 0.0);
    return scanner.scan(DiskScanOptions(home, DiskRules{}, lookups, {}, 1, now, {}),
                        LivenessInput::nothingRunning(), DiskCache{}, {}, std::stop_token{});
}

std::vector<const DiskItem*> itemsAt(const DiskScanResult& result, const std::string& path) {
    std::vector<const DiskItem*> found;
    for (const auto& item : result.items)
        if (item.path == path) found.push_back(&item);
    return found;
}

// One item at the path, under the rule, with du's bytes, and no other item
// inside it or around it.
void expectFoundOnce(const DiskScanResult& result, const std::string& path, const std::string& rule) {
    const auto items = itemsAt(result, path);
    ASSERT_EQ(items.size(), 1u) << path;
    EXPECT_EQ(items.front()->ruleID, rule) << path;
    EXPECT_EQ(items.front()->bytes, test::duFigures({path}, "-sxB1").at(0)) << path;
    const auto& reasons = items.front()->reasons;
    EXPECT_EQ(reasons.end(), std::find(reasons.begin(), reasons.end(),
                                       "Couldn't ask " + items.front()->tool + " where its cache is"))
        << path;
    for (const auto& item : result.items)
        EXPECT_FALSE(item.path != path &&
                     (path.starts_with(item.path + "/") || item.path.starts_with(path + "/")))
            << item.path << " overlaps " << path;
}

// Runs an item's clean command as the cleanup engine does: the program the
// locator finds, the words from the item, the system runner.
void runCleanCommand(const DiskItem& item) {
    auto argv = commandArgv(item);
    ASSERT_TRUE(argv && !argv->empty()) << item.ruleID;
    SystemCommandRunner runner;
    ToolLocator tools(runner);
    const auto program = tools.locate(argv->front());
    ASSERT_TRUE(program) << argv->front() << " not found on PATH";
    argv->front() = *program;
    CommandOptions options;
    options.timeout = test::scaledSeconds(120);
    const auto result = runner.run(*argv, options);
    ASSERT_EQ(result.status, 0) << item.ruleID << ": " << result.output;
}

// Allocated bytes of the folders themselves under `root`: what an emptied
// cache may keep (pnpm its shard folders).
std::uint64_t folderBytes(const fs::path& root) {
    std::uint64_t bytes = 0;
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(root, error))) return 0;
    struct stat st {};
    if (::lstat(root.c_str(), &st) == 0) bytes += static_cast<std::uint64_t>(st.st_blocks) * 512;
    for (fs::recursive_directory_iterator it(root, error), end; it != end; it.increment(error))
        if (it->is_directory(error) && !it->is_symlink(error) && ::lstat(it->path().c_str(), &st) == 0)
            bytes += static_cast<std::uint64_t>(st.st_blocks) * 512;
    return bytes;
}

// What a cache may hold in files once its tool emptied it (go keeps a README).
constexpr std::uint64_t floorBytes = 64 * 1024;

// Each cleaned path measured again: gone, or its files under the floor.
void expectBelowFloor(const DiskScanResult& result, const std::vector<std::string>& paths) {
    for (const auto& path : paths) {
        const auto items = itemsAt(result, path);
        ASSERT_LE(items.size(), 1u) << path;
        if (items.empty()) continue;
        EXPECT_LT(items.front()->bytes, folderBytes(path) + floorBytes) << path;
    }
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
        const auto figures = test::duFigures({first.string(), second.string()});
        ASSERT_EQ(figures.size(), 2u);
        EXPECT_EQ(items.front()->uniqueBytes, figures[1]) << second;
        EXPECT_LT(items.front()->uniqueBytes, items.front()->bytes) << "the fixture shares nothing";
        EXPECT_EQ(items.front()->bytes, test::duFigures({second.string()}).at(0)) << second;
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
    // Enough for the emptied cache to show against the floor.
    writeNoise(root / "blob.bin", 200'000);
    const auto [status, output] =
        test::ChildProcess::run({"/usr/bin/python3", "-c",
                                 "import sys, zipfile\n"
                                 "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                 "    for name in ('go.mod', 'dep.go', 'blob.bin'):\n"
                                 "        z.write(sys.argv[2] + '/example.com/dep@v1.0.0/' + name, "
                                 "'example.com/dep@v1.0.0/' + name)\n",
                                 (versions / "v1.0.0.zip").string(), scratch.string()});
    ASSERT_EQ(status, 0) << output;
}

TEST(DiskToolCachesLive, OfflineGoBuildCachesFoundOnceThenCleanedBelowFloor) {
    const auto go = test::ChildProcess::which("go");
    REQUIRE_TOOL(go, "go");
    test::TempDir temp;
    const std::string home = fs::canonical(temp.path()).string();
    const FixtureHome env(home);
    const fs::path proxy = temp / "proxy";
    ASSERT_NO_FATAL_FAILURE(writeProxy(proxy, temp / "scratch"));
    const fs::path module = temp / "tiny";
    fs::create_directories(module);
    std::ofstream(module / "go.mod")
        << "module example.com/tiny\n\ngo 1.19\n\nrequire example.com/dep v1.0.0\n";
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
    for (const auto& [path, rule] : expected)
        ASSERT_NO_FATAL_FAILURE(expectFoundOnce(result, path, rule));

    // go clean -cache and -modcache, run as the cleanup engine runs them.
    for (const auto& [path, rule] : expected) {
        const DiskItem& item = *itemsAt(result, path).front();
        EXPECT_GT(item.bytes, folderBytes(path) + floorBytes) << path << ": too small to show the clean";
        ASSERT_NO_FATAL_FAILURE(runCleanCommand(item));
    }
    expectBelowFloor(scan(home, true), {home + "/.cache/go-build", home + "/go/pkg/mod"});
}

// pip wheel of a local sdist, npm cache add of a packed fixture, pnpm and
// yarn installs of that tarball; pnpm's store pruned once its project is gone.
TEST(DiskToolCachesLive, PipAndNodeCachesFoundOnceThenCleanedBelowFloor) {
    const auto npm = test::ChildProcess::which("npm");
    REQUIRE_TOOL(npm, "npm");
    const auto pnpm = executable(peerBin + "/pnpm");
    REQUIRE_TOOL(pnpm, "pnpm of tests/peers/pkg-tools (scripts/setup)");
    const auto yarn = executable(peerBin + "/yarn");
    REQUIRE_TOOL(yarn, "yarn of tests/peers/pkg-tools (scripts/setup)");
    REQUIRE_TOOL(executable("/usr/bin/pip3"), "pip3");
    test::TempDir temp;
    const std::string home = fs::canonical(temp.path()).string();
    const FixtureHome env(home);
    // Yarn run by root caches under /usr/local/share unless told otherwise.
    const std::map<std::string, std::string> toolEnv = {{"XDG_CACHE_HOME", home + "/.cache"}};
    const auto run = [&](const std::vector<std::string>& argv) {
        const auto [status, output] = test::ChildProcess::run(argv, 300, toolEnv);
        ASSERT_EQ(status, 0) << argv[0] << " " << argv[1] << ": " << output;
    };

    // pip: the wheel built from a local sdist lands in ~/.cache/pip/wheels.
    const fs::path src = temp / "src";
    {
        std::mt19937 random(3);
        std::string hex;
        for (int i = 0; i < 300'000; ++i)
            hex += "0123456789abcdef"[random() % 16];
        fs::create_directories(src / "tinypkg-0.1");
        std::ofstream(src / "tinypkg-0.1" / "setup.py")
            << "from setuptools import setup\nsetup(name='tinypkg', version='0.1', py_modules=['tinypkg'])\n";
        std::ofstream(src / "tinypkg-0.1" / "tinypkg.py") << "DATA = '" << hex << "'\n";
    }
    ASSERT_NO_FATAL_FAILURE(run(
        {"/usr/bin/tar", "-C", src.string(), "-czf", (src / "tinypkg-0.1.tar.gz").string(), "tinypkg-0.1"}));
    ASSERT_NO_FATAL_FAILURE(
        run({"/usr/bin/python3", "-m", "pip", "wheel", "--no-index", "--no-build-isolation", "--no-deps",
             "-w", (temp / "wheels").string(), (src / "tinypkg-0.1.tar.gz").string()}));

    // npm: a packed fixture package added to the cache.
    const fs::path package = src / "tinynpm";
    fs::create_directories(package);
    std::ofstream(package / "package.json") << R"({"name":"tinynpm","version":"1.0.0","main":"index.js"})";
    std::ofstream(package / "index.js") << "module.exports = 1;\n";
    writeNoise(package / "blob.bin", 600'000);
    ASSERT_NO_FATAL_FAILURE(
        run({*npm, "pack", package.string(), "--pack-destination", src.string(), "--offline"}));
    const std::string tarball = (src / "tinynpm-1.0.0.tgz").string();
    ASSERT_NO_FATAL_FAILURE(run({*npm, "cache", "add", tarball, "--offline"}));

    // pnpm and yarn: a project each, installing the tarball.
    for (const char* name : {"with-pnpm", "with-yarn"}) {
        fs::create_directories(temp / name);
        std::ofstream(temp / name / "package.json")
            << R"({"name":")" << name << R"(","version":"1.0.0","dependencies":{"tinynpm":"file:)" << tarball
            << R"("}})";
    }
    ASSERT_NO_FATAL_FAILURE(run({*pnpm, "install", "--offline", "--package-import-method=hardlink", "--dir",
                                 (temp / "with-pnpm").string()}));
    ASSERT_NO_FATAL_FAILURE(run({*yarn, "install", "--offline", "--non-interactive", "--no-progress", "--cwd",
                                 (temp / "with-yarn").string()}));

    // pnpm 10 keeps its store in ~/.local/share/pnpm/store/v10: found only
    // through `pnpm store path`, the rule's own path being its parent.
    const std::string pipCache = home + "/.cache/pip";
    const std::string pnpmStore = home + "/.local/share/pnpm/store/v10";
    const auto result = scan(home, true, true);
    ASSERT_TRUE(result.complete);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {pipCache, "pip-cache"},
        {home + "/.npm/_cacache", "npm-cache"},
        {pnpmStore, "pnpm-store"},
        {home + "/.cache/yarn", "yarn-cache"},
        {home + "/with-pnpm/node_modules", "node-modules-stale"},
        {home + "/with-yarn/node_modules", "node-modules-stale"},
    };
    for (const auto& [path, rule] : expected)
        ASSERT_NO_FATAL_FAILURE(expectFoundOnce(result, path, rule));
    // The project's files are hard links into the store: what each alone
    // would free is what du adds for it after counting the other.
    const std::string pnpmModules = home + "/with-pnpm/node_modules";
    for (const auto& [first, second] :
         {std::pair{pnpmStore, pnpmModules}, std::pair{pnpmModules, pnpmStore}}) {
        const auto figures = test::duFigures({first, second});
        ASSERT_EQ(figures.size(), 2u);
        EXPECT_EQ(itemsAt(result, second).front()->uniqueBytes, figures[1]) << second;
        EXPECT_LT(figures[1], test::duFigures({second}).at(0))
            << second << ": pnpm copied instead of linking";
    }

    // pip3 cache purge; pnpm store prune once no project links to the store.
    fs::remove_all(temp / "with-pnpm");
    for (const auto& path : {pipCache, pnpmStore}) {
        const DiskItem& item = *itemsAt(result, path).front();
        EXPECT_GT(item.bytes, folderBytes(path) + floorBytes) << path << ": too small to show the clean";
        ASSERT_NO_FATAL_FAILURE(runCleanCommand(item));
    }
    expectBelowFloor(scan(home, true), {pipCache, pnpmStore});
}

// The build folder of a tiny crate, built offline by rustup's cargo with a
// temporary CARGO_HOME.
TEST(DiskToolCachesLive, CargoTargetFoundOnceWithDuBytes) {
    // rustup's proxies need the real toolchains, wherever this user keeps them.
    const passwd* user = ::getpwuid(::getuid());
    const std::string realHome = user && user->pw_dir ? user->pw_dir : "";
    const char* cargoHome = std::getenv("CARGO_HOME");
    const char* rustupHome = std::getenv("RUSTUP_HOME");
    const auto cargo = executable((cargoHome ? std::string(cargoHome) : realHome + "/.cargo") + "/bin/cargo");
    REQUIRE_TOOL(cargo, "rustup's cargo");
    const std::string toolchains = rustupHome ? std::string(rustupHome) : realHome + "/.rustup";
    test::TempDir temp;
    const std::string home = fs::canonical(temp.path()).string();
    const FixtureHome env(home);
    const fs::path crate = temp / "tiny";
    fs::create_directories(crate / "src");
    std::ofstream(crate / "Cargo.toml")
        << "[package]\nname = \"tiny\"\nversion = \"0.1.0\"\nedition = \"2021\"\n";
    std::ofstream(crate / "src" / "main.rs") << "fn main() { println!(\"{}\", 42); }\n";
    const auto [status, output] = test::ChildProcess::run(
        {*cargo, "build", "--offline", "--quiet", "--manifest-path", (crate / "Cargo.toml").string()}, 300,
        {{"CARGO_HOME", home + "/.cargo"}, {"RUSTUP_HOME", toolchains}});
    ASSERT_EQ(status, 0) << output;
    ASSERT_TRUE(fs::exists(crate / "target" / "CACHEDIR.TAG"));

    const auto result = scan(home, true, true);
    ASSERT_TRUE(result.complete);
    expectFoundOnce(result, (crate / "target").string(), "cargo-target");
}

} // namespace
} // namespace havlorn
