/*
 * Runs the helper's event loop and decides, for each client request, lost connection and tick,
 * whether sleep goes off or comes back on. A new socket goes from accept() into its uid's queue,
 * through serveTurn() and the session asker to takeAnswers(), and only then becomes a tracked
 * connection. From there readFrom() decodes requests, handle() answers them through policy_, and
 * flush() sends the replies. Connections are named by id, not by pointer, because several of these
 * steps can end one. Commands from policy_ reach the sleep switch through runCommand().
 */
#include "HavlornHelper/Helper.h"

#include "HavlornHelper/linux/LogindSessions.h"
#include "HavlornHelper/linux/SessionAsker.h"
#include "HavlornLogic/keep-awake/HelperIdentity.h"
#include "HavlornLogic/keep-awake/PmsetCommand.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <systemd/sd-event.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace havlorn {

namespace {

const std::string kMaxReached = "Max duration reached. Turn it off first.";
const std::string kAlreadyDisabled = "Sleep already disabled";
const std::string kDisabled = "Sleep disabled";
const std::string kOn = "Sleep on";
const std::string kFailed = "systemd-logind refused the sleep inhibitor";
const std::string kOtherUser = "Sleep is kept on hold for another user.";

// sd-event counts in microseconds: the default tick of 5000 ms becomes 5,000,000.
std::uint64_t micros(std::chrono::milliseconds d) { return static_cast<std::uint64_t>(d.count()) * 1000; }

} // namespace

struct Helper::Loop {
    sd_event* event = nullptr;
    sd_event_source* listen = nullptr;
    sd_event_source* timer = nullptr;
    sd_event_source* stop = nullptr;
    sd_event_source* sigterm = nullptr;
    sd_event_source* turn = nullptr;
    sd_event_source* answers = nullptr;
    // Made before the sources and gone after them: its thread ends with it.
    SessionAsker asker{[](int pid, unsigned uid) { return LogindSessions::refusal(pid, uid); }};
    // Also runs after a run() that failed halfway: the sources not yet made are null, which the
    // unref calls accept. The asker goes after this body, as members are destroyed last.
    ~Loop() {
        for (auto* s : {listen, timer, stop, sigterm, turn, answers})
            sd_event_source_disable_unref(s);
        sd_event_unref(event);
    }
};

struct Helper::Connection {
    Helper* helper = nullptr;
    std::uint64_t id = 0;
    unsigned uid = 0;
    int fd = -1;
    sd_event_source* source = nullptr;
    HelperWire::FrameReader reader;
    std::string output;
    // The source goes before the descriptor is closed; otherwise the loop would still watch a
    // number that the next accepted socket may get.
    ~Connection() {
        sd_event_source_disable_unref(source);
        if (fd >= 0) ::close(fd);
    }
};

