// Killing what a reaped group leader left in its process group.
// Once the leader is reaped its number is free: while any member of its group
// lives the number stays taken, but an empty group's number can go to a new
// process, which may lead a group of its own under it (another test's helper,
// often on a machine that rewinds its pid counter). So the group is signalled
// only while no process holds the leader's number.
#pragma once

#include <cerrno>
#include <csignal>
#include <sys/types.h>

namespace havlorn::test {

// For a leader this process has already reaped.
inline void signalReapedLeadersGroup(pid_t leader, int signal) {
    if (leader <= 1) return;
    if (::kill(leader, 0) == 0 || errno != ESRCH) return; // the number is someone's again
    ::kill(-leader, signal);
}

} // namespace havlorn::test
