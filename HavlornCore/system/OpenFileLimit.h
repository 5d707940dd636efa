// Raises the soft limit on open descriptors towards the hard one for a
// long-running program. The process table keeps the stat and io files of
// every process open between passes, within the program's DescriptorBudget;
// desktop sessions start programs at a soft limit of 1,024, which kept a few
// hundred and had every pass open and close the files of all the others.
// Children inherit the raised limit, as under a service manager that sets
// one. Call first thing in main(), before any table is made.
#pragma once

namespace havlorn {

// Enough for the kept files of tens of thousands of processes.
inline constexpr unsigned long kOpenFileLimit = 65536;

// Whether the soft limit is now at least kOpenFileLimit or the hard limit.
bool raiseOpenFileLimit();

} // namespace havlorn