// The clock is read once, so idle time and the first refusal window start at the same moment.
Helper::Helper(HelperOptions options, SleepSwitch& sleepSwitch)
    : options_(std::move(options)), sleepSwitch_(sleepSwitch), idleSince_(options_.clock()),
      refusalWindowStart_(idleSince_) {
    // Made here rather than in run(), so a stop() that comes before run() is remembered and ends
    // the loop once it starts. On failure it stays -1 and run() returns 1.
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

// Event sources go before the descriptors they watch. Sleep is not restored here.
Helper::~Helper() {
    connections_.clear();
    loop_.reset();
    if (stopFd_ >= 0) ::close(stopFd_);
    if (options_.listenFd >= 0) ::close(options_.listenFd);
}

void Helper::log(const std::string& line) const {
    if (options_.log) options_.log(line);
}

// Touches nothing but the eventfd, which is what lets other threads call it. The counter stays
// readable until read, so the write is not lost when the loop is busy.
void Helper::stop() {
    const std::uint64_t one = 1;
    if (stopFd_ >= 0) [[maybe_unused]]
        auto n = ::write(stopFd_, &one, sizeof one);
}

// False only when turning sleep off failed. The log line for that direction names holderUid_, so
// the caller must set the holder first.
bool Helper::runCommand(PmsetCommand command, std::optional<RevertReason> reason) {
    const std::string because = reason ? revertReason::rawValue(*reason) : "request";
    const std::string lock = std::string(pmsetCommand::inhibitWhat);
    if (command == PmsetCommand::restoreSleep) {
        sleepSwitch_.restore();
        log("release " + lock + " inhibitor reason " + because);
        return true;
    }
    std::string error;
    if (!sleepSwitch_.disable(error)) {
        log("inhibit " + lock + " failed: " + error);
        return false;
    }
    log("inhibit " + lock + " " + std::string(pmsetCommand::inhibitMode) + " reason " + because + " uid " +
        std::to_string(holderUid_));
    return true;
}

int Helper::run() {
    loop_ = std::make_unique<Loop>();
    // Sleep comes back before any client is served.
    log("helper started, turning sleep back on");
    runCommand(policy_.start(), RevertReason::helperStart);

    // Checked only after the restore above, so even a helper that cannot serve has turned sleep
    // back on.
    if (sd_event_new(&loop_->event) < 0 || options_.listenFd < 0 || stopFd_ < 0) {
        log("cannot start the event loop");
        return 1;
    }
    const auto self = static_cast<void*>(this);
    // Each later step runs only while r is not negative, so the first failure is the one reported;
    // sd-event returns errors as negated errno values.
    int r = sd_event_add_io(
        loop_->event, &loop_->listen, options_.listenFd, EPOLLIN,
        [](sd_event_source*, int, std::uint32_t, void* data) {
            static_cast<Helper*>(data)->accept();
            return 0;
        },
        self);
    if (r >= 0)
        r = sd_event_add_io(
            loop_->event, &loop_->stop, stopFd_, EPOLLIN,
            [](sd_event_source* s, int, std::uint32_t, void*) {
                return sd_event_exit(sd_event_source_get_event(s), 0);
            },
            self);
    if (r >= 0)
        r = sd_event_add_time_relative(
            loop_->event, &loop_->timer, CLOCK_MONOTONIC, micros(options_.tickInterval), 0,
            [](sd_event_source* s, std::uint64_t, void* data) {
                auto* helper = static_cast<Helper*>(data);
                // A timer left on with its time in the past would fire again at once, so the next
                // time is set before the tick runs.
                sd_event_source_set_time_relative(s, micros(helper->options_.tickInterval));
                sd_event_source_set_enabled(s, SD_EVENT_ON);
                helper->tick();
                return 0;
            },
            self);
    if (r >= 0 && loop_->timer) sd_event_source_set_enabled(loop_->timer, SD_EVENT_ON);
    if (r >= 0)
        r = sd_event_add_defer(
            loop_->event, &loop_->turn,
            [](sd_event_source*, void* data) {
                static_cast<Helper*>(data)->serveTurn();
                return 0;
            },
            self);
    // The turn source runs on every pass of the loop while it is on. It stays off until
    // queueTurn() has something for it.
    if (r >= 0) r = sd_event_source_set_enabled(loop_->turn, SD_EVENT_OFF);
    if (r >= 0)
        r = loop_->asker.fd() < 0 ? -EMFILE
                                  : sd_event_add_io(
                                        loop_->event, &loop_->answers, loop_->asker.fd(), EPOLLIN,
                                        [](sd_event_source*, int, std::uint32_t, void* data) {
                                            static_cast<Helper*>(data)->takeAnswers();
                                            return 0;
                                        },
                                        self);
    if (r >= 0 && options_.handleSigterm)
        r = sd_event_add_signal(
            loop_->event, &loop_->sigterm, SIGTERM,
            [](sd_event_source*, const signalfd_siginfo*, void* data) {
                static_cast<Helper*>(data)->terminate();
                return 0;
            },
            self);
    if (r < 0) {
        log(std::string("cannot start the event loop: ") + std::strerror(-r));
        return 1;
    }
    r = sd_event_loop(loop_->event);
    // Cleared directly and not through lose(), so ending the loop by stop() triggers no restore.
    connections_.clear();
    checking_.clear();
    waiting_.clear();
    turns_.clear();
    return r < 0 ? 1 : r;
}

// Restores without asking policy_, so it happens whatever the policy has recorded, and before the
// loop is told to exit.
void Helper::terminate() {
    log("SIGTERM, turning sleep back on");
    runCommand(PmsetCommand::restoreSleep, RevertReason::uninstall);
    sd_event_exit(loop_->event, 0);
}

void Helper::accept() {
    for (int taken = 0; taken < acceptsPerTurn; ++taken) {
        // The flag makes the new socket non-blocking; readFrom() relies on that, as it reads until
        // EAGAIN.
        UniqueFd fd(::accept4(options_.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd) {
            if (errno == EINTR) continue;
            return; // EAGAIN, or a peer that went away before we took it
        }
        ucred peer{};
        socklen_t length = sizeof peer;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) continue;
        // May create an empty queue, but the push below fills it. With serveTurn() erasing emptied
        // ones, waiting_ is empty exactly when no peer waits, which the idle test in tick() needs.
        auto& queue = waiting_[peer.uid];
        if (queue.size() >= maxWaitingPerUser) {
            // Only counted: a line each would let one user's flood fill the window.
            endRefusalWindow(options_.clock());
            ++refusalsUnlogged_;
            ++refusalsOverWaiting_;
            continue;
        }
        queue.push_back(std::move(fd));
        // Only the first peer of an empty queue asks for a turn. With more in it, the uid already
        // stands in turns_ or is being checked.
        if (queue.size() == 1) queueTurn(peer.uid);
    }
}

// Keeps a uid in turns_ at most once, and out of it while one of its peers is being checked.
// Callers need not test this; a call with nothing to do returns.
void Helper::queueTurn(unsigned uid) {
    const auto waiting = waiting_.find(uid);
    if (waiting == waiting_.end() || waiting->second.empty() || checking_.contains(uid)) return;
    turns_.push_back(uid);
    sd_event_source_set_enabled(loop_->turn, SD_EVENT_ON);
}

// Serves one peer per pass of the loop, so other sources get their turn in between. With three
// peers of uid 1000 and one of uid 1001 waiting, all refused by examine(), the order is 1000,
// 1001, 1000, 1000.
void Helper::serveTurn() {
    if (turns_.empty()) {
        sd_event_source_set_enabled(loop_->turn, SD_EVENT_OFF);
        return;
    }
    const unsigned uid = turns_.front();
    turns_.pop_front();
    if (turns_.empty()) sd_event_source_set_enabled(loop_->turn, SD_EVENT_OFF);
    auto waiting = waiting_.find(uid);
    if (waiting == waiting_.end() || waiting->second.empty()) return;
    UniqueFd fd = std::move(waiting->second.front());
    waiting->second.pop_front();
    if (waiting->second.empty()) waiting_.erase(waiting);

    auto examined = PeerCheck::examine(fd.get(), options_.allowedClient, options_.trustedUid);
    if (auto* peer = std::get_if<PeerCheck::Examined>(&examined)) {
        const int pid = peer->pid;
        checking_.emplace(uid, Checking{std::move(fd), std::move(*peer)});
        // The uid serves as the ticket as well: checking_ holds one peer per uid, so it is enough
        // to match the answer in takeAnswers().
        loop_->asker.ask(uid, pid, uid);
        return; // its uid's next turn comes with the answer
    }
    const auto& verdict = std::get<PeerCheck::Verdict>(examined);
    // Refused before it is tracked: its going restores nothing.
    logRefusal("refused peer pid " + std::to_string(verdict.pid) + " uid " + std::to_string(verdict.uid) +
               ": " + verdict.reason);
    queueTurn(uid);
}

void Helper::takeAnswers() {
    for (auto& answer : loop_->asker.answers()) {
        const auto uid = static_cast<unsigned>(answer.ticket);
        auto found = checking_.find(uid);
        if (found == checking_.end()) continue;
        // Taken out of checking_ before queueTurn() below, which would otherwise see the uid as
        // still being checked and leave its next peer waiting.
        Checking checking = std::move(found->second);
        checking_.erase(found);
        const auto verdict = PeerCheck::conclude(checking.fd.get(), checking.peer, std::move(answer.refusal));
        if (verdict.allowed)
            track(std::move(checking.fd), verdict.uid);
        else
            logRefusal("refused peer pid " + std::to_string(verdict.pid) + " uid " +
                       std::to_string(verdict.uid) + ": " + verdict.reason);
        queueTurn(uid);
    }
}

void Helper::track(UniqueFd fd, unsigned uid) {
    auto connection = std::make_unique<Connection>();
    // From here the Connection owns the descriptor, so each way out of this method closes it or
    // keeps it in the map.
    connection->fd = fd.release();
    connection->helper = this;
    connection->id = nextId_++;
    connection->uid = uid;
    const std::uint64_t id = connection->id;
    const int r = sd_event_add_io(
        loop_->event, &connection->source, connection->fd, EPOLLIN,
        [](sd_event_source*, int, std::uint32_t events, void* data) {
            // The raw pointer stays valid when the unique_ptr moves into the map, as the object
            // itself does not move. Helper and id are copied because c may be gone after the first
            // call.
            auto* c = static_cast<Connection*>(data);
            Helper* helper = c->helper;
            const std::uint64_t id = c->id;
            // Either call may end the connection (and free c); each looks it up again.
            if (events & EPOLLOUT) helper->flush(id);
            // Hang-up and error are reported even though only EPOLLIN was asked for; reading is
            // what finds the end and drops the connection.
            if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) helper->readFrom(id);
            return 0;
        },
        connection.get());
    if (r < 0) {
        log(std::string("cannot watch a connection: ") + std::strerror(-r));
        return; // the Connection's destructor closes fd
    }
    connections_[id] = std::move(connection);
}

