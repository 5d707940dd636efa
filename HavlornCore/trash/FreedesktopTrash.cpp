/*
 * Moves items into a freedesktop Trash and back out by renaming, without copying data.
 * FreedesktopTrash holds the configuration, and a short-lived Engine built for one call does the
 * work through directory descriptors, so later steps don't look the same path up again. Trashing
 * opens the item's parent, finds the item's mount, chooses a Trash on it, reserves a name with an
 * info file and then renames. Putting back runs the other way: it checks that the path lies in a
 * Trash, checks the destination, renames and removes the info file last. The small classes at the
 * end forward to a FreedesktopTrash with default settings.
 */
#include "HavlornCore/trash/FreedesktopTrash.h"

#include "HavlornCore/cleanup/BigFilesTrashLedger.h"
#include "HavlornLogic/foundation/UniqueFd.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <sstream>

namespace havlorn {

namespace {

constexpr std::size_t maxNameBytes = 255;
constexpr std::string_view infoSuffix = ".trashinfo";
constexpr int maxCollisionIndex = 1000;

std::string sysText(int err) { return std::strerror(err); }

// Being noreturn matters: callers use it as the last statement of functions that return a value,
// and between switch cases that must not run into each other.
[[noreturn]] void fail(int err, const std::string& message) { throw TrashError(err, message); }

std::string inQuotes(const std::string& name) { return "\u201C" + name + "\u201D"; }

// "/a/b/" -> parent "/a", name "b"; "/" and names "." or ".." have no name.
bool splitPath(const std::string& path, std::string& parent, std::string& name) {
    // Trailing slashes go first, so "/a/b/" names b and not an empty last component. Both outputs
    // may be overwritten even when the result is false, so callers use them only after true.
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const std::size_t slash = p.rfind('/');
    if (slash == std::string::npos) return false;
    name = p.substr(slash + 1);
    // For "/b" the slash is at 0 and the part before it is empty, so the parent has to be spelled
    // "/".
    parent = slash == 0 ? "/" : p.substr(0, slash);
    return !name.empty() && name != "." && name != "..";
}

std::string joinPath(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

std::optional<std::string> realPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

// Compares whole components, so "/a/../b" matches while "/a/..b" doesn't. The loop runs while
// start <= size, which lets it examine an empty last component and still end for a path without
// any slash.
bool hasDotComponent(const std::string& path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view c(path.data() + start, end - start);
        if (c == "." || c == "..") return true;
        start = end + 1;
    }
    return false;
}

// Turns "//a///b/" into "/a/b" and leaves "/" alone. It is purely textual and keeps "..", because
// removing that by text could name another place when a link comes before it.
std::string collapseSlashes(const std::string& path) {
    std::string out;
    for (const char c : path)
        if (!(c == '/' && !out.empty() && out.back() == '/')) out += c;
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

// URL-style escaping of a path, "/" kept, as freedesktop Trash info files want it.
std::string percentEncode(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // The byte has to be unsigned: a signed one above 0x7F would shift to a negative index into
    // hex. A space (0x20) becomes "%20", and a multi-byte character is escaped byte by byte.
    for (const unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

// Cuts at a UTF-8 boundary so that name + suffix + ".trashinfo" fits a name.
std::string fitName(const std::string& name, const std::string& suffix) {
    // With no suffix the room is 255 - 10 - 0 = 245 bytes, and with ".1000" it is 240. The info
    // name is the longer of the two names made from the result, so it sets the limit for both.
    const std::size_t room = maxNameBytes - infoSuffix.size() - suffix.size();
    if (name.size() <= room) return name + suffix;
    std::size_t cut = room;
    // UTF-8 continuation bytes look like 10xxxxxx. While the first byte to be dropped is one, the
    // cut lies inside a character, so it moves back to that character's first byte. Reading
    // name[cut] stays in range because the name is longer than room here.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.substr(0, cut) + suffix;
}

std::optional<std::uint64_t> mountIdAt(int dirFd, const char* name, int flags) {
    struct statx stx {};
    if (::statx(dirFd, name, flags | AT_NO_AUTOMOUNT, STATX_MNT_ID, &stx) != 0) return std::nullopt;
    // statx succeeds even when the kernel doesn't know a requested field, and only the returned
    // mask tells whether stx_mnt_id was filled in.
    if (!(stx.stx_mask & STATX_MNT_ID)) return std::nullopt;
    return stx.stx_mnt_id;
}

// Kernels before 5.8 report no mount ID: the mount whose path is the longest
// prefix of the real path stands in.
std::optional<std::uint64_t> mountIdByPath(const std::string& real, const std::vector<MountPoint>& mounts) {
    std::optional<std::uint64_t> best;
    std::size_t bestLength = 0;
    for (const auto& m : mounts) {
        // The added "/" keeps "/home2/x" from matching a mount at "/home". The root needs its own
        // test, since "/" + "/" is a prefix of no real path.
        const bool inside = m.path == "/" || real == m.path || real.starts_with(m.path + "/");
        // On equal length the later line wins, which matters when several mounts are stacked on
        // one path.
        if (inside && (m.path.size() >= bestLength)) {
            best = m.id;
            bestLength = m.path.size();
        }
    }
    return best;
}

// Opens a link-free path one component at a time from "/", each relative to the descriptor before
// it. O_NOFOLLOW guards just the last component of an open, so a single open of the whole path
// would still follow links in the middle. Returns -1 with errno set by the failing step, and on
// success the caller owns the descriptor.
int openDirWalk(const std::string& real) {
    UniqueFd fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return -1;
    std::size_t start = 1;
    while (start < real.size()) {
        const std::size_t end = std::min(real.find('/', start), real.size());
        const std::string part = real.substr(start, end - start);
        if (!part.empty()) {
            UniqueFd next(::openat(fd.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next) return -1;
            fd = std::move(next);
        }
        start = end + 1;
    }
    return fd.release();
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }

// An opened, usable Trash. Work inside it goes through the two descriptors, while the path serves
// for messages, for results and for telling the home Trash from one on another volume.
struct TrashDir {
    std::string path; // as reported to callers
    UniqueFd files;
    UniqueFd info;
};

} // namespace

TrashSyscalls TrashSyscalls::system() {
    TrashSyscalls calls;
    calls.renameat2 = [](int oldDir, const char* oldName, int newDir, const char* newName, unsigned flags) {
        return ::renameat2(oldDir, oldName, newDir, newName, flags);
    };
    calls.openDirNoSymlinks = [](const char* path) {
        // The struct must start zeroed, because openat2 rejects a non-zero mode when no file is
        // being created.
        struct open_how how {};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_NO_SYMLINKS;
        return static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how));
    };
    return calls;
}

std::vector<MountPoint> readMountInfo(const std::string& file) {
    std::vector<MountPoint> out;
    // An unreadable table gives an empty list and no error, so callers then find no mount at all.
    const auto bytes = readWholeFile(file);
    if (!bytes) return out;
    // mountinfo escapes space, tab, newline and backslash as \ooo.
    const auto unescape = [](const std::string& field) {
        std::string text;
        for (std::size_t i = 0; i < field.size(); ++i) {
            // All three digits must be present, otherwise the backslash is kept as it stands.
            // "\040" gives (0 << 6) | (4 << 3) | 0 = 32, a space.
            const bool escape = field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) &&
                                isOctal(field[i + 2]) && isOctal(field[i + 3]);
            if (escape) {
                text += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                          (field[i + 3] - '0'));
                i += 3;
            } else {
                text += field[i];
            }
        }
        return text;
    };
    for (const auto line : splitLines(*bytes)) {
        std::istringstream fields{std::string(line)};
        std::string id, parent, device, root, point;
        // The order of these fields is fixed. Parent and root are read only to reach the mount
        // point, and a line with fewer fields is skipped.
        if (!(fields >> id >> parent >> device >> root >> point)) continue;
        MountPoint m;
        try {
            // stoull throws on text that isn't a number or is too large. Such a line is dropped,
            // and the rest of the table is still read.
            m.id = std::stoull(id);
        } catch (...) {
            continue;
        }
        m.path = unescape(point);
        m.device = device;
        // Options, optional fields up to "-", then the type and the source.
        std::string field;
        // The number of optional fields varies from line to line, so the type can only be found by
        // looking for the lone "-".
        while (fields >> field && field != "-") {
        }
        if (field == "-" && fields >> m.type) {
            std::string source;
            if (fields >> source) m.source = unescape(source);
        }
        out.push_back(std::move(m));
    }
    return out;
}

uid_t FreedesktopTrash::defaultUid() { return ::getuid(); }

std::string FreedesktopTrash::homeTrashDirectory(const folders::EnvLookup& env) {
    return (folders::dataHome(env) / "Trash").string();
}

std::optional<std::uint64_t> FreedesktopTrash::trashBytes(const CancelFlag* cancel,
                                                          const folders::EnvLookup& env) {
    const std::string trash = homeTrashDirectory(env);
    struct stat st {};
    // Only a missing folder counts as empty here. After another error the measurement still runs
    // and decides by itself whether anything could be read.
    if (::lstat(trash.c_str(), &st) != 0 && errno == ENOENT) return 0;
    return DiskWalker::throttled([&]() -> std::optional<std::uint64_t> {
        const Measurement m = DiskWalker::measure(trash, cancel);
        // Zero bytes together with denied access means the size is unknown, not that the Trash is
        // empty. A partly readable Trash still reports the bytes that were found.
        if (m.bytes == 0 && m.noAccess) return std::nullopt;
        return m.bytes;
    });
}

FreedesktopTrash::FreedesktopTrash(Places places, TrashSyscalls calls)
    : places_(std::move(places)), calls_(std::move(calls)) {}

namespace {

// The steps shared by trashing and putting back. It keeps references to the places and system
// calls of the FreedesktopTrash that made it, so it must not outlive that object.
class Engine {
  public:
    Engine(const FreedesktopTrash::Places& places, const TrashSyscalls& calls)
        : places_(places), calls_(calls) {}

