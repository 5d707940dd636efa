// Asks logind about the helper's peers on a thread of its own, so the
// helper's loop never waits for logind: a question goes in with a ticket,
// and its answer comes back with that ticket, in the order asked, once the
// descriptor fd() is readable. The helper asks at most one question per uid
// at a time, so a flood of one user's connections cannot lengthen the queue
// that other users' questions wait in.
// Thread-safety: ask() and answers() from the loop's thread; the worker
// thread runs the question function only.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace havlorn {

class SessionAsker {
  public:
    // What logind says of a peer: empty when it may be served, else why not.
    using Question = std::function<std::string(int pid, unsigned uid)>;
    struct Answer {
        std::uint64_t ticket = 0;
        std::string refusal;
    };

    explicit SessionAsker(Question question);
    // Waits for the question being asked, if any; the rest are dropped.
    ~SessionAsker();
    SessionAsker(const SessionAsker&) = delete;
    SessionAsker& operator=(const SessionAsker&) = delete;

    // Readable while answers wait; -1 when it could not be made.
    int fd() const { return fd_; }
    void ask(std::uint64_t ticket, int pid, unsigned uid);
    // The answers that came since the last call.
    std::vector<Answer> answers();

  private:
    struct Pending {
        std::uint64_t ticket;
        int pid;
        unsigned uid;
    };
    void work();

    Question question_;
    int fd_ = -1;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Pending> questions_;
    std::vector<Answer> answers_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace havlorn
