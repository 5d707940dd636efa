/*
 * Adds up the disk space, the files and the newest modification time of a folder tree, and answers
 * two smaller questions about paths. measure examines the root itself, then walks the tree with a
 * Part as the visitor; given a sharing pool, it can pass folders to other threads, each with a
 * Part of its own. A Part is written by one walk, so visit takes no lock, and the Parts may be
 * read only once the running count is back at zero. combine then merges them and takes out
 * hard-linked files that several Parts counted.
 */
#include "HavlornCore/disk/DiskWalker.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace havlorn::DiskWalker {
namespace {

std::uint64_t allocatedBytes(const struct stat& st) {
    // st_blocks counts 512-byte units whatever the file system's block size, so 8 blocks are 4096
    // bytes. A negative count would turn huge as unsigned, hence the zero.
    return st.st_blocks > 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512U : 0;
}

Timestamp modificationTime(const struct stat& st) {
    return Timestamp::fromMicrosSince1970(static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000 +
                                          st.st_mtim.tv_nsec / 1000);
}

FileIdentity identityOf(const struct stat& st) {
    return FileIdentity{static_cast<std::int64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Hard-linked files met so far in one measurement, in one flat open-addressed
// table: a pnpm store linked from node_modules puts every third file here, and
// a node-based map would cost an allocation each.
class LinkTally {
  public:
    struct Slot {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        // No allocation is that big, so it marks an empty slot.
        static constexpr std::uint64_t empty = ~std::uint64_t{0};
        std::uint64_t size = empty;
        std::uint32_t links = 0;
        std::uint32_t met = 0;
        // The first-level figure the file was counted in, if any.
        std::uint64_t* child = nullptr;
        bool used() const noexcept { return size != empty; }
        // A file with 3 links of which 2 were met has a name outside the tree, so deleting the
        // tree would not free its blocks.
        bool escapes() const noexcept { return used() && met < links; }
    };

    // Records `met` more links of the file; its new slot when it is new
    // here (valid until the next call), else nullptr.
    Slot* meet(std::uint64_t device, std::uint64_t inode, std::uint64_t size, std::uint64_t links,
               std::uint32_t met, std::uint64_t* child) {
        // Keeps the table at most half full, so find meets an empty slot and ends: 64 slots take
        // 32 files, and the next call doubles them. It must come before find, whose reference
        // would not survive the move.
        if ((count_ + 1) * 2 > slots_.size()) grow();
        Slot& slot = find(device, inode);
        if (slot.used()) {
            slot.met += met;
            return nullptr;
        }
        // Clamped, not cut off, since a wrapped link count could fall to met or below and hide
        // that the file escapes.
        const auto clamped = static_cast<std::uint32_t>(std::min<std::uint64_t>(links, UINT32_MAX));
        slot = Slot{device, inode, std::min(size, Slot::empty - 1), clamped, met, child};
        ++count_;
        return &slot;
    }

    const std::vector<Slot>& slots() const { return slots_; }
    std::size_t size() const { return count_; }

  private:
    static std::uint64_t mix(std::uint64_t x) {
        x += 0x9e3779b97f4a7c15ULL;
        x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
        x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
        return x ^ (x >> 31);
    }

    Slot& find(std::uint64_t device, std::uint64_t inode) {
        // The mask works as a modulo because the slot count is a power of two: grow starts at 64
        // and doubles.
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = mix(inode ^ mix(device)) & mask;
        // Goes on from the hashed place to the file's slot or the first empty one, wrapping from
        // 63 to 0 in a table of 64. Slots are not removed, so an empty one proves the file is new.
        while (slots_[i].used() && (slots_[i].device != device || slots_[i].inode != inode))
            i = (i + 1) & mask;
        return slots_[i];
    }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
        // Places depend on the mask, so the entries are put in anew; count_ stays as it is.
        for (const Slot& s : old)
            if (s.used()) find(s.device, s.inode) = s;
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

// What one walk of a measurement counted: the whole tree, or a folder of it
// another walker took over. Every entry it is given was delivered by its
// own walk.
class Part {
  public:
    // The walk of a taken-over folder may deliver no first-level entry, so the name is set here.
    // Map nodes stay put, which keeps child_ and the slots' pointers valid as children grows.
    Part(dev_t rootDevice, const CancelFlag* cancel, std::optional<std::string> firstComponent)
        : rootDevice_(rootDevice), cancel_(cancel) {
        if (firstComponent) child_ = &children.try_emplace(std::move(*firstComponent), 0).first->second;
    }
    // child_ and the slots point into this object's own map, and a copy would still point into the
    // old one.
    Part(const Part&) = delete;
    Part& operator=(const Part&) = delete;

    Decision visit(const Entry& entry, const struct stat* st, int depth, EntryKind kind) {
        ++counter_;
        if (cancel_ && counter_ % 256 == 0 && cancel_->isCancelled()) {
            cancelled = true;
            return Decision::stop;
        }
        if (kind == EntryKind::noAccess) {
            noAccess = true;
            return Decision::skip;
        }
        // Entries arrive depth first, so everything below a first-level entry
        // comes right after it: one map lookup per first-level entry.
        if (depth == 1) child_ = nullptr;
        if (!st) return Decision::skip;
        // Another file system begins at a folder (a mount point); a file whose
        // device differs lies on an overlay's layer and belongs here.
        if (kind == EntryKind::directory && st->st_dev != rootDevice_) return Decision::skip;
        if (depth >= 1 && entry.name == ".git") containsGit = true;
        const std::uint64_t size = allocatedBytes(*st);
        // A first-level folder of 4096 bytes holding an 8192-byte file gives its name 12288. The
        // root's own blocks, at depth 0, go to no child.
        const auto addToChild = [&] {
            if (depth == 1) child_ = &children.try_emplace(std::string(entry.name), 0).first->second;
            if (depth >= 1 && child_) *child_ += size;
        };

        if (kind == EntryKind::directory) {
            bytes += size;
            addToChild();
            return Decision::descend;
        }
        const Timestamp modified = modificationTime(*st);
        if (!newest || modified > *newest) newest = modified;
        LinkTally::Slot* linked = nullptr;
        if (S_ISREG(st->st_mode) && st->st_nlink >= 2) {
            // The child is null at first because at depth 1 it does not exist until addToChild has
            // run; it is filled in below, while the slot pointer still holds.
            linked =
                links.meet(static_cast<std::uint64_t>(st->st_dev), static_cast<std::uint64_t>(st->st_ino),
                           size, static_cast<std::uint64_t>(st->st_nlink), 1, nullptr);
            if (!linked) return Decision::descend; // met before: counted once
        }
        ++files;
        bytes += size;
        addToChild();
        if (linked && depth >= 1) linked->child = child_;
        return Decision::descend;
    }

    std::uint64_t bytes = 0;
    std::int64_t files = 0;
    std::optional<Timestamp> newest;
    bool noAccess = false;
    bool containsGit = false;
    bool cancelled = false;
    std::map<std::string, std::uint64_t> children;
    LinkTally links;

  private:
    dev_t rootDevice_;
    const CancelFlag* cancel_;
    std::uint64_t counter_ = 0;
    std::uint64_t* child_ = nullptr;
};

// For /a/b/src/lib with cut 5 the result is src. The view points into folder.path, so it must be
// copied to outlive it.
std::string_view firstComponentOf(const detail::Folder& folder) {
    const std::string_view below =
        std::string_view(folder.path).substr(std::min(folder.cut, folder.path.size()));
    return below.substr(0, below.find('/'));
}

// The parts' figures as one measurement: a file with links in several parts
// counts once, in the first part that met it.
Measurement combine(std::deque<Part>& parts) {
    Measurement m;
    LinkTally merged;
    LinkTally* all = &parts.front().links;
    if (parts.size() > 1) {
        all = &merged;
        for (Part& part : parts)
            for (const auto& slot : part.links.slots()) {
                if (!slot.used()) continue;
                // Adds up the links met in the parts. A 4096-byte file with 2 links, one in each
                // of two parts, ends with met 2 and does not escape, and the second part loses
                // 4096 bytes and one file. The size taken off is the one this part added, even if
                // the file changed in between.
                if (merged.meet(slot.device, slot.inode, slot.size, slot.links, slot.met, slot.child))
                    continue;
                // Met in an earlier part too: counted there.
                part.bytes -= slot.size;
                --part.files;
                if (slot.child) *slot.child -= slot.size;
            }
    }
    for (Part& part : parts) {
        m.bytes += part.bytes;
        m.files += part.files;
        if (part.newest && (!m.newest || *part.newest > *m.newest)) m.newest = part.newest;
        m.noAccess = m.noAccess || part.noAccess;
        m.containsGit = m.containsGit || part.containsGit;
        m.cancelled = m.cancelled || part.cancelled;
        // Folders taken over from one first-level entry leave its name in several parts, so the
        // sizes are added up.
        for (const auto& [name, size] : part.children)
            m.children[name] += size;
    }

    std::uint64_t shared = 0;
    std::size_t escaping = 0;
    for (const auto& slot : all->slots())
        if (slot.escapes()) ++escaping;
    std::vector<LinkTable::value_type> outside;
    outside.reserve(escaping);
    for (const auto& slot : all->slots()) {
        if (!slot.escapes()) continue;
        shared += slot.size;
        outside.emplace_back(FileIdentity{static_cast<std::int64_t>(slot.device), slot.inode}, slot.size);
    }
    m.multiLinks = LinkTable(std::move(outside));
    // With 20480 bytes counted and an 8192-byte file linked from outside, 12288 are unique. The
    // min keeps the unsigned difference from wrapping.
    m.uniqueBytes = m.bytes - std::min(m.bytes, shared);
    return m;
}

} // namespace

Measurement measure(const std::string& path, const CancelFlag* cancel, WalkSharing* sharing) {
    Measurement m;
    struct stat root {};
    if (::lstat(path.c_str(), &root) != 0) {
        if (errno == EACCES || errno == EPERM) m.noAccess = true;
        return m;
    }
    if (S_ISLNK(root.st_mode)) return m;
    if (!S_ISDIR(root.st_mode)) {
        m.bytes = allocatedBytes(root);
        m.files = 1;
        m.newest = modificationTime(root);
        // With other links the blocks stay in use when this name goes, so uniqueBytes stays 0 and
        // the file is listed in multiLinks.
        if (root.st_nlink <= 1)
            m.uniqueBytes = m.bytes;
        else
            m.multiLinks[identityOf(root)] = m.bytes;
        return m;
    }

    // Parts are added while others run: a deque keeps each where it is.
    std::deque<Part> parts;
    std::mutex partsMutex;
    std::atomic<int> running = 0;
    parts.emplace_back(root.st_dev, cancel, std::nullopt);
    detail::HandOver handOver;
    if (sharing)
        handOver = [&](const detail::Folder& folder) {
            if (!sharing->wantsWork()) return false;
            Part* part = nullptr;
            {
                // Several walks may hand over at the same moment, and adding to a deque is not
                // thread-safe; the part's address stays valid after the lock is released.
                const std::lock_guard lock(partsMutex);
                part = &parts.emplace_back(root.st_dev, cancel, std::string(firstComponentOf(folder)));
            }
            // Counted before the part is shared, or helpUntil could see 0 with the part still to
            // run. A part that hands on a folder counts it before its own decrement, so 0 means
            // all are done.
            ++running;
            // folder is copied since the reference is the caller's; the other captures lead to
            // locals of measure, which must outlive the part.
            sharing->share([&, part, folder] {
                detail::walkFolder(
                    folder,
                    [part](const Entry& entry, const struct stat* st, int depth, EntryKind kind) {
                        return part->visit(entry, st, depth, kind);
                    },
                    handOver);
                --running;
            });
            return true;
        };
    Part& whole = parts.front();
    detail::walkTree(
        path,
        [&whole](const Entry& entry, const struct stat* st, int depth, EntryKind kind) {
            return whole.visit(entry, st, depth, kind);
        },
        handOver);
    if (sharing) sharing->helpUntil([&] { return running.load() == 0; });

    m = combine(parts);
    // A tree without files, such as an empty folder, takes the root folder's own time.
    if (!m.newest) m.newest = modificationTime(root);
    return m;
}

ContentSize contentSize(const std::string& path) {
    ContentSize total;
    // Hard links are not tracked here, so a file with two names under path counts twice, and a
    // sparse file counts at its full length.
    walk(path, [&](const Entry&, const struct stat* st, int, EntryKind kind) {
        if (kind == EntryKind::file && st && S_ISREG(st->st_mode)) {
            total.bytes += st->st_size > 0 ? static_cast<std::uint64_t>(st->st_size) : 0;
            ++total.files;
        }
        return Decision::descend;
    });
    return total;
}

bool hasSymlinkedAncestor(const std::string& path) {
    const std::string standard = standardized(path);
    std::vector<std::string_view> parts;
    std::string_view rest(standard);
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (!part.empty()) parts.push_back(part);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    // Drops path's own name: for /a/b/c the folders checked are /a and /a/b, topmost first.
    if (!parts.empty()) parts.pop_back();
    std::string ancestor;
    for (const std::string_view part : parts) {
        ancestor += '/';
        ancestor += part;
        struct stat st {};
        if (::lstat(ancestor.c_str(), &st) != 0) return false;
        if (S_ISLNK(st.st_mode)) return true;
    }
    return false;
}

} // namespace havlorn::DiskWalker
