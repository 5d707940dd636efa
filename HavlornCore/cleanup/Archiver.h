// Copies an agent's chat folder into the archive folder the user picked,
// before the folder goes to the Trash, and checks that the copy holds as many
// bytes and regular files as the source. The cleanup runner calls it; the
// copy function is a parameter (the system one is linux/TreeCopier).
// The archive folder must lie outside every item and no item inside it,
// compared as text and as real paths: a folder reached through a link inside
// a chat folder would otherwise copy the chats into themselves.
// The copy is made under a temporary name beside its destination and takes
// the destination's name only at the end, never replacing anything: a copy
// that fails, or whose source then does not go to the Trash, is removed, so
// no stray copy makes the next run refuse with "already exists".
// Thread-safe: immutable; the copy function must be callable from any thread.
#pragma once

#include "HavlornCore/disk/DiskWalker.h"

#include <functional>
#include <stdexcept>
#include <string>

namespace havlorn {

class Archiver {
  public:
    using Copy = std::function<void(const std::string& from, const std::string& to)>;

    class ArchiveError : public std::runtime_error {
      public:
        enum class Kind { exists, mismatch };
        ArchiveError(Kind kind, std::string path)
            : std::runtime_error((kind == Kind::exists ? "already exists: " : "copy differs: ") + path),
              kind(kind), path(std::move(path)) {}
        bool operator==(const ArchiveError& o) const { return kind == o.kind && path == o.path; }
        Kind kind;
        std::string path;
    };

    // A checked copy waiting under its temporary name.
    struct Staged {
        std::string copy;        // folder/.<name>.partial-<random>
        std::string destination; // folder/<name>
    };

    explicit Archiver(Copy copy) : copy_(std::move(copy)) {}
    // The system copier.
    static Archiver system();

    // Copies source to folder/<last component of source>; returns that path.
    // Throws ArchiveError, the folder creation's or the copy's error, or
    // std::invalid_argument when the two overlap. The source is never touched.
    std::string archive(const std::string& source, const std::string& folder) const;

    // The copy of `archive` under its temporary name, checked; throws as
    // `archive` does, and then nothing of the copy is left.
    Staged stage(const std::string& source, const std::string& folder) const;
    // Gives the copy its destination's name; returns it. Throws ArchiveError
    // exists when the name was taken meanwhile (the copy stays staged) or
    // std::system_error.
    static std::string commit(const Staged& staged);
    // Removes the staged copy. Never throws.
    static void discard(const Staged& staged) noexcept;

    // Regular files under path (links not followed, one file system).
    static DiskWalker::ContentSize contentSize(const std::string& path) {
        return DiskWalker::contentSize(path);
    }

    // True when folder equals, lies inside or holds item, as text or as real
    // paths (a folder not made yet is judged by its deepest existing one).
    static bool overlaps(const std::string& folder, const std::string& item);

  private:
    Copy copy_;
};

} // namespace havlorn