void Helper::logRefusal(const std::string& line) {
    endRefusalWindow(options_.clock());
    if (refusalsLogged_ < refusalLinesPerWindow) {
        ++refusalsLogged_;
        log(line);
    } else {
        ++refusalsUnlogged_;
    }
}

// With 25 refusals passed to logRefusal() in one window, 10 get their own line and the closing
// line counts 15. tick() calls this too, so the count is logged even when no further peer comes.
void Helper::endRefusalWindow(Timestamp now) {
    const double elapsed = now - refusalWindowStart_;
    if (elapsed >= 0 && elapsed < refusalWindow) return; // a clock set back starts a new window too
    if (refusalsUnlogged_ > 0)
        log("refused " + std::to_string(refusalsUnlogged_) + " more peers in " +
            std::to_string(static_cast<int>(refusalWindow)) + " s" +
            (refusalsOverWaiting_ > 0 ? ", " + std::to_string(refusalsOverWaiting_) + " of them beyond the " +
                                            std::to_string(maxWaitingPerUser) + " a user may have waiting"
                                      : std::string()));
    refusalWindowStart_ = now;
    refusalsLogged_ = 0;
    refusalsUnlogged_ = 0;
    refusalsOverWaiting_ = 0;
}

// Reads what is there, decodes and handles each full request in order, then sends the replies.
// Returns at once when the id is already gone, as it is when flush() lost it for the same event.
void Helper::readFrom(std::uint64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection& c = *it->second;
    char buffer[4096];
    bool open = true;
    for (;;) {
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            c.reader.append(std::string_view(buffer, static_cast<std::size_t>(n)));
            // Bounds the memory one peer can fill. The rest stays in the socket, which is still
            // readable and so brings the loop back here.
            if (c.reader.buffered() > HelperWire::maxFrame + 4) break; // decode before reading more
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        open = false; // EOF or reset
        break;
    }
    // Runs even after the peer has closed, so a last request sent just before closing is still
    // carried out, though its reply is dropped.
    while (auto body = c.reader.next()) {
        auto request = HelperWire::decodeRequest(*body);
        if (!request) {
            lose(id);
            return;
        }
        // c stays valid across handle(), which never removes a connection; keep it so, or look the
        // id up again.
        c.output += HelperWire::encode(handle(*request, c));
    }
    // A peer that sends requests without reading the replies is dropped once more than 64 KiB wait
    // for it.
    if (c.reader.failed() || !open || c.output.size() > maxPendingOutput) {
        lose(id);
        return;
    }
    flush(id);
}

