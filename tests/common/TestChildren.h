// Children that die with the test that forked them. A test killed for its
// time limit runs no destructor, so its own teardown cannot end what it
// forked: the kernel does, through PR_SET_PDEATHSIG, when the thread that
// forked the child ends. A change of user or group clears the request, so a
// child that drops to another user asks again afterwards (dropToNobody).
// What a child forks in turn is not covered: it ends with the child's group,
// which the tests kill in their teardown.
// Also a crowd of idle children for the tests of a busy machine.
// Header only, so the tests of every library can include it.
// Not thread-safe: the test's thread that forks.
#pragma once

#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

namespace havlorn::test {

// In a child right after fork(), with the pid of the test that forked it:
// SIGKILL when that test ends (at once if it has ended already).
inline void dieWithParent(pid_t parent) noexcept {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
}

// fork(); the child dies with the calling thread of the test.
inline pid_t forkDyingWithTest() {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) dieWithParent(parent);
    return pid;
}

// In a child: becomes uid and gid 65534 with no other groups, still dying
// with `parent`; false when the user could not be changed.
inline bool dropToNobody(pid_t parent) noexcept {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) return false;
    dieWithParent(parent);
    return true;
}

// `count` children that do nothing until they are killed: SIGKILL and reaped
// when the object goes, and with the test if it is killed first. They share
// the test's memory (CLONE_VM, no copy of its page tables, which for a
// sanitizer build would take a megabyte a child and seconds a thousand) and
// each sleeps on a small stack of its own; they close the descriptors they
// got, so no pipe or socket of the test stays open in them.
class IdleChildren {
  public:
    explicit IdleChildren(int count) {
        const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
        stacks_ = n * kStack;
        void* stacks = ::mmap(nullptr, stacks_, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if (stacks == MAP_FAILED) return;
        base_ = static_cast<char*>(stacks);
        pids_.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const pid_t pid = ::clone(&idle, base_ + (i + 1) * kStack, CLONE_VM | SIGCHLD, &parent_);
            if (pid < 0) break;
            pids_.push_back(pid);
        }
    }
    IdleChildren(const IdleChildren&) = delete;
    IdleChildren& operator=(const IdleChildren&) = delete;
    ~IdleChildren() {
        for (const pid_t pid : pids_)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : pids_)
            ::waitpid(pid, nullptr, 0);
        if (base_) ::munmap(base_, stacks_);
    }

    const std::vector<pid_t>& pids() const { return pids_; }

  private:
    static constexpr std::size_t kStack = 16 * 1024;

    // The child shares the test's memory and thread state: system calls
    // only, which touch nothing of the test's but on failure its errno.
    __attribute__((no_sanitize("address", "undefined"))) static int idle(void* parent) {
        ::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        if (::syscall(SYS_getppid) != *static_cast<const pid_t*>(parent)) ::syscall(SYS_exit, 0);
        ::syscall(SYS_close_range, 3U, ~0U, 0U);
        for (;;)
            ::syscall(SYS_ppoll, nullptr, 0, nullptr, nullptr, 0);
    }

    pid_t parent_ = ::getpid();
    char* base_ = nullptr;
    std::size_t stacks_ = 0;
    std::vector<pid_t> pids_;
};

} // namespace havlorn::test
