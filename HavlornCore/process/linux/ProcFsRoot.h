// Whether an open folder is a real procfs (not a fixture tree on another file
// system): only the kernel's /proc keeps the promises its readers rely on.
#pragma once

#include <linux/magic.h>
#include <sys/vfs.h>

namespace havlorn::procfs {

inline bool isProcfs(int folderFd) {
    struct statfs fs {};
    return folderFd >= 0 && ::fstatfs(folderFd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

} // namespace havlorn::procfs
