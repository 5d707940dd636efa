// The helper answers only a peer whose program lies in a folder chain that
// nobody else can write to. A build tree under a world-writable folder (/tmp)
// is not such a chain, so a helper test program that finds itself in one
// copies itself into a closed folder of its own (root-owned 0755 under /run,
// or under the user's runtime folder) and runs again from there; the copy
// removes its folder when it exits. Bare clients (ClientMode.cpp) stay where
// they were started: some tests start them from an open folder on purpose.
#include "HavlornCore/keepawake/HelperInstallation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kCopyFolder = "HAVLORN_TEST_CLOSED_COPY";

fs::path closedCopyFolder;
pid_t closedCopyOwner = 0;

void removeCopyFolder() {
    // A forked child that exits normally must not take the folder with it.
    if (::getpid() != closedCopyOwner) return;
    std::error_code ec;
    fs::remove_all(closedCopyFolder, ec);
}

std::vector<std::string> ownArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> args;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\0', start);
        args.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return args;
}

// By its fixed path: the test program's own XDG_RUNTIME_DIR lies under /tmp.
fs::path runtimeBase() {
    if (::geteuid() == 0) return "/run";
    return "/run/user/" + std::to_string(::getuid());
}

void runFromClosedCopy() {
    if (std::getenv("HAVLORN_TEST_HELPER_CLIENT")) return;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return;
    if (const char* folder = std::getenv(kCopyFolder)) {
        if (self.parent_path() == folder) {
            closedCopyFolder = folder;
            closedCopyOwner = ::getpid();
            std::atexit(removeCopyFolder);
        }
        ::unsetenv(kCopyFolder);
        return;
    }
    if (havlorn::HelperInstallation::ownedAndClosed(self, ::getuid())) return;

    std::string pattern = (runtimeBase() / "havlorn-tests-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("havlorn tests: no closed folder for a copy of this program");
        return;
    }
    const fs::path copy = fs::path(pattern) / self.filename();
    if (::chmod(pattern.c_str(), 0755) == 0 && fs::copy_file(self, copy, ec) &&
        ::chmod(copy.c_str(), 0755) == 0) {
        std::vector<std::string> args = ownArguments();
        if (args.empty()) args.push_back(copy.string());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::setenv(kCopyFolder, pattern.c_str(), 1);
        ::execv(copy.c_str(), argv.data());
        ::unsetenv(kCopyFolder);
    }
    std::perror("havlorn tests: cannot run from a closed copy of this program");
    fs::remove_all(pattern, ec);
}

struct ClosedCopy {
    ClosedCopy() { runFromClosedCopy(); }
} closedCopy;

} // namespace
