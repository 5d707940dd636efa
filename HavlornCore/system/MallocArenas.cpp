#include "HavlornCore/system/MallocArenas.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace havlorn {

namespace {
// Held for the life of the program (see heapOnHugePages).
void* volatile belowFirstBoundary = nullptr;
} // namespace

bool boundMallocArenas() { return ::mallopt(M_ARENA_MAX, kMallocArenas) == 1; }

void releaseFreedMemory() { ::malloc_trim(0); }

void heapOnHugePages(std::size_t bytes) {
    const int pad = static_cast<int>(std::min<std::size_t>(bytes, INT_MAX));
    if (::mallopt(M_TOP_PAD, pad) != 1 || ::mallopt(M_TRIM_THRESHOLD, INT_MAX) != 1 ||
        ::mallopt(M_MMAP_THRESHOLD, pad / 2) != 1)
        return;
    // More than the heap's top holds: it grows now, by the pad.
    void* volatile probe = ::malloc(::mallinfo2().keepcost + 1);
    ::free(probe);
    const auto top = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    const std::size_t heap = ::mallinfo2().arena;
    if (top == static_cast<std::uintptr_t>(-1) || heap == 0 || heap > top) return;
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    const std::uintptr_t from = (top - heap + huge - 1) & ~(huge - 1);
    const std::uintptr_t to = top & ~(huge - 1);
    if (to <= from || ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) != 0) return;
    // The free top below the first boundary would get the next blocks on
    // small pages: one block, never touched or freed, takes it.
    const std::uintptr_t freeFrom = top - ::mallinfo2().keepcost;
    constexpr std::size_t header = 2 * sizeof(std::size_t);
    if (from > freeFrom + 2 * header) belowFirstBoundary = ::malloc(from - freeFrom - 2 * header);
}

} // namespace havlorn
