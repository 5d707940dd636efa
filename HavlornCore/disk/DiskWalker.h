// DiskWalker: the one place that reads a folder tree to learn how much space
// it takes. `measure` sums allocated blocks (hard-linked files once, no folder
// of another file system, links never followed; files count whatever device
// they report, as an overlay's do); `walk` is the depth-first
// physical walk under it, which the scanner, the cleanup engine's archiver and
// the app inventory also drive with decisions of their own; `throttled` runs
// work with the calling thread's disk I/O lowered; `hasSymlinkedAncestor` is
// the path check of the cleanup safety rules.
// Thread-safety: every operation keeps its state local and may run on any
// thread; CancelFlag is the only shared object and is atomic.
#pragma once

#include "HavlornCore/disk/FileIdentity.h"
#include "HavlornLogic/foundation/Time.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace havlorn {

// Stops a scan's measurements. One-way: a cancelled flag stays cancelled.
class CancelFlag {
  public:
    void cancel() noexcept { state_.store(true, std::memory_order_relaxed); }
    bool isCancelled() const noexcept { return state_.load(std::memory_order_relaxed); }

  private:
    std::atomic<bool> state_{false};
};

// Hard-linked files by identity, in one vector sorted by (device, inode): a
// pnpm store puts ~100k entries here per item, and a node-based map costs
// about three times the memory. Lookups are binary searches; inserts one by
// one are linear, which only small tables do.
class LinkTable {
  public:
    using value_type = std::pair<FileIdentity, std::uint64_t>;
    using const_iterator = std::vector<value_type>::const_iterator;

    LinkTable() = default;
    // Entries in any order, each identity once.
    explicit LinkTable(std::vector<value_type> entries) : entries_(std::move(entries)) {
        std::sort(entries_.begin(), entries_.end(),
                  [](const value_type& a, const value_type& b) { return before(a.first, b.first); });
    }

    const_iterator begin() const noexcept { return entries_.begin(); }
    const_iterator end() const noexcept { return entries_.end(); }
    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }

    const_iterator find(const FileIdentity& id) const {
        const auto it = std::lower_bound(entries_.begin(), entries_.end(), id, keyBefore);
        return it != end() && it->first == id ? it : end();
    }
    const std::uint64_t& at(const FileIdentity& id) const {
        const auto it = find(id);
        if (it == end()) throw std::out_of_range("LinkTable::at");
        return it->second;
    }
    std::uint64_t& operator[](const FileIdentity& id) {
        auto it = std::lower_bound(entries_.begin(), entries_.end(), id, keyBefore);
        if (it == entries_.end() || it->first != id) it = entries_.insert(it, {id, 0});
        return it->second;
    }
    // Gives the memory back once the figures are taken.
    void release() noexcept { entries_ = {}; }

    static bool before(const FileIdentity& a, const FileIdentity& b) noexcept {
        return a.device != b.device ? a.device < b.device : a.inode < b.inode;
    }

    bool operator==(const LinkTable&) const = default;

  private:
    static bool keyBefore(const value_type& e, const FileIdentity& key) noexcept {
        return before(e.first, key);
    }

    std::vector<value_type> entries_;
};

struct Measurement {
    std::uint64_t bytes = 0;       // allocated size, hard-linked files once
    std::uint64_t uniqueBytes = 0; // bytes less what links outside the tree share
    std::int64_t files = 0;        // entries that are not folders
    std::optional<Timestamp> newest;
    bool noAccess = false;
    bool containsGit = false;
    bool cancelled = false;
    // Allocated bytes per first-level entry of the root, by name.
    std::map<std::string, std::uint64_t> children;
    // Hard-linked regular files whose links were not all met inside the tree.
    LinkTable multiLinks;

    bool operator==(const Measurement&) const = default;
};

