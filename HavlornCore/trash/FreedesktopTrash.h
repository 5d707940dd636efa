// The freedesktop.org Trash: the home Trash `$XDG_DATA_HOME/Trash` for items
// on its mount, `$topdir/.Trash/$uid` (a sticky, real `.Trash`) or
// `$topdir/.Trash-$uid` for items on other mounts, each with files/ and
// info/<name>.trashinfo records that trash-cli and desktop file managers read.
// SystemTrash, PutBack and the big-file mover are built on it.
//
// Safety rules: only absolute paths; the parent is resolved once (realpath)
// and opened without following links, so a link swapped in later fails; the
// Trash is chosen by mount ID (bind mounts share st_dev yet rename across
// them fails), never copied across volumes; a name is reserved with an
// O_EXCL info file and the move never overwrites (RENAME_NOREPLACE, or link
// and unlink / a checked rename where the file system lacks it); an item
// with a mount inside is refused. Put back refuses a way back through a
// folder that is a link now (one made by anyone but root). Errors are
// TrashError (Trashing.h).
//
// The system calls that differ between kernels and file systems are a
// parameter so their failure paths can be tested.
// Thread-safe: holds constant configuration only.
#pragma once

#include "HavlornCore/cleanup/Trashing.h"
#include "HavlornCore/disk/DiskWalker.h"
#include "HavlornCore/disk/FileIdentity.h"
#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/foundation/Time.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct TrashSyscalls {
    // renameat2(2): 0, or -1 with errno.
    std::function<int(int oldDir, const char* oldName, int newDir, const char* newName, unsigned flags)>
        renameat2;
    // openat2(2) of an absolute path with O_PATH|O_DIRECTORY|O_CLOEXEC and
    // RESOLVE_NO_SYMLINKS: a descriptor, or -1 with errno.
    std::function<int(const char* path)> openDirNoSymlinks;
    // The deletion date's clock.
    std::function<Timestamp()> clock = &Timestamp::now;

    static TrashSyscalls system();
};

// One line of /proc/self/mountinfo: what the Trash and the volume list need.
struct MountPoint {
    std::uint64_t id = 0;
    std::string path;   // unescaped
    std::string device; // "major:minor"
    std::string type;   // file system type, e.g. "ext4", "nfs4", "fuse.sshfs"
    std::string source; // unescaped, e.g. "/dev/sda1"
};
std::vector<MountPoint> readMountInfo(const std::string& file = "/proc/self/mountinfo");

class FreedesktopTrash {
  public:
    struct Places {
        std::string homeTrash = homeTrashDirectory();
        std::string mountInfo = "/proc/self/mountinfo";
        uid_t uid = defaultUid();
    };

    // $XDG_DATA_HOME/Trash on the foundation's resolver (a relative
    // XDG_DATA_HOME is ignored there).
    static std::string homeTrashDirectory(const folders::EnvLookup& env = folders::processEnvironment());
    // The home Trash's allocated size, read with lowered disk I/O: 0 when
    // there is no Trash folder, none when it could not be read at all.
    static std::optional<std::uint64_t>
    trashBytes(const CancelFlag* cancel = nullptr,
               const folders::EnvLookup& env = folders::processEnvironment());

    FreedesktopTrash() : FreedesktopTrash(Places{}, TrashSyscalls::system()) {}
    FreedesktopTrash(Places places, TrashSyscalls calls);

    // Returns the item's path in the Trash (…/files/<name>). With `expected`,
    // the item is compared right before the move and ESTALE thrown when it
    // changed. Throws TrashError.
    std::string trash(const std::string& path,
                      const std::optional<FileIdentity>& expected = std::nullopt) const;

    // Put back (see PutBack::restore).
    PutBack::Outcome restore(const std::string& trashed, const std::string& original,
                             const std::optional<FileIdentity>& identity) const;
    // The same move without an identity to compare (the big-file undo keeps
    // its own); throws TrashError: ENOENT when it is not in a Trash any more,
    // EEXIST when the original path is taken.
    void moveBack(const std::string& trashed, const std::string& original) const;

    // True for <a Trash>/files/<name>: the home Trash, or a .Trash-$uid or
    // .Trash/$uid at the top of a mount.
    bool isTrashEntry(const std::string& path) const;

    const Places& places() const { return places_; }

  private:
    static uid_t defaultUid();
    struct MoveBackResult;
    MoveBackResult moveBackImpl(const std::string& trashed, const std::string& original,
                                const std::optional<FileIdentity>* expected) const;

    Places places_;
    TrashSyscalls calls_;
};

} // namespace havlorn
