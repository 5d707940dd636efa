// Caps glibc's malloc arenas for a long-running program with thread pools.
// Each thread that meets a locked arena gets one of its own (up to eight per
// core), and freed memory stays in the arena that held it: under process
// churn the pools' threads turn over many small allocations in many arenas,
// so resident memory climbs and does not come back. Two arenas (the main
// thread's and one the pools share) keep it near the live heap; the pools
// run a few milliseconds a tick, so they rarely wait on each other.
// Call first thing in main(), before any thread starts.
#pragma once

#include <cstddef>

namespace havlorn {

inline constexpr int kMallocArenas = 2;

// Whether glibc took the cap.
bool boundMallocArenas();

// Gives the pages of freed memory back to the system. glibc returns only the
// free top of an arena on its own; after a burst of short-lived processes the
// freed chunks between live ones stay resident, tens of MiB, until this runs.
void releaseFreedMemory();

// For a program that runs once and exits: grows the heap by `bytes` now,
// never gives it back, serves blocks up to half of it from the heap too, and
// asks for transparent huge pages on it. A look at thousands of processes
// touches thousands of heap pages, and each first touch is a fault that
// costs microseconds (over ten on a virtual machine); on huge pages that is
// a few faults. Memory never touched costs nothing. Not for a long-running
// program, whose freed memory must go back. Call before any thread starts.
// Does nothing where the allocator is not glibc's (a sanitizer's).
void heapOnHugePages(std::size_t bytes);

} // namespace havlorn
