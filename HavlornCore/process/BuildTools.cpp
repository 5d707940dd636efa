/*
 * Decides whether a process belongs to a build by testing it, then each parent in turn, against
 * name tables and command-line rules. isBuild() climbs the ppid links and at each step tries the
 * process name before the arguments. Both tests rest on the set that names() merges from kNames
 * and the platform's toolchain names. The two isBuildCommand() overloads only unwrap their
 * argument and share isBuildArgv().
 */
#include "HavlornCore/process/BuildTools.h"

#include "HavlornLogic/foundation/PlatformProfile.h"

#include <algorithm>
#include <array>

namespace havlorn::BuildTools {

namespace {

constexpr std::array<std::string_view, 25> kNames = {"make",
                                                     "gmake",
                                                     "ninja",
                                                     "cmake",
                                                     "xcodebuild",
                                                     "XCBBuildService",
                                                     "swift-build",
                                                     "swift-frontend",
                                                     "swift-driver",
                                                     "swiftc",
                                                     "clang",
                                                     "clang++",
                                                     "cc",
                                                     "c++",
                                                     "ld",
                                                     "ld64",
                                                     "lld",
                                                     "cargo",
                                                     "rustc",
                                                     "gradle",
                                                     "bazel",
                                                     "buck2",
                                                     "ibtool",
                                                     "actool",
                                                     "SWBBuildService"};

// These programs also do work that is no build, so the subcommand decides and kNames leaves out
// the bare names.
constexpr std::array<std::string_view, 4> kSwiftSubcommands = {"build", "test", "run", "package"};
constexpr std::array<std::string_view, 3> kPackageManagers = {"npm", "pnpm", "yarn"};
constexpr std::array<std::string_view, 2> kInstallSubcommands = {"install", "ci"};
// What the kernel starts for a "#!" script: the script comes as an argument.
constexpr std::array<std::string_view, 5> kInterpreters = {"perl", "sh", "bash", "dash", "python3"};

template <std::size_t N> bool contains(const std::array<std::string_view, N>& list, std::string_view s) {
    for (std::string_view item : list)
        if (item == s) return true;
    return false;
}

// The last path component; a trailing slash leaves the folder's name.
std::string_view fileName(std::string_view path) {
    // The size test keeps one character, so "//" shrinks to "/" and gives an empty name, while
    // "/opt/ninja/" gives "ninja".
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool isBuildArgv(const std::vector<std::string>& argv) {
    // Past this point argv[0] exists and begin() + 1 is a valid position, which the script search
    // below relies on.
    if (argv.empty()) return false;
    const std::string_view exe = fileName(argv[0]);
    // Only the argument right after the program counts: "npm ci" is a build, "npm --silent ci" is
    // not. With no argument sub stays empty and matches neither subcommand list.
    std::string_view sub = argv.size() > 1 ? std::string_view(argv[1]) : std::string_view();
    if (exe == "swift") return contains(kSwiftSubcommands, sub);
    if (contains(kPackageManagers, exe)) return contains(kInstallSubcommands, sub);
    if (contains(kInterpreters, exe)) {
        // A script is known by its own name, which its process name, cut to
        // 15 bytes, may never hold whole (dpkg-buildpackage).
        const auto script = std::find_if(argv.begin() + 1, argv.end(),
                                         [](const std::string& a) { return !a.starts_with('-'); });
        // For {"perl", "-w", "/usr/bin/dpkg-buildpackage"} the search skips "-w" and looks up
        // "dpkg-buildpackage". An interpreter with no arguments, or with options alone, runs no
        // named script and is not a build.
        return script != argv.end() && names().contains(fileName(*script));
    }
    return names().contains(exe);
}

} // namespace

const std::unordered_set<std::string_view>& names() {
    // The set holds views rather than copies, so the tables behind them must live as long as the
    // program does.
    static const std::unordered_set<std::string_view> set = [] {
        std::unordered_set<std::string_view> s(kNames.begin(), kNames.end());
        s.insert(platform::toolchainNames().begin(), platform::toolchainNames().end());
        return s;
    }();
    return set;
}

std::span<const std::string_view> linuxToolchainNames() { return platform::toolchainNames(); }

const std::unordered_set<std::string_view>& parentApps() {
    static const std::unordered_set<std::string_view> set{"Xcode"};
    return set;
}

bool isBuildCommand(const std::optional<std::vector<std::string>>& argv) {
    // An absent command line is no evidence of a build; isBuild() then goes on to the parent.
    return argv && isBuildArgv(*argv);
}

bool isBuildCommand(const SharedTextList& argv) { return argv && isBuildArgv(*argv); }

bool isBuild(const ProcessRecord& process, const ProcessSnapshot& snapshot,
             const std::unordered_set<std::string>& extraNames) {
    std::unordered_set<std::int32_t> visited;
    const ProcessRecord* current = &process;
    for (;;) {
        // Tested before the names, so pid 0 or 1 never counts as a build, even if extraNames holds
        // its name.
        if (current->pid() < 2) return false;
        // insert() reports false for a pid already seen: with links 10 to 20 and back to 10, the
        // third step ends the walk.
        if (!visited.insert(current->pid()).second) return false;
        if (names().contains(current->name) || parentApps().contains(current->name) ||
            extraNames.contains(current->name))
            return true;
        // This applies to ancestors too, so a helper with an unknown name counts once the climb
        // reaches a parent started as "swift build".
        if (isBuildCommand(current->argv)) return true;
        current = snapshot[current->ppid];
        if (!current) return false;
    }
}

} // namespace havlorn::BuildTools
