// Caps glibc's malloc arenas for a long-running program with thread pools.
// Each thread that meets a locked arena gets one of its own (up to eight per
// core), and freed memory stays in the arena that held it: under process
// churn the pools' threads turn over many small allocations in many arenas,
// so resident memory climbs and does not come back. Two arenas (the main
// thread's and one the pools share) keep it near the live heap; the pools
// run a few milliseconds a tick, so they rarely wait on each other.
// Call first thing in main(), before any thread starts.
#pragma once

namespace havlorn {

inline constexpr int kMallocArenas = 2;

// Whether glibc took the cap.
bool boundMallocArenas();

// Gives the pages of freed memory back to the system. glibc returns only the
// free top of an arena on its own; after a burst of short-lived processes the
// freed chunks between live ones stay resident, tens of MiB, until this runs.
void releaseFreedMemory();

} // namespace havlorn
