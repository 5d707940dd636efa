// DiskProtectedList: the last word on whether a cleanup, a move to the Trash
// or an uninstall may touch a path at all. `reason` answers nullopt (allowed)
// or one sentence for the user. It guards the root, the home folder and the
// folders above it, the system's folders, keys and credentials in the home,
// config home and data home, Havlorn's own files, the user's protected paths,
// git metadata and symbolic links. It never looks at processes (that is
// LivenessGuard's question) and reads no environment: callers pass the real
// homes (RealHomes). Asked by the scanner, the cleanup planner, runner and dry
// run, the big-file finder and the app inventory.
// Thread-safe: immutable value; `reason` only lstats.
#pragma once

#include "HavlornCore/disk/RealHome.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

class DiskProtectedList {
  public:
    // Matched as text; a path equal to one or inside one is a system folder.
    static constexpr std::array<std::string_view, 18> systemRoots = {
        "/etc", "/usr",  "/bin",  "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/boot",
        "/opt", "/var",  "/srv",  "/proc", "/sys", "/dev",   "/run",   "/snap",   "/nix"};
    // Keys, credentials and settings, relative to each home.
    static constexpr std::array<std::string_view, 8> homeRelative = {
        ".ssh", ".gnupg", ".aws", ".docker/config.json", ".kube/config", ".netrc", ".git-credentials",
        ".password-store"};
    static constexpr std::array<std::string_view, 2> configHomeRelative = {"gh", "Havlorn"};
    static constexpr std::array<std::string_view, 4> dataHomeRelative = {"Havlorn", "Trash", "keyrings", "kwalletd"};

    static constexpr std::string_view notCleanable = "Protected: not a folder Havlorn cleans";
    static constexpr std::string_view homeFolder = "Protected: your home folder";
    static constexpr std::string_view systemFolder = "Protected: a system folder";
    static constexpr std::string_view keysOrSettings = "Protected: holds keys or settings";
    static constexpr std::string_view byYou = "Protected by you";
    static constexpr std::string_view gitFolder = "Protected: a git folder";
    static constexpr std::string_view throughSymlink = "Protected: reached through a symlink";
    static constexpr std::string_view symlink = "Protected: a symlink";
    static constexpr std::string_view holdsGitRepo =
        "Holds a git repo. Havlorn only removes worktrees with git worktree remove.";

    // home without a trailing "/". Each user path "~" or "~/x" is expanded
    // against home; nothing else is normalised or removed.
    DiskProtectedList(std::string home, const std::vector<std::string>& userPaths, std::string dataHome,
                      std::string configHome);

    // The list for the real homes: every user path kept as written (expanded)
    // and, when different, as its real path too.
    static DiskProtectedList forHomes(const RealHomes& homes, const std::vector<std::string>& userPaths);

    // nullopt when the path may be touched, else the sentence why not.
    // containsGit: the caller's measurement found a git folder inside;
    // forTrash: the caller means to move the path to the Trash.
    std::optional<std::string> reason(const std::string& path, bool containsGit = false, bool forTrash = false) const;

    // What a physical walk already knows of a path it delivered, so asking
    // about every entry does not lstat every ancestor again.
    struct KnownLinks {
        bool ancestorIsLink = false; // a folder above the path is a link
        bool isLink = false;         // the path itself is a link
    };
    // The same answer, with the link checks taken from `known`.
    std::optional<std::string> reason(const std::string& path, bool containsGit, bool forTrash,
                                      const KnownLinks& known) const;

    // The system-folder test alone, with its exemption for paths inside a
    // home that itself lies under a system root (/var/home/u).
    bool isSystemPath(std::string_view path) const;

    const std::string& home() const { return home_; }
    const std::string& dataHome() const { return dataHome_; }
    const std::string& configHome() const { return configHome_; }
    const std::vector<std::string>& userPaths() const { return userPaths_; }

    bool operator==(const DiskProtectedList&) const = default;

  private:
    std::optional<std::string> reasonWith(const std::string& path, bool containsGit, bool forTrash,
                                          const KnownLinks* known) const;

    std::string home_;
    std::vector<std::string> userPaths_;
    std::string dataHome_;
    std::string configHome_;
    bool homeExempt_ = false;
};

} // namespace havlorn
