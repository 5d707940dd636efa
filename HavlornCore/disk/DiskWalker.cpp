#include "HavlornCore/disk/DiskWalker.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace havlorn::DiskWalker {
namespace {

std::uint64_t allocatedBytes(const struct stat& st) {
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
        // No allocation is that big, so it marks an empty slot and keeps the
        // slot at 32 bytes.
        static constexpr std::uint64_t empty = ~std::uint64_t{0};
        std::uint64_t size = empty;
        std::uint64_t unmet = 0; // links not met yet
        bool used() const noexcept { return size != empty; }
        bool escapes() const noexcept { return used() && unmet != 0; }
    };

    // Records the first meeting and answers true; a later one counts one
    // more link met and answers false.
    bool meetFirst(std::uint64_t device, std::uint64_t inode, std::uint64_t size, std::uint64_t links) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        Slot& slot = find(device, inode);
        if (slot.used()) {
            if (slot.unmet != 0) --slot.unmet;
            return false;
        }
        slot = Slot{device, inode, std::min(size, Slot::empty - 1), links - 1};
        ++count_;
        return true;
    }

    const std::vector<Slot>& slots() const { return slots_; }

  private:
    static std::uint64_t mix(std::uint64_t x) {
        x += 0x9e3779b97f4a7c15ULL;
        x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
        x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
        return x ^ (x >> 31);
    }

    Slot& find(std::uint64_t device, std::uint64_t inode) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = mix(inode ^ mix(device)) & mask;
        while (slots_[i].used() && (slots_[i].device != device || slots_[i].inode != inode))
            i = (i + 1) & mask;
        return slots_[i];
    }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
        for (const Slot& s : old)
            if (s.used()) find(s.device, s.inode) = s;
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

} // namespace

Measurement measure(const std::string& path, const CancelFlag* cancel) {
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
        if (root.st_nlink <= 1)
            m.uniqueBytes = m.bytes;
        else
            m.multiLinks[identityOf(root)] = m.bytes;
        return m;
    }

    const dev_t rootDevice = root.st_dev;
    std::uint64_t counter = 0;
    LinkTally tally;
    // Entries arrive depth first, so everything below a first-level entry
    // comes right after it: one map lookup per first-level entry.
    std::uint64_t* child = nullptr;

    walk(path, [&](const Entry& entry, const struct stat* st, int depth, EntryKind kind) {
        ++counter;
        if (cancel && counter % 256 == 0 && cancel->isCancelled()) {
            m.cancelled = true;
            return Decision::stop;
        }
        if (kind == EntryKind::noAccess) {
            m.noAccess = true;
            return Decision::skip;
        }
        if (depth == 1) child = nullptr;
        if (!st) return Decision::skip;
        // Another file system begins at a folder (a mount point); a file whose
        // device differs lies on an overlay's layer and belongs here.
        if (kind == EntryKind::directory && st->st_dev != rootDevice) return Decision::skip;
        if (depth >= 1 && entry.name == ".git") m.containsGit = true;
        const std::uint64_t size = allocatedBytes(*st);
        auto addToChild = [&] {
            if (depth == 1) child = &m.children.try_emplace(std::string(entry.name), 0).first->second;
            if (depth >= 1 && child) *child += size;
        };

        if (kind == EntryKind::directory) {
            m.bytes += size;
            addToChild();
            return Decision::descend;
        }
        const Timestamp modified = modificationTime(*st);
        if (!m.newest || modified > *m.newest) m.newest = modified;
        if (S_ISREG(st->st_mode) && st->st_nlink >= 2 &&
            !tally.meetFirst(static_cast<std::uint64_t>(st->st_dev), static_cast<std::uint64_t>(st->st_ino),
                             size, static_cast<std::uint64_t>(st->st_nlink)))
            return Decision::descend;
        ++m.files;
        m.bytes += size;
        addToChild();
        return Decision::descend;
    });

    std::uint64_t shared = 0;
    std::size_t escaping = 0;
    for (const auto& slot : tally.slots())
        if (slot.escapes()) ++escaping;
    std::vector<LinkTable::value_type> outside;
    outside.reserve(escaping);
    for (const auto& slot : tally.slots()) {
        if (!slot.escapes()) continue;
        shared += slot.size;
        outside.emplace_back(FileIdentity{static_cast<std::int64_t>(slot.device), slot.inode}, slot.size);
    }
    tally = LinkTally{};
    m.multiLinks = LinkTable(std::move(outside));
    m.uniqueBytes = m.bytes - std::min(m.bytes, shared);
    if (!m.newest) m.newest = modificationTime(root);
    return m;
}

ContentSize contentSize(const std::string& path) {
    ContentSize total;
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