    // A real (link-free) absolute folder path, opened so that a link swapped
    // in later fails; old kernels and seccomp filters get the O_NOFOLLOW walk.
    UniqueFd openDir(const std::string& real) const {
        int fd = calls_.openDirNoSymlinks(real.c_str());
        if (fd < 0 && (errno == ENOSYS || errno == EPERM)) fd = openDirWalk(real);
        return UniqueFd(fd);
    }

    // A per-user Trash folder below `parent` (created 0700 when missing; an
    // existing one must be a real folder of the user's) with files/ and info/,
    // usable only on the item's mount.
    std::optional<TrashDir> userTrash(int parent, const std::string& name, const std::string& path,
                                      std::uint64_t mountId) const {
        // EEXIST is fine, because the checks below treat a folder found here just like one made
        // here. The open refuses a link, and ownership is then read from the opened descriptor,
        // not from the name.
        if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
        UniqueFd dir(::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir || !ownFolder(dir.get())) return std::nullopt;
        TrashDir out{path, sub(dir.get(), "files"), sub(dir.get(), "info")};
        if (!out.files || !out.info) return std::nullopt;
        // The check is made on files/ itself, since that folder could be a mount of its own and a
        // rename into it would then fail with EXDEV.
        if (mountIdAt(out.files.get(), "", AT_EMPTY_PATH) != mountId) return std::nullopt;
        return out;
    }

