/*
 * Lifts the soft limit to the target or the hard limit, whichever is lower, and never lowers it.
 */
#include "HavlornCore/system/OpenFileLimit.h"

#include "HavlornCore/system/DescriptorBudget.h"

#include <sys/resource.h>

#include <algorithm>

namespace havlorn {

bool raiseOpenFileLimit() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return false;
    auto wanted = static_cast<rlim_t>(kOpenFileLimit);
    if (files.rlim_max != RLIM_INFINITY) wanted = std::min(wanted, files.rlim_max);
    if (files.rlim_cur == RLIM_INFINITY || files.rlim_cur >= wanted) return true;
    files.rlim_cur = wanted;
    const bool raised = ::setrlimit(RLIMIT_NOFILE, &files) == 0;
    // Reads the limit afresh, so the budget fits whether or not the raise succeeded.
    DescriptorBudget::program().refresh();
    return raised;
}

} // namespace havlorn
