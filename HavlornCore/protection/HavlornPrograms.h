// HavlornPrograms: which executables are Havlorn's own programs, so that
// Havlorn never signals itself and the session scan can flag its processes.
// A process is Havlorn's when its executable path lies in a folder that holds
// only Havlorn's programs (<prefix>/lib/havlorn/), or is one of Havlorn's
// program files: equal by resolved path, or the same file by device and inode
// (a hard link, or another path to it). Never a whole shared bin folder.
// Built once at start by the application and the tool; passed inside
// ProtectionContext. Thread-safe: immutable after construction; contains()
// may stat the path it is given.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

class HavlornPrograms {
  public:
    // The names Havlorn installs its programs under.
    static constexpr std::array<std::string_view, 6> programNames = {
        "havlorn", "Havlorn", "havlorn-helper", "havlorn-widgets", "HavlornHelper", "HavlornWidgets"};

    struct ProgramFile {
        std::string path; // resolved
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const ProgramFile&) const = default;
    };

    HavlornPrograms() = default; // knows no program

    // Each file is resolved and its device and inode taken now; files that
    // do not exist are left out. Folders are resolved when they exist.
    static HavlornPrograms fromPaths(const std::vector<std::filesystem::path>& files,
                                     const std::vector<std::filesystem::path>& folders = {});

    // Worked out from the running executable: installed in <prefix>/bin, the
    // programs of that name in bin plus <prefix>/lib/havlorn/; installed in
    // <prefix>/lib/havlorn, that folder plus <prefix>/bin's programs;
    // elsewhere (a build tree), the executable itself and the programs of
    // Havlorn's names beside it.
    static HavlornPrograms forExecutable(const std::filesystem::path& executable);
    // forExecutable(/proc/self/exe).
    static HavlornPrograms forRunningProgram();

    // True when executablePath is one of Havlorn's programs; false when absent.
    bool contains(const std::optional<std::string>& executablePath) const;
    bool contains(std::string_view executablePath) const;
    bool contains(const std::string& executablePath) const {
        return contains(std::string_view(executablePath));
    }

    const std::vector<ProgramFile>& files() const { return files_; }
    const std::vector<std::string>& folders() const { return folders_; }
    bool empty() const { return files_.empty() && folders_.empty(); }

    bool operator==(const HavlornPrograms&) const = default;

  private:
    std::vector<ProgramFile> files_;
    std::vector<std::string> folders_; // resolved, without a trailing '/'
};

} // namespace havlorn