    // Tries the home Trash first, then .Trash/<uid> at the top of the item's mount, then
    // .Trash-<uid> there. The first one that passes userTrash is taken, and with none left it
    // throws ENOTSUP. For uid 1000 and a mount at /mnt/usb, the last two are /mnt/usb/.Trash/1000
    // and /mnt/usb/.Trash-1000.
    TrashDir choose(std::uint64_t itemMount, const std::string& itemReal) const {
        if (auto home = homeTrash(itemMount)) return std::move(*home);
        const auto mounts = readMountInfo(places_.mountInfo);
        const MountPoint* top = nullptr;
        for (const auto& m : mounts)
            if (m.id == itemMount) top = &m;
        if (!top) {
            // No matching line (pre-5.8 fallback ids come from the same table).
            fail(ENOTSUP, "There's no usable Trash for " + itemReal);
        }
        const std::string uid = std::to_string(places_.uid);
        UniqueFd topFd = openDir(top->path);
        if (topFd) {
            struct stat st {};
            // The sticky bit is what keeps users from removing or renaming each other's folders in
            // a shared .Trash. Without it, or when .Trash is a link, the shared folder is passed
            // over for the per-user one.
            if (::fstatat(topFd.get(), ".Trash", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
                (st.st_mode & S_ISVTX)) {
                UniqueFd shared(
                    ::openat(topFd.get(), ".Trash", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (shared)
                    if (auto d =
                            userTrash(shared.get(), uid, joinPath(top->path, ".Trash/" + uid), itemMount))
                        return std::move(*d);
            }
            if (auto d =
                    userTrash(topFd.get(), ".Trash-" + uid, joinPath(top->path, ".Trash-" + uid), itemMount))
                return std::move(*d);
        }
        fail(ENOTSUP, "There's no usable Trash on the volume of " + itemReal);
    }

    // The info directory and real Trash folder of <Trash>/files/<name>.
    struct Entry {
        std::string trashReal;
        std::string name;
    };
    // Decides by location alone and doesn't check that the item exists. The path must be
    // <Trash>/files/<name>, and the Trash folder is resolved before comparing, so a route through
    // links is recognised too. "/mnt/usb/.Trash-1000/files/a" gives trashReal
    // "/mnt/usb/.Trash-1000" and name "a", provided /mnt/usb is a mount point.
    std::optional<Entry> entry(const std::string& path) const {
        if (path.empty() || path[0] != '/') return std::nullopt;
        std::string filesDir, name, trashDir, filesName;
        if (!splitPath(path, filesDir, name)) return std::nullopt;
        if (!splitPath(filesDir, trashDir, filesName) || filesName != "files") return std::nullopt;
        const auto real = realPath(trashDir);
        if (!real) return std::nullopt;
        if (const auto home = realPath(places_.homeTrash); home && *home == *real) return Entry{*real, name};
        std::string above, last;
        if (!splitPath(*real, above, last)) return std::nullopt;
        const std::string uid = std::to_string(places_.uid);
        std::string top;
        // The name alone isn't enough: a folder called .Trash-<uid> deep inside a volume is no
        // Trash, so what lies above it has to be a mount point in the table below.
        if (last == ".Trash-" + uid) {
            top = above;
        } else if (last == uid) {
            std::string shared;
            if (!splitPath(above, top, shared) || shared != ".Trash") return std::nullopt;
        } else {
            return std::nullopt;
        }
        for (const auto& m : readMountInfo(places_.mountInfo))
            if (m.path == top) return Entry{*real, name};
        return std::nullopt;
    }

    // The first folder of `dir` (absolute) that exists as a symbolic link made
    // by anyone but root; root's links are the system's own layout (/home on
    // /var/home). Folders still missing end the look.
    std::optional<std::string> linkOnTheWay(const std::string& dir) const {
        std::string prefix;
        for (std::size_t from = 1; from <= dir.size();) {
            const std::size_t slash = std::min(dir.find('/', from), dir.size());
            // An empty component, as in "/a//b", is skipped so that the prefix gains no doubled
            // slash.
            if (slash > from) {
                prefix += "/" + dir.substr(from, slash - from);
                struct stat st {};
                if (::lstat(prefix.c_str(), &st) != 0) return std::nullopt;
                if (S_ISLNK(st.st_mode) && st.st_uid != 0) return prefix;
            }
            from = slash + 1;
        }
        return std::nullopt;
    }

    // Opens the folder `dir` (absolute), making missing folders with mkdirat
    // below the deepest existing one; nothing below it follows a link.
    UniqueFd makeParents(const std::string& dir, int& err) const {
        std::deque<std::string> missing;
        std::string existing = dir;
        struct stat st {};
        // Climbs until something exists, collecting names from the front so they end up in
        // creation order. For "/a/b/c" where only "/a" exists, missing becomes b, c. lstat lets a
        // dangling link count as existing, so no folder is created in its place; realPath then
        // fails on it.
        while (::lstat(existing.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                err = errno;
                return {};
            }
            std::string parent, name;
            // Nothing can be created for "." or "..", so a missing path ending in one is reported
            // as not found.
            if (!splitPath(existing, parent, name)) {
                err = ENOENT;
                return {};
            }
            missing.push_front(name);
            existing = parent;
        }
        const auto real = realPath(existing);
        if (!real) {
            err = errno;
            return {};
        }
        UniqueFd fd = openDir(*real);
        for (const auto& name : missing) {
            if (!fd) break;
            // EEXIST means that someone else made the folder in the meantime. That is accepted,
            // because the open that follows still insists on a real folder and not a link.
            if (::mkdirat(fd.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
                err = errno;
                return {};
            }
            fd = UniqueFd(::openat(fd.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        if (!fd) err = errno;
        return fd;
    }

    // Moves without replacing anything. EINVAL from RENAME_NOREPLACE (NFS,
    // 9p, FUSE without rename2): a file is linked then unlinked, a folder is
    // renamed after checking the name is free. 0 or an errno.
    int moveNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to) const {
        if (calls_.renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
        if (errno != EINVAL) return errno;
        struct stat st {};
        if (::fstatat(fromDir, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
        // Folders can't be hard-linked, so they can't take the link route below. A plain rename
        // would silently replace an empty folder, hence the look at the target name first.
        if (S_ISDIR(st.st_mode)) {
            struct stat there {};
            if (::fstatat(toDir, to.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
            if (errno != ENOENT) return errno;
            return ::renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0 ? 0 : errno;
        }
        // linkat fails with EEXIST when the target exists, which gives the no-replace guarantee
        // without a separate check. With flags 0 a symbolic link is linked itself, not what it
        // points to.
        if (::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) != 0) return errno;
        if (::unlinkat(fromDir, from.c_str(), 0) != 0) {
            // The error is saved first because the clean-up call can overwrite errno. Removing the
            // new link leaves the item under its old name only.
            const int err = errno;
            ::unlinkat(toDir, to.c_str(), 0);
            return err;
        }
        return 0;
    }

  private:
    static UniqueFd sub(int dir, const char* name) {
        if (::mkdirat(dir, name, 0700) != 0 && errno != EEXIST) return {};
        UniqueFd fd(::openat(dir, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd && !ownFolder(fd.get())) return {};
        return fd;
    }

    // Compares with the effective user ID, the one the kernel gives to folders made by this
    // process, while the Trash folder names use places_.uid.
    static bool ownFolder(int fd) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    }

    std::optional<TrashDir> homeTrash(std::uint64_t itemMount) const {
        const std::string& home = places_.homeTrash;
        if (home.empty() || home[0] != '/') return std::nullopt;
        // Decide on the mount before creating anything for it.
        std::string probe = home;
        struct stat st {};
        // Climbs to the deepest folder that exists, whose mount is the one a new Trash folder
        // would be on. An item from another volume thus leaves no empty home Trash behind.
        while (::lstat(probe.c_str(), &st) != 0) {
            std::string parent, name;
            if (errno != ENOENT || !splitPath(probe, parent, name)) return std::nullopt;
            probe = parent;
        }
        if (mountIdAt(AT_FDCWD, probe.c_str(), 0) != itemMount) return std::nullopt;
        try {
            folders::ensurePrivateDirectory(home);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        // The configured path may run through links, which openDir refuses, so the parent is
        // opened by its real path. userTrash then opens the last component and checks it again.
        const auto real = realPath(home);
        if (!real) return std::nullopt;
        std::string parent, name;
        if (!splitPath(*real, parent, name)) return std::nullopt;
        UniqueFd parentFd = openDir(parent);
        if (!parentFd) return std::nullopt;
        // Passes on the path as configured, not the resolved one, because trash() recognises the
        // home Trash by comparing this string with places_.homeTrash.
        return userTrash(parentFd.get(), name, home, itemMount);
    }

    const FreedesktopTrash::Places& places_;
    const TrashSyscalls& calls_;
};

} // namespace

std::string FreedesktopTrash::trash(const std::string& path,
                                    const std::optional<FileIdentity>& expected) const {
    if (path.empty() || path[0] != '/') fail(EINVAL, "Havlorn only moves items given by their full path");
    std::string parent, name;
    if (!splitPath(path, parent, name)) fail(EINVAL, "Havlorn can't move " + path + " to the Trash");
    const std::string failText = inQuotes(name) + " couldn't be moved to the Trash: ";

    // Only the parent is resolved. The last component stays as it is, so trashing a symbolic link
    // moves the link and not its target.
    const auto parentReal = realPath(parent);
    if (!parentReal) {
        // errno is copied at once, because building the message allocates and could change it
        // before fail reads it.
        const int err = errno;
        fail(err, failText + sysText(err));
    }
    Engine engine(places_, calls_);
    UniqueFd parentFd = engine.openDir(*parentReal);
    if (!parentFd) {
        const int err = errno;
        fail(err, failText + sysText(err));
    }
    struct stat item {};
    if (::fstatat(parentFd.get(), name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0) {
        const int err = errno;
        fail(err, failText + sysText(err));
    }
    const std::string itemReal = joinPath(*parentReal, name);

    // Emptying the Trash later would delete through a mount inside the item.
    const auto mounts = readMountInfo(places_.mountInfo);
    // The added "/" limits this to mounts below the item: for "/srv/data" it finds
    // "/srv/data/disk" but not "/srv/data2".
    for (const auto& m : mounts)
        if (m.path.starts_with(itemReal + "/"))
            fail(EBUSY, "Something is mounted inside it, so Havlorn leaves it alone");

    auto itemMount = mountIdAt(parentFd.get(), name.c_str(), AT_SYMLINK_NOFOLLOW);
    if (!itemMount) itemMount = mountIdByPath(itemReal, mounts);
    if (!itemMount) fail(ENOTSUP, "There's no usable Trash for " + itemReal);
    TrashDir trashDir = engine.choose(*itemMount, itemReal);

    // Path= as given (absolute) in the home Trash, relative to the top folder
    // on other volumes.
    std::string original = hasDotComponent(path) ? itemReal : collapseSlashes(path);
    if (trashDir.path != places_.homeTrash) {
        // Both "/mnt/usb/.Trash/1000" and "/mnt/usb/.Trash-1000" give "/mnt/usb", and
        // "/.Trash-1000" gives an empty string, which stands for "/". With that top,
        // "/mnt/usb/docs/a" is recorded as "docs/a". A path that reached the volume through a link
        // doesn't start with the prefix, so the real path is tried next.
        std::string top = trashDir.path.substr(0, trashDir.path.rfind("/.Trash"));
        if (top.empty()) top = "/";
        const std::string prefix = top == "/" ? "/" : top + "/";
        if (original.starts_with(prefix))
            original = original.substr(prefix.size());
        else if (itemReal.starts_with(prefix))
            original = itemReal.substr(prefix.size());
    }
    const std::string info = "[Trash Info]\nPath=" + percentEncode(original) +
                             "\nDeletionDate=" + calls_.clock().localText("%Y-%m-%dT%H:%M:%S") + "\n";

    // The first try uses the plain name, later ones add ".2", ".3" and so on up to ".1000". Each
    // round that doesn't succeed removes the info file it created before going on or throwing.
    for (int index = 1; index <= maxCollisionIndex; ++index) {
        const std::string candidate = fitName(name, index == 1 ? "" : "." + std::to_string(index));
        const std::string infoName = candidate + std::string(infoSuffix);
        // Creating the info file before the move reserves the name: O_EXCL lets just one process
        // have it, and the others go on to the next index.
        UniqueFd infoFd(::openat(trashDir.info.get(), infoName.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!infoFd) {
            if (errno == EEXIST) continue;
            const int err = errno;
            // Errors that mean the Trash can't be written to are reported as ENOTSUP, the same
            // code as when no Trash was found, so callers need to handle one case.
            fail(err == EACCES || err == EPERM || err == EROFS ? ENOTSUP : err,
                 "There's no usable Trash for " + itemReal + ": " + sysText(err));
        }
        const auto dropInfo = [&] { ::unlinkat(trashDir.info.get(), infoName.c_str(), 0); };
        std::string_view rest = info;
        // write may take only part of the text or be interrupted by a signal, so it repeats until
        // nothing is left. A result of 0 sets no errno, so EIO stands in for it.
        while (!rest.empty()) {
            const ssize_t n = ::write(infoFd.get(), rest.data(), rest.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                const int err = n < 0 ? errno : EIO;
                dropInfo();
                fail(err, failText + sysText(err));
            }
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        infoFd.reset();

        if (expected) {
            struct stat now {};
            // Compared only now, after the slower work of choosing a Trash and writing the info
            // file, to keep the time between check and move short. An item that has vanished
            // counts as changed too.
            if (::fstatat(parentFd.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
                FileIdentity{std::bit_cast<std::int64_t>(now.st_dev),
                             static_cast<std::uint64_t>(now.st_ino)} != *expected) {
                dropInfo();
                fail(ESTALE, "Changed since the scan");
            }
        }
        const int err = engine.moveNoReplace(parentFd.get(), name, trashDir.files.get(), candidate);
        if (err == 0) return joinPath(trashDir.path, "files/" + candidate);
        dropInfo();
        // files/ can hold an item that has no info file, so a reserved info name doesn't prove
        // that the name is free there. The next index is tried then.
        if (err == EEXIST || err == ENOTEMPTY) continue;
        if (err == EXDEV) fail(EXDEV, inQuotes(name) + " is on another volume than its Trash, so it stays");
        fail(err, failText + sysText(err));
    }
    fail(EEXIST, failText + "too many items of that name are in the Trash");
}

// Carries two views of one result: restore() returns the outcome, while moveBack() needs the error
// number for its exception.
struct FreedesktopTrash::MoveBackResult {
    PutBack::Outcome outcome;
    int err = 0;
};

FreedesktopTrash::MoveBackResult
FreedesktopTrash::moveBackImpl(const std::string& trashed, const std::string& original,
                               const std::optional<FileIdentity>* expected) const {
    using PutBack::Outcome;
    Engine engine(places_, calls_);
    std::string parent, name;
    if (original.empty() || original[0] != '/' || !splitPath(original, parent, name))
        return {Outcome::failed("Havlorn only puts items back to a full path"), EINVAL};
    const auto entry = engine.entry(trashed);
    if (!entry) return {Outcome::notInTrash(), ENOENT};
    UniqueFd files = engine.openDir(entry->trashReal + "/files");
    if (!files) return {Outcome::notInTrash(), ENOENT};
    struct stat st {};
    if (::fstatat(files.get(), entry->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {Outcome::notInTrash(), ENOENT};
    // A null expected skips the comparison. When it isn't null, the optional behind it must hold a
    // value, which restore() checks before calling.
    if (expected && !(*expected)->matches(st)) return {Outcome::notInTrash(), ESTALE};
    // A dangling link at the original path is something too.
    if (::lstat(original.c_str(), &st) == 0) return {Outcome::pathTaken(), EEXIST};
    // A folder on the way that became a link would lead the item elsewhere,
    // even into another user's folder.
    if (const auto link = engine.linkOnTheWay(parent))
        return {Outcome::failed(*link + " is a link now"), ELOOP};
    int err = 0;
    UniqueFd parentFd = engine.makeParents(parent, err);
    if (!parentFd) return {Outcome::failed(sysText(err)), err};
    // The move comes before the info file is removed, so a failed move leaves the Trash entry
    // complete. Failure to remove the info file is ignored, since the item is already back.
    err = engine.moveNoReplace(files.get(), entry->name, parentFd.get(), name);
    if (err == EEXIST || err == ENOTEMPTY) return {Outcome::pathTaken(), EEXIST};
    if (err != 0) return {Outcome::failed(sysText(err)), err};
    if (UniqueFd info = engine.openDir(entry->trashReal + "/info"))
        ::unlinkat(info.get(), (entry->name + std::string(infoSuffix)).c_str(), 0);
    return {Outcome::restored(), 0};
}

PutBack::Outcome FreedesktopTrash::restore(const std::string& trashed, const std::string& original,
                                           const std::optional<FileIdentity>& identity) const {
    // Without a recorded identity nothing proves that the item in the Trash is the one meant, so
    // it isn't touched.
    if (!identity) return PutBack::Outcome::notInTrash();
    return moveBackImpl(trashed, original, &identity).outcome;
}

void FreedesktopTrash::moveBack(const std::string& trashed, const std::string& original) const {
    const auto result = moveBackImpl(trashed, original, nullptr);
    switch (result.outcome.kind) {
    case PutBack::Outcome::Kind::restored:
        return;
    case PutBack::Outcome::Kind::notInTrash:
        fail(result.err, "No longer in the Trash");
    case PutBack::Outcome::Kind::pathTaken:
        fail(result.err, "Something new is at the original path");
    case PutBack::Outcome::Kind::failed:
        fail(result.err, result.outcome.failure);
    }
}

// True also for a name that isn't in the Trash at present, but the Trash folder itself must exist
// to be resolved.
bool FreedesktopTrash::isTrashEntry(const std::string& path) const {
    return Engine(places_, calls_).entry(path).has_value();
}

// The system Trash and put back of the cleanup engine.

std::string SystemTrash::trash(const std::string& path) { return FreedesktopTrash().trash(path); }

std::string SystemTrash::trash(const std::string& path, const FileIdentity& expected) {
    return FreedesktopTrash().trash(path, expected);
}

PutBack::Outcome PutBack::restore(const std::string& trashed, const std::string& original,
                                  const std::optional<FileIdentity>& identity) {
    return FreedesktopTrash().restore(trashed, original, identity);
}

std::string BigFilesSystemTrash::trash(const std::string& path, const FileIdentity& expected) {
    return FreedesktopTrash().trash(path, expected);
}

// Works only as an undo: from has to be an item in a Trash, and anything else throws ENOENT.
void BigFilesSystemTrash::move(const std::string& from, const std::string& to) {
    FreedesktopTrash().moveBack(from, to);
}

bool BigFilesSystemTrash::exists(const std::string& path) {
    struct stat st {};
    // lstat makes a dangling link count as existing. Any error, not just a missing file, gives
    // false.
    return ::lstat(path.c_str(), &st) == 0;
}

std::string PutBack::Outcome::message() const {
    switch (kind) {
    case Kind::restored:
        return "Put back";
    case Kind::notInTrash:
        return "It's not in the Trash any more";
    case Kind::pathTaken:
        return "Something else is in its place now, so it stays in the Trash";
    case Kind::failed:
        break;
    }
    // Only a failed outcome gets here, and only that kind uses the failure text.
    return "Couldn't put it back: " + failure;
}

} // namespace havlorn
