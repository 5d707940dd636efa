/*
 * Manages the symbolic link through which a shell finds the command-line tool. Each change first
 * asks state() who owns the path, so something that isn't Havlorn's link is reported as occupied
 * and left alone. install() and remove() work with the user's own rights and throw needsAdmin when
 * the folder refuses them; the two admin methods then supply equivalent commands as argument
 * vectors, without running them.
 */
#include "HavlornCore/integrations/CLIInstaller.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace havlorn {
namespace fs = std::filesystem;

namespace {

// Gives the link's text as stored, without resolving it. A missing path and one that is not a link
// both give nullopt, so state() needs a second test to tell them apart.
std::optional<std::string> linkDestination(const std::string& path) {
    std::error_code ec;
    const fs::path destination = fs::read_symlink(path, ec);
    if (ec) return std::nullopt;
    return destination.string();
}

bool existsFollowingLinks(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Adding or removing a folder entry takes both write and search permission on the folder, hence
// the two flags.
bool writableFolder(const fs::path& path) {
    return isDirectory(path) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

// Only a folder can lack the user's rights; a file in its place fails the
// install with its own reason, which no administrator would mend.
bool folderDeniesUser(const fs::path& path) { return isDirectory(path) && !writableFolder(path); }

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The folders from the outermost missing one down to dir, or empty when dir exists.
std::vector<fs::path> missingFolders(const fs::path& dir) {
    std::vector<fs::path> missing;
    fs::path current = dir;
    // For /home/u/.local/bin with only /home/u present, this collects /home/u/.local and then
    // /home/u/.local/bin, the order in which they must be made. A relative path ends the walk when
    // its parent becomes empty.
    while (!current.empty() && !existsFollowingLinks(current.string())) {
        missing.insert(missing.begin(), current);
        // The root is its own parent, so without this test the walk could repeat there forever.
        if (current == current.parent_path()) break;
        current = current.parent_path();
    }
    return missing;
}

} // namespace

CLIInstaller::InstallError::InstallError(Kind kind, std::string payload, const std::string& message)
    : HavlornError(ErrorCode::FileSystem, message), kind_(kind), payload_(std::move(payload)) {}

CLIInstaller::InstallError CLIInstaller::InstallError::occupied(std::string path) {
    // The message is built before path is moved into the payload, as it still needs the text.
    const std::string message = path + " already exists and isn't Havlorn's, so Havlorn won't replace it.";
    return InstallError(Kind::occupied, std::move(path), message);
}

CLIInstaller::InstallError CLIInstaller::InstallError::failed(std::string reason) {
    const std::string message = "Couldn't change the command line tool: " + reason;
    return InstallError(Kind::failed, std::move(reason), message);
}

CLIInstaller::InstallError CLIInstaller::InstallError::needsAdmin() {
    return InstallError(Kind::needsAdmin, {}, "This folder needs an administrator password.");
}

CLIInstaller::CLIInstaller(std::string cliPath, std::optional<std::string> binDirectory,
                           const folders::EnvLookup& env)
    : cliPath_(std::move(cliPath)) {
    const fs::path dir =
        binDirectory ? fs::path(*binDirectory) : folders::homeDirectory(env) / ".local" / "bin";
    linkPath_ = (dir / "havlorn").string();
}

std::string CLIInstaller::toolBesideExecutable(const fs::path& executable) {
    return (executable.parent_path() / "havlorn").string();
}

std::string CLIInstaller::folder() const { return fs::path(linkPath_).parent_path().string(); }

CLIInstaller::State CLIInstaller::state() const {
    const auto destination = linkDestination(linkPath_);
    if (!destination)
        return existsFollowingLinks(linkPath_) ? State::occupied(linkPath_) : State::notInstalled();
    // A link to another copy of the tool, known by its suffix, also counts as installed, so this
    // state alone does not prove that the link leads to cliPath_.
    if (*destination == cliPath_ || endsWith(*destination, otherCopySuffix)) return State::installed();
    return State::occupied(linkPath_);
}

bool CLIInstaller::needsAdmin() const {
    const auto missing = missingFolders(folder());
    if (missing.empty()) return folderDeniesUser(folder());
    // The outermost missing folder is created inside its parent, so that parent's rights decide.
    // If /opt/x/bin is wanted and /opt/x is missing, /opt is the folder tested.
    return folderDeniesUser(missing.front().parent_path());
}

std::optional<std::string> CLIInstaller::install() const {
    const State before = state();
    if (before.kind == State::Kind::occupied) throw InstallError::occupied(before.path);
    // Only a link to exactly this cliPath_ leaves nothing to do; a link to another copy goes on
    // and is replaced below.
    if (before.kind == State::Kind::installed && linkDestination(linkPath_) == cliPath_) return std::nullopt;
    // Asked before any folder is made, so a refusal leaves the disk as it was.
    if (needsAdmin()) throw InstallError::needsAdmin();

    std::optional<std::string> note;
    const auto missing = missingFolders(folder());
    for (const auto& dir : missing) {
        if (::mkdir(dir.c_str(), 0755) != 0) {
            if (errno == EEXIST) continue; // made meanwhile by someone else: leave it as it is
            throw InstallError::failed(std::strerror(errno));
        }
        // A narrow umask must not hide the tool from the user's other shells.
        ::chmod(dir.c_str(), 0755);
    }
    if (!missing.empty())
        note = "Created " + folder() + ". Log out and back in so that your shell finds havlorn on its PATH.";

    // symlink() never overwrites, so an older Havlorn link must go first. The state is read
    // afresh: if something foreign has appeared meanwhile, it is not unlinked and symlink() fails
    // with EEXIST.
    if (state().kind == State::Kind::installed && ::unlink(linkPath_.c_str()) != 0)
        throw InstallError::failed(std::strerror(errno));
    if (::symlink(cliPath_.c_str(), linkPath_.c_str()) != 0) throw InstallError::failed(std::strerror(errno));
    return note;
}

// Removing an absent link succeeds silently. A link to another copy is removed as well, since
// state() calls it installed; the tool it points to stays.
void CLIInstaller::remove() const {
    const State current = state();
    if (current.kind == State::Kind::notInstalled) return;
    if (current.kind == State::Kind::occupied) throw InstallError::occupied(current.path);
    // Deleting a link changes its folder, not the tool, so the folder's rights are the ones that
    // matter.
    if (!writableFolder(folder())) throw InstallError::needsAdmin();
    if (::unlink(linkPath_.c_str()) != 0) throw InstallError::failed(std::strerror(errno));
}

// The commands must run in the order given, because ln needs the folder that mkdir makes. In each,
// "--" ends the options, so a path starting with a dash is still taken as a path.
std::vector<std::vector<std::string>> CLIInstaller::adminInstallCommand() const {
    std::vector<std::vector<std::string>> commands;
    if (!isDirectory(folder())) commands.push_back({"/usr/bin/mkdir", "-p", "--", folder()});
    // GNU ln has no -h; -n keeps an existing link to a folder from being followed.
    commands.push_back({"/usr/bin/ln", "-sfn", "--", cliPath_, linkPath_});
    return commands;
}

std::vector<std::vector<std::string>> CLIInstaller::adminRemoveCommand() const {
    // With -f, a link that has already gone is no error, which matches remove().
    return {{"/usr/bin/rm", "-f", "--", linkPath_}};
}

} // namespace havlorn
