/*
 * Works out the helper's install state from files alone, without asking systemd. state() finds the
 * folder with both units, checks their owner and mode, takes the program from the service unit and
 * checks that too, and looks for the enabling link last. A failed check on installed files
 * therefore gives unavailable even when the socket is enabled.
 */
#include "HavlornCore/keepawake/HelperInstallation.h"

#include "HavlornLogic/keep-awake/HelperIdentity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

namespace havlorn::HelperInstallation {

namespace fs = std::filesystem;

namespace {

// Root is always trusted as an owner: it could change anything anyway.
bool closedEntry(const fs::path& path, unsigned trustedUid) {
    struct stat st {};
    // stat() follows symbolic links, so the owner and mode judged are those of the target. An
    // entry that cannot be read counts as not closed.
    if (::stat(path.c_str(), &st) != 0) return false;
    return (st.st_uid == trustedUid || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The program of the first ExecStart= line, without systemd's prefix characters.
std::optional<fs::path> execStartProgram(const fs::path& service) {
    std::ifstream in(service);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("ExecStart=", 0) != 0) continue;
        std::string rest = line.substr(10);
        // With "ExecStart=-/usr/lib/x --flag" the rest is "-/usr/lib/x --flag"; skipping the
        // prefix and cutting at the blank leaves "/usr/lib/x".
        std::size_t i = rest.find_first_not_of("@-:+! \t");
        if (i == std::string::npos) return std::nullopt;
        rest = rest.substr(i);
        const std::string program = rest.substr(0, rest.find_first_of(" \t"));
        if (program.empty() || program.front() != '/') return std::nullopt;
        return fs::path(program);
    }
    return std::nullopt;
}

std::optional<fs::path> unitFolder(const fs::path& root) {
    const std::string socketUnit(HelperIdentity::socketUnit);
    const std::string serviceUnit(HelperIdentity::serviceUnit);
    // The first folder that holds both units wins; a pair split over two folders does not count.
    for (const char* dir : {"etc/systemd/system", "usr/local/lib/systemd/system", "usr/lib/systemd/system",
                            "lib/systemd/system"}) {
        std::error_code ec;
        if (fs::is_regular_file(root / dir / socketUnit, ec) &&
            fs::is_regular_file(root / dir / serviceUnit, ec))
            return root / dir;
    }
    return std::nullopt;
}

bool executableFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// Only whether the build made the helper: it is never run from there.
bool helperBuilt(const fs::path& application) {
    if (application.empty()) return false;
    const fs::path folder = application.parent_path();
    const std::string program(HelperIdentity::helperProgram);
    if (executableFile(folder / program)) return true;
    // For /opt/x/bin/app this looks in /opt/x/lib/havlorn.
    return folder.filename() == "bin" && executableFile(folder.parent_path() / "lib/havlorn" / program);
}

} // namespace

bool unitsInstalled(const fs::path& root) { return unitFolder(root).has_value(); }

bool ownedAndClosed(const fs::path& path, unsigned trustedUid, const fs::path& top) {
    if (!closedEntry(path, trustedUid)) return false;
    std::error_code ec;
    // The walk upwards uses the resolved path, so it checks the folders that really hold the file.
    // The top is resolved as well, or the two would not compare equal below a linked root.
    const fs::path real = fs::canonical(path, ec);
    if (ec) return false;
    const fs::path stop = fs::weakly_canonical(top, ec);
    for (fs::path dir = real.parent_path();; dir = dir.parent_path()) {
        if (!closedEntry(dir, trustedUid)) return false;
        // Tested after the check, so the top folder is included. The root test ends the walk when
        // the top is never met, since the parent of "/" is "/" again.
        if (dir == stop || dir == dir.root_path()) break;
    }
    return true;
}

HelperInstallState state(const fs::path& root, unsigned trustedUid, const fs::path& application) {
    const std::string socketUnit(HelperIdentity::socketUnit);
    const std::string serviceUnit(HelperIdentity::serviceUnit);
    const std::optional<fs::path> unitDir = unitFolder(root);
    if (!unitDir)
        return helperBuilt(application) ? HelperInstallState::notInstalled : HelperInstallState::unavailable;
    if (!closedEntry(*unitDir / socketUnit, trustedUid) || !closedEntry(*unitDir / serviceUnit, trustedUid))
        return HelperInstallState::unavailable;
    const auto program = execStartProgram(*unitDir / serviceUnit);
    if (!program) return HelperInstallState::unavailable;
    // Joining an absolute path would replace root altogether, so the leading slash is dropped
    // first.
    const fs::path installed = root / program->relative_path();
    std::error_code ec;
    if (!fs::is_regular_file(installed, ec) || ::access(installed.c_str(), X_OK) != 0 ||
        !ownedAndClosed(installed, trustedUid, root))
        return HelperInstallState::unavailable;
    const fs::path link = root / "etc/systemd/system/sockets.target.wants" / socketUnit;
    // exists() follows the link, whose absolute target may be missing below another root;
    // is_symlink() accepts such a link as enabled.
    if (fs::is_symlink(link, ec) || fs::exists(link, ec)) return HelperInstallState::ready;
    return HelperInstallState::notInstalled;
}

} // namespace havlorn::HelperInstallation
