/*
 * Recognises Havlorn's own executables by path. The factories gather candidate files and folders
 * around the running binary, and fromPaths turns them into the resolved entries that contains
 * compares with. Folders are matched by path text, files by text and then by device and inode, so
 * the file system is asked last.
 */
#include "HavlornCore/protection/HavlornPrograms.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

namespace havlorn {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> resolved(const fs::path& path) {
    std::error_code ec;
    auto canonical = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    return canonical;
}

// Only a regular file counts: a folder called havlorn beside the executable gives nullopt and is
// left out.
std::optional<HavlornPrograms::ProgramFile> programFile(const fs::path& path) {
    auto real = resolved(path);
    if (!real) return std::nullopt;
    struct stat st {};
    if (::stat(real->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return HavlornPrograms::ProgramFile{real->string(), static_cast<std::uint64_t>(st.st_dev),
                                        static_cast<std::uint64_t>(st.st_ino)};
}

void addNamedPrograms(std::vector<fs::path>& files, const fs::path& folder) {
    for (auto name : HavlornPrograms::programNames)
        files.push_back(folder / std::string(name));
}

} // namespace

HavlornPrograms HavlornPrograms::fromPaths(const std::vector<fs::path>& files,
                                           const std::vector<fs::path>& folders) {
    HavlornPrograms programs;
    for (const auto& file : files) {
        auto program = programFile(file);
        // The running executable can be listed twice, as itself and by name; equal path, device
        // and inode leave one entry. Two hard links differ in path, so both stay.
        if (program &&
            std::find(programs.files_.begin(), programs.files_.end(), *program) == programs.files_.end())
            programs.files_.push_back(*program);
    }
    for (const auto& folder : folders) {
        auto real = resolved(folder);
        std::string text = (real ? *real : folder.lexically_normal()).string();
        // contains expects a '/' right after the folder's text, so a trailing one must go.
        while (text.size() > 1 && text.back() == '/')
            text.pop_back();
        if (text.empty() || text == "/") continue; // never the whole file system
        programs.folders_.push_back(text);
    }
    return programs;
}

HavlornPrograms HavlornPrograms::forExecutable(const fs::path& executable) {
    // Links are followed first: the parent of /proc/self/exe as written would be /proc/self, not
    // the install folder.
    const fs::path exe = resolved(executable).value_or(executable);
    const fs::path dir = exe.parent_path();
    std::vector<fs::path> files{exe};
    std::vector<fs::path> folders;
    if (dir.filename() == "havlorn" && dir.parent_path().filename() == "lib") {
        folders.push_back(dir);
        addNamedPrograms(files, dir.parent_path().parent_path() / "bin");
    } else if (dir.filename() == "bin") {
        addNamedPrograms(files, dir);
        std::error_code ec;
        const fs::path lib = dir.parent_path() / "lib" / "havlorn";
        // fromPaths would keep an absent folder by its text, so existence is asked here.
        if (fs::is_directory(lib, ec)) folders.push_back(lib);
    } else {
        addNamedPrograms(files, dir);
    }
    return fromPaths(files, folders);
}

HavlornPrograms HavlornPrograms::forRunningProgram() { return forExecutable("/proc/self/exe"); }

bool HavlornPrograms::contains(const std::optional<std::string>& executablePath) const {
    return executablePath && contains(std::string_view(*executablePath));
}

bool HavlornPrograms::contains(std::string_view executablePath) const {
    if (executablePath.empty()) return false;
    // With the folder /usr/lib/havlorn, /usr/lib/havlorn/x matches; /usr/lib/havlorn-old/x does
    // not, as '-' stands where '/' must.
    for (const auto& folder : folders_)
        if (executablePath.size() > folder.size() + 1 && executablePath.starts_with(folder) &&
            executablePath[folder.size()] == '/')
            return true;
    if (files_.empty()) return false;
    for (const auto& file : files_)
        if (file.path == executablePath) return true;
    struct stat st {};
    if (::stat(std::string(executablePath).c_str(), &st) != 0) return false;
    // Inode numbers repeat across file systems, so the device must agree too.
    return std::any_of(files_.begin(), files_.end(), [&](const ProgramFile& file) {
        return file.device == static_cast<std::uint64_t>(st.st_dev) &&
               file.inode == static_cast<std::uint64_t>(st.st_ino);
    });
}

} // namespace havlorn
