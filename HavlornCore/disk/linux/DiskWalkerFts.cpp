// The disk walker's system side: glibc fts for the walk, ioprio for the
// throttle.
#include "HavlornCore/disk/DiskWalker.h"

#include <fts.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace havlorn::DiskWalker {
namespace {

// The kernel's ABI values. <linux/ioprio.h> is not included: newer kernel
// headers define an inline function with a parameter named `class`, which a
// C++ compiler rejects.
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassBestEffort = 2;
constexpr int kIoprioClassShift = 13;

constexpr int ioprioValue(int ioClass, int level) { return (ioClass << kIoprioClassShift) | level; }

std::string_view lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos || path.size() == 1) return path;
    return path.substr(slash + 1);
}

} // namespace

void walk(const std::string& root, const Body& body) {
    // fts wants a writable, NUL-terminated array of roots.
    std::vector<char> rootCopy(root.begin(), root.end());
    rootCopy.push_back('\0');
    char* roots[] = {rootCopy.data(), nullptr};
    FTS* fts = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR | FTS_XDEV, nullptr);
    if (!fts) return;

    // fts joins "/" without doubling one the root already ends in.
    const std::size_t cut = root.size() + (!root.empty() && root.back() == '/' ? 0 : 1);
    while (FTSENT* ent = ::fts_read(fts)) {
        EntryKind kind = EntryKind::file;
        const struct stat* status = ent->fts_statp;
        switch (ent->fts_info) {
        case FTS_DC:
        case FTS_DP:
            continue;
        case FTS_D:
            kind = EntryKind::directory;
            break;
        case FTS_DNR:
            kind = EntryKind::noAccess;
            break;
        case FTS_ERR:
        case FTS_NS:
            // A tree deeper than the longest path is cut there: its size is
            // then as partial as an unreadable folder's.
            if (ent->fts_errno != EACCES && ent->fts_errno != EPERM && ent->fts_errno != ENAMETOOLONG)
                continue;
            kind = EntryKind::noAccess;
            status = nullptr;
            break;
        case FTS_NSOK:
            status = nullptr;
            break;
        default:
            break;
        }

        Entry entry;
        entry.path = std::string_view(ent->fts_path, ent->fts_pathlen);
        const int depth = static_cast<int>(ent->fts_level);
        if (depth == 0) {
            entry.name = lastComponent(entry.path);
        } else {
            entry.name = std::string_view(ent->fts_name, ent->fts_namelen);
            if (entry.path.size() > cut) {
                std::string_view below = entry.path.substr(cut);
                entry.firstComponent = below.substr(0, below.find('/'));
            } else {
                entry.firstComponent = std::string_view();
            }
        }

        const Decision decision = body(entry, status, depth, kind);
        if (decision == Decision::stop) break;
        if (decision == Decision::skip && ent->fts_info == FTS_D) ::fts_set(fts, ent, FTS_SKIP);
    }
    ::fts_close(fts);
}

IoThrottle::IoThrottle() noexcept {
    const pid_t tid = ::gettid();
    const long current = ::syscall(SYS_ioprio_get, kIoprioWhoProcess, tid);
    // Without the current value it could not be put back: leave it alone.
    if (current < 0) return;
    const int lowered = ioprioValue(kIoprioClassBestEffort, 7);
    if (current == lowered) return;
    if (::syscall(SYS_ioprio_set, kIoprioWhoProcess, tid, lowered) == 0) previous_ = static_cast<int>(current);
}

IoThrottle::~IoThrottle() {
    if (previous_ >= 0) ::syscall(SYS_ioprio_set, kIoprioWhoProcess, ::gettid(), previous_);
}

} // namespace havlorn::DiskWalker