void Helper::flush(std::uint64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection& c = *it->second;
    while (!c.output.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error here instead of a SIGPIPE that
        // could end the helper.
        const ssize_t n = ::send(c.fd, c.output.data(), c.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.output.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        lose(id);
        return;
    }
    // Asks for EPOLLOUT only while output is left; an idle socket is nearly always writable and
    // would keep waking the loop.
    sd_event_source_set_io_events(c.source, c.output.empty() ? EPOLLIN : (EPOLLIN | EPOLLOUT));
}

// Destroys the Connection, so references to it are dead afterwards. A second call for the same id
// does nothing, and the idle time starts again with each loss.
void Helper::lose(std::uint64_t id) {
    if (connections_.erase(id) == 0) return;
    idleSince_ = options_.clock();
    // If connection 4 started the period and connection 7 of the same uid asked again, holder_ is
    // 7: losing 4 changes nothing, losing 7 goes to the policy.
    if (!policy_.sleepDisabled || id != holder_) return;
    if (auto command = policy_.connectionLost()) runCommand(*command, RevertReason::connectionLost);
}

HelperWire::Reply Helper::handle(const HelperWire::Request& request, const Connection& from) {
    const Timestamp now = options_.clock();
    const bool othersPeriod = policy_.sleepDisabled && from.uid != holderUid_;
    if (const auto* set = std::get_if<HelperWire::SetSleepDisabled>(&request)) {
        if (othersPeriod) {
            log("refused uid " + std::to_string(from.uid) + ": sleep is disabled for uid " +
                std::to_string(holderUid_));
            return HelperWire::SetSleepDisabledReply{false, kOtherUser};
        }
        const auto result = policy_.request(set->disable, set->maxDuration, now);
        if (!result.accepted) return HelperWire::SetSleepDisabledReply{false, kMaxReached};
        // Done even when sleep is already off, so a repeated request moves the period to the newer
        // connection. It must come before runCommand(), which logs holderUid_.
        if (set->disable) {
            holder_ = from.id;
            holderUid_ = from.uid;
        }
        if (!result.command) return HelperWire::SetSleepDisabledReply{true, kAlreadyDisabled};
        const bool ok =
            runCommand(*result.command, set->disable ? std::nullopt : std::optional(RevertReason::turnedOff));
        if (ok) return HelperWire::SetSleepDisabledReply{true, set->disable ? kDisabled : kOn};
        // The policy accepted the request before the switch was tried, so it has to be told that
        // sleep did not go off.
        if (set->disable) policy_.disableFailed();
        return HelperWire::SetSleepDisabledReply{false, kFailed};
    }
    if (std::holds_alternative<HelperWire::Heartbeat>(request)) {
        // The sender learns that its own keep-awake is not in force, and the heartbeat does not
        // reach the policy.
        if (othersPeriod) return HelperWire::HeartbeatReply{false};
        if (policy_.sleepDisabled) policy_.heartbeat(now);
        return HelperWire::HeartbeatReply{policy_.sleepDisabled};
    }
    // Whatever is neither of the two requests above gets the status, for any uid, even during
    // another user's period.
    return HelperWire::StatusReply{policy_.sleepDisabled, policy_.secondsLeft(now), HelperIdentity::version};
}

void Helper::tick() {
    const Timestamp now = options_.clock();
    endRefusalWindow(now);
    // The fallback reason only matters for the log line, when the policy gives a command without
    // recording why.
    if (auto command = policy_.tick(now))
        runCommand(*command, policy_.lastRevert.value_or(RevertReason::heartbeatLost));
    // A peer still being checked keeps it too: its connection would be lost with the helper.
    if (!policy_.sleepDisabled && connections_.empty() && waiting_.empty() && checking_.empty() &&
        now - idleSince_ > options_.idleLimit) {
        // The limit must be exceeded, not just reached: with ticks at exactly 115, 120 and 125 s
        // and the default limit, the exit comes at 125.
        log("idle, exiting");
        sd_event_exit(loop_->event, 0);
    }
}

} // namespace havlorn
