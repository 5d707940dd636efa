/*
 * Builds a lookup from desktop ID to file by walking the "applications" subtree of each data
 * folder in turn. A walker collects one folder's candidates into a list, and the build step then
 * moves into the index those whose ID is still free, so earlier folders shadow later ones. Lookups
 * go through a map of positions into the entry list.
 */
#include "HavlornCore/desktop/DesktopIndex.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <utility>

namespace havlorn {
namespace {

constexpr std::string_view kSuffix = ".desktop";
// Deeper trees are not how applications/ is laid out; the bound keeps a
// pathological tree from costing the sampler.
constexpr int kMaxDepth = 16;

struct Walker {
    std::set<std::pair<dev_t, ino_t>> seen;
    std::vector<DesktopIndex::Entry>* found;
    std::size_t folder;

    // prefix: the ID text of the sub-folders so far ("kde-").
    void walk(const std::filesystem::path& dir, const std::string& prefix, int depth) {
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st {};
        // The device and inode pair identifies the folder whatever path or link led to it, so a
        // link back to a parent ends here instead of recursing.
        if (::fstat(fd, &st) != 0 || !seen.insert({st.st_dev, st.st_ino}).second) {
            ::close(fd);
            return;
        }
        // On success the stream owns the descriptor and closedir releases it; only on failure must
        // fd be closed by hand.
        DIR* d = ::fdopendir(fd);
        if (!d) {
            ::close(fd);
            return;
        }
        // Sorted, so the first-wins choice between two spellings of one ID
        // (a-b.desktop and a/b.desktop) does not depend on the file system.
        std::vector<std::pair<std::string, unsigned char>> names;
        while (const dirent* e = ::readdir(d)) {
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            names.emplace_back(name, e->d_type);
        }
        // A folder "a" sorts before "a-b.desktop", so a/b.desktop is found first and takes the ID
        // "a-b".
        std::sort(names.begin(), names.end());
        for (const auto& [name, type] : names) {
            bool isDir = type == DT_DIR;
            if (type == DT_LNK || type == DT_UNKNOWN) {
                struct stat target {};
                // Flag 0 follows the link, so a link to a folder is walked; a dangling link counts
                // as a file and is judged by its name below.
                isDir = ::fstatat(::dirfd(d), name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode);
            }
            if (isDir) {
                // The parent's stream stays open during the recursion, so the depth bound also
                // limits how many descriptors are held at once.
                if (depth < kMaxDepth) walk(dir / name, prefix + name + "-", depth + 1);
                continue;
            }
            // A file named just ".desktop" would give an empty ID.
            if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) continue;
            found->push_back({prefix + name.substr(0, name.size() - kSuffix.size()), dir / name, folder});
        }
        ::closedir(d);
    }
};

} // namespace

DesktopIndex DesktopIndex::build(std::vector<std::filesystem::path> dataFolders) {
    DesktopIndex index;
    index.folders_ = std::move(dataFolders);
    for (std::size_t i = 0; i < index.folders_.size(); ++i) {
        std::vector<Entry> found;
        // The set of seen folders starts empty for each data folder, so a tree shared by two of
        // them is walked twice and its repeated IDs are dropped below.
        Walker walker{{}, &found, i};
        walker.walk(index.folders_[i] / "applications", "", 0);
        for (auto& e : found) {
            if (index.byID_.contains(e.id)) continue;
            // The position is taken before the push, so it is the slot the entry is about to fill.
            index.byID_.emplace(e.id, index.entries_.size());
            index.entries_.push_back(std::move(e));
        }
    }
    return index;
}

std::vector<std::filesystem::path> DesktopIndex::standardFolders(const folders::EnvLookup& env) {
    std::vector<std::filesystem::path> out;
    try {
        out.push_back(folders::dataHome(env));
    } catch (...) {
        // No home: only the shared folders.
    }
    for (auto& dir : folders::dataDirs(env))
        out.push_back(std::move(dir));
    return out;
}

// The pointer leads into this index's own entry list, so it must not outlive the index.
const DesktopIndex::Entry* DesktopIndex::find(std::string_view id) const {
    const auto it = byID_.find(id);
    return it == byID_.end() ? nullptr : &entries_[it->second];
}

} // namespace havlorn