namespace DiskWalker {

// One delivered entry. The views point into the walk's own buffers and are
// valid only during the body's call: copy what you keep.
struct Entry {
    std::string_view path; // root, "/", path below the root
    std::string_view name; // last component of path
    // Name of the first-level entry holding this one (its own name at depth 1);
    // none for the root.
    std::optional<std::string_view> firstComponent;
};

enum class EntryKind { directory, file, noAccess };
enum class Decision { descend, skip, stop };

// status is the entry's lstat record, or nullptr when the walk has none.
using Body =
    std::function<Decision(const Entry& entry, const struct stat* status, int depth, EntryKind kind)>;

// Depth-first, pre-order, physical, one file system: folders on another
// device are delivered but not entered; each folder's entries in the order
// the file system lists them. A folder that cannot be listed comes twice: as
// `directory`, then as `noAccess`; an entry whose path is too long to reach
// (a tree nested past PATH_MAX) comes as `noAccess`. Nothing is delivered
// when the root cannot be examined (unless for lack of permission, then as
// `noAccess`). The walk holds a bounded number of folders open, however deep.
void walk(const std::string& root, const Body& body);

// Lets one measurement hand parts of its tree to other walker threads, so a
// big folder is not walked by one thread while the others wait. The scan's
// walker pool provides it.
class WalkSharing {
  public:
    virtual ~WalkSharing() = default;
    // Whether a walker would take a part now.
    virtual bool wantsWork() const = 0;
    // Runs `part` soon, on some walker thread.
    virtual void share(std::function<void()> part) = 0;
    // Runs shared parts on this thread, or waits, until `done` holds.
    virtual void helpUntil(const std::function<bool()>& done) = 0;
};

// Never throws: failures become fields of the result. The flag is read on
// every 256th delivered entry (of each part, when shared). With `sharing`,
// folders may be measured on other threads; the figures are the same, but
// for which first-level entry a file with links in two parts counts under.
Measurement measure(const std::string& path, const CancelFlag* cancel = nullptr,
                    WalkSharing* sharing = nullptr);

namespace detail {
// A folder of a tree that a walk delivered: its path as the walk built it,
// where paths below the tree's root begin (for firstComponent), its depth
// and the device of the tree's root.
struct Folder {
    std::string path;
    std::size_t cut = 0;
    int depth = 0;
    dev_t device = 0;
};
// Asked before the walk enters a folder; true hands the folder over, and
// the walk leaves it to whoever took it.
using HandOver = std::function<bool(const Folder& folder)>;
// walk(), asking `handOver` before it enters each folder.
void walkTree(const std::string& root, const Body& body, const HandOver& handOver);
// The walk below a delivered folder (the folder itself is not delivered
// again), as walkTree goes on below its root.
void walkFolder(const Folder& folder, const Body& body, const HandOver& handOver);
} // namespace detail

// The logical size (file lengths) and count of the regular files under path:
// what an archive copy of it holds.
struct ContentSize {
    std::uint64_t bytes = 0;
    std::int64_t files = 0;
    bool operator==(const ContentSize&) const = default;
};
ContentSize contentSize(const std::string& path);

// Linux has no firmlinked system folders, so a path is already standard.
inline std::string standardized(std::string path) { return path; }

// True when a folder above path (not path itself) is a symbolic link; false
// as soon as one of them cannot be examined.
bool hasSymlinkedAncestor(const std::string& path);

// Lowers the calling thread's disk I/O to best-effort level 7 for its
// lifetime and restores the earlier priority after. Best effort: a failure
// to lower changes nothing. Not the idle class, which can starve a walk past
// its cancel under steady foreground I/O.
class IoThrottle {
  public:
    IoThrottle() noexcept;
    ~IoThrottle();
    IoThrottle(const IoThrottle&) = delete;
    IoThrottle& operator=(const IoThrottle&) = delete;

  private:
    int previous_ = -1; // the priority to restore; -1 when unknown or unchanged
};

template <class F> auto throttled(F&& body) -> decltype(std::forward<F>(body)()) {
    IoThrottle throttle;
    return std::forward<F>(body)();
}

} // namespace DiskWalker
} // namespace havlorn
