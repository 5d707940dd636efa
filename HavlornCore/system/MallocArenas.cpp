#include "HavlornCore/system/MallocArenas.h"

#include <malloc.h>

namespace havlorn {

bool boundMallocArenas() { return ::mallopt(M_ARENA_MAX, kMallocArenas) == 1; }

} // namespace havlorn
