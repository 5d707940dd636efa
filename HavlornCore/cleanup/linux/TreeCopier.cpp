/*
 * Copies a tree by walking down open folder descriptors instead of rebuilding full paths. copyTree
 * splits both paths, opens the two parents and refuses an existing destination; copyEntry then
 * recreates one entry and calls itself for a folder's children, while copyBytes moves the content
 * of regular files. Each entry is opened or created by name relative to its parent's descriptor,
 * so renaming a parent midway does not redirect the copy. The longer path passed along serves only
 * error messages.
 */
#include "HavlornCore/cleanup/linux/TreeCopier.h"

#include "HavlornLogic/foundation/UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace havlorn {

namespace {

[[noreturn]] void fail(int err, const std::string& what, const std::string& path) {
    throw std::system_error(err, std::generic_category(), "Couldn't " + what + " " + path);
}

// Both ways of copying advance the descriptors' own offsets, so after a switch to read and write
// the loop continues at the byte where the kernel copy stopped.
void copyBytes(int in, int out, const std::string& path, const CopySyscalls& calls) {
    bool kernelCopy = true;
    for (;;) {
        if (kernelCopy) {
            const ssize_t n = calls.copyFileRange(in, out, 1 << 30);
            if (n > 0) continue;
            if (n == 0) return;
            if (errno == EINTR) continue;
            // Across file systems, or on ones without it: plain reads and writes.
            if (errno != EXDEV && errno != EINVAL && errno != EOPNOTSUPP && errno != ENOSYS)
                fail(errno, "copy", path);
            // Stays off for the rest of this file, so the unsupported call is not repeated for
            // each block.
            kernelCopy = false;
        }
        char buffer[1 << 16];
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) return;
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno, "read", path);
        }
        // A write may take fewer bytes than asked: of 65536 read, 40000 may go first and 25536 on
        // the next pass. A result of 0 counts as EIO, as retrying could loop forever.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) fail(w < 0 ? errno : EIO, "write", path);
            done += w;
        }
    }
}

void copyEntry(int fromDir, const std::string& name, int toDir, const std::string& toName,
               const std::string& shown, const CopySyscalls& calls) {
    struct stat st {};
    if (::fstatat(fromDir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) fail(errno, "read", shown);
    if (S_ISDIR(st.st_mode)) {
        // Owner access is added because children must be created inside: a 0555 folder is
        // requested as 0755. The process umask still applies.
        if (::mkdirat(toDir, toName.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0)
            fail(errno, "create", shown);
        UniqueFd in(::openat(fromDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        UniqueFd out(::openat(toDir, toName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!in || !out) fail(errno, "open", shown);
        // Names are collected and the listing closed before descending, so each level of nesting
        // holds two descriptors open, not three.
        std::vector<std::string> names;
        DIR* dir = ::fdopendir(::dup(in.get()));
        if (!dir) fail(errno, "list", shown);
        while (const dirent* e = ::readdir(dir)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(dir);
        for (const auto& n : names)
            copyEntry(in.get(), n, out.get(), n, shown + "/" + n, calls);
    } else if (S_ISREG(st.st_mode)) {
        // The entry may have changed since fstatat: O_NOFOLLOW refuses a link put in its place,
        // and O_NONBLOCK keeps a FIFO from blocking the open. The fstat below then checks what was
        // really opened.
        UniqueFd in(::openat(fromDir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!in) fail(errno, "open", shown);
        struct stat opened {};
        if (::fstat(in.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) fail(EAGAIN, "copy", shown);
        UniqueFd out(::openat(toDir, toName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              st.st_mode & 0777));
        if (!out) fail(errno, "create", shown);
        copyBytes(in.get(), out.get(), shown, calls);
    } else if (S_ISLNK(st.st_mode)) {
        // A link reporting size 0 gets room for 4096 bytes, plus one. readlinkat adds no
        // terminator, so the string is cut to the count it returns.
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = ::readlinkat(fromDir, name.c_str(), target.data(), target.size());
        if (n < 0) fail(errno, "read", shown);
        target.resize(static_cast<std::size_t>(n));
        if (::symlinkat(target.c_str(), toDir, toName.c_str()) != 0) fail(errno, "create", shown);
    }
    // FIFOs, sockets and devices are left out.
}

// Gives parent and name: "a/b" becomes "a" and "b", "/x" becomes "/" and "x", and a bare "x" lies
// in ".".
std::pair<std::string, std::string> split(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

} // namespace

CopySyscalls CopySyscalls::system() {
    return {[](int in, int out, size_t length) {
        return ::copy_file_range(in, nullptr, out, nullptr, length, 0);
    }};
}

void copyTree(const std::string& from, const std::string& to, const CopySyscalls& calls) {
    const auto [fromParent, fromName] = split(from);
    const auto [toParent, toName] = split(to);
    UniqueFd fromDir(::open(fromParent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    UniqueFd toDir(::open(toParent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fromDir || !toDir) fail(errno, "open", !fromDir ? fromParent : toParent);
    struct stat st {};
    // Not following links means that even a dangling link at the destination counts as existing.
    if (::fstatat(toDir.get(), toName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) fail(EEXIST, "copy to", to);
    copyEntry(fromDir.get(), fromName, toDir.get(), toName, from, calls);
}

} // namespace havlorn
