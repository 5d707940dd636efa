#include "HavlornCore/system/MallocArenas.h"

#include <malloc.h>

namespace havlorn {

bool boundMallocArenas() { return ::mallopt(M_ARENA_MAX, kMallocArenas) == 1; }

void releaseFreedMemory() { ::malloc_trim(0); }

} // namespace havlorn
