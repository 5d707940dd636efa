/*
 * Puts a slow question to a worker thread, so the asking thread does not wait for the result.
 * ask() queues a ticket, work() answers in order, and the eventfd stays readable until answers()
 * collects; mutex_ guards both queues and stopping_.
 */
#include "HavlornHelper/linux/SessionAsker.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <utility>

namespace havlorn {

SessionAsker::SessionAsker(Question question) : question_(std::move(question)) {
    fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { work(); });
}

SessionAsker::~SessionAsker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
}

void SessionAsker::ask(std::uint64_t ticket, int pid, unsigned uid) {
    {
        std::lock_guard lock(mutex_);
        questions_.push_back({ticket, pid, uid});
    }
    wake_.notify_one();
}

std::vector<SessionAsker::Answer> SessionAsker::answers() {
    std::uint64_t count = 0;
    // Reset before the answers are taken: one arriving in between causes at worst an empty wakeup,
    // not an answer without one.
    [[maybe_unused]] auto n = ::read(fd_, &count, sizeof count);
    std::lock_guard lock(mutex_);
    return std::exchange(answers_, {});
}

void SessionAsker::work() {
    for (;;) {
        Pending next{};
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !questions_.empty(); });
            // Questions still queued at shutdown are dropped.
            if (stopping_) return;
            next = questions_.front();
            questions_.pop_front();
        }
        // Asked without the lock, so ask() and answers() are not held up.
        std::string refusal = question_(next.pid, next.uid);
        {
            std::lock_guard lock(mutex_);
            answers_.push_back({next.ticket, std::move(refusal)});
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
    }
}

} // namespace havlorn
