// A .git that someone else put above a working folder, as another user can
// in /tmp or an archive can in a project: HEAD a FIFO, a link to /dev/zero,
// a 100 MB (sparse) file, or a whole repository of another user. Whatever
// looks at such a folder must answer at once, name no repository from it and
// hold none of it in memory (common/EndsWithin.h bounds what would wait on
// the FIFO). Header-only. Not thread-safe: one owner.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace havlorn::test {

enum class PlantedGit { fifoHead, deviceHead, giantHead, strangersRepository };

// Every kind this process can plant: another user's repository needs root.
inline const std::vector<PlantedGit>& plantableGits() {
    static const std::vector<PlantedGit> kinds = [] {
        std::vector<PlantedGit> out = {PlantedGit::fifoHead, PlantedGit::deviceHead, PlantedGit::giantHead};
        if (::geteuid() == 0) out.push_back(PlantedGit::strangersRepository);
        return out;
    }();
    return kinds;
}

inline const char* describe(PlantedGit kind) {
    switch (kind) {
    case PlantedGit::fifoHead:
        return "HEAD a FIFO";
    case PlantedGit::deviceHead:
        return "HEAD a link to /dev/zero";
    case PlantedGit::giantHead:
        return "HEAD of 100 MB";
    case PlantedGit::strangersRepository:
        return ".git of another user";
    }
    return "?";
}

// A file name for a folder of the kind's own.
inline std::string folderName(PlantedGit kind) {
    switch (kind) {
    case PlantedGit::fifoHead:
        return "fifo-head";
    case PlantedGit::deviceHead:
        return "device-head";
    case PlantedGit::giantHead:
        return "giant-head";
    case PlantedGit::strangersRepository:
        return "strangers";
    }
    return "?";
}

// Puts `kind` at folder/.git (the folder is made).
inline void plantGit(const std::filesystem::path& folder, PlantedGit kind) {
    namespace fs = std::filesystem;
    const fs::path git = folder / ".git";
    fs::create_directories(git);
    const fs::path head = git / "HEAD";
    switch (kind) {
    case PlantedGit::fifoHead:
        ASSERT_EQ(::mkfifo(head.c_str(), 0644), 0);
        break;
    case PlantedGit::deviceHead:
        fs::create_symlink("/dev/zero", head);
        break;
    case PlantedGit::giantHead:
        std::ofstream(head) << "ref: refs/heads/planted\n";
        fs::resize_file(head, std::uintmax_t{100} << 20);
        break;
    case PlantedGit::strangersRepository:
        std::ofstream(head) << "ref: refs/heads/planted\n";
        for (const fs::path& p : {git, head})
            ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0) << p;
        break;
    }
}

} // namespace havlorn::test
