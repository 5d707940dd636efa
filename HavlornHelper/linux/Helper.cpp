#include "HavlornHelper/Helper.h"

#include "HavlornHelper/PeerCheck.h"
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

std::uint64_t micros(std::chrono::milliseconds d) { return static_cast<std::uint64_t>(d.count()) * 1000; }

} // namespace

struct Helper::Loop {
    sd_event* event = nullptr;
    sd_event_source* listen = nullptr;
    sd_event_source* timer = nullptr;
    sd_event_source* stop = nullptr;
    sd_event_source* sigterm = nullptr;
    ~Loop() {
        for (auto* s : {listen, timer, stop, sigterm})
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
    ~Connection() {
        sd_event_source_disable_unref(source);
        if (fd >= 0) ::close(fd);
    }
};

Helper::Helper(HelperOptions options, SleepSwitch& sleepSwitch)
    : options_(std::move(options)), sleepSwitch_(sleepSwitch), idleSince_(options_.clock()),
      refusalWindowStart_(idleSince_) {
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

Helper::~Helper() {
    connections_.clear();
    loop_.reset();
    if (stopFd_ >= 0) ::close(stopFd_);
    if (options_.listenFd >= 0) ::close(options_.listenFd);
}

void Helper::log(const std::string& line) const {
    if (options_.log) options_.log(line);
}

void Helper::stop() {
    const std::uint64_t one = 1;
    if (stopFd_ >= 0) [[maybe_unused]]
        auto n = ::write(stopFd_, &one, sizeof one);
}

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

    if (sd_event_new(&loop_->event) < 0 || options_.listenFd < 0 || stopFd_ < 0) {
        log("cannot start the event loop");
        return 1;
    }
    const auto self = static_cast<void*>(this);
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
                sd_event_source_set_time_relative(s, micros(helper->options_.tickInterval));
                sd_event_source_set_enabled(s, SD_EVENT_ON);
                helper->tick();
                return 0;
            },
            self);
    if (r >= 0 && loop_->timer) sd_event_source_set_enabled(loop_->timer, SD_EVENT_ON);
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
    connections_.clear();
    return r < 0 ? 1 : r;
}

void Helper::terminate() {
    log("SIGTERM, turning sleep back on");
    runCommand(PmsetCommand::restoreSleep, RevertReason::uninstall);
    sd_event_exit(loop_->event, 0);
}

void Helper::accept() {
    for (;;) {
        const int fd = ::accept4(options_.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return; // EAGAIN, or a peer that went away before we took it
        }
        const auto verdict = PeerCheck::check(fd, options_.allowedClient, options_.trustedUid);
        if (!verdict.allowed) {
            // Refused before it is tracked: its going restores nothing.
            logRefusal("refused peer pid " + std::to_string(verdict.pid) + " uid " +
                       std::to_string(verdict.uid) + ": " + verdict.reason);
            ::close(fd);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->helper = this;
        connection->id = nextId_++;
        connection->uid = verdict.uid;
        const std::uint64_t id = connection->id;
        const int r = sd_event_add_io(
            loop_->event, &connection->source, fd, EPOLLIN,
            [](sd_event_source*, int, std::uint32_t events, void* data) {
                auto* c = static_cast<Connection*>(data);
                Helper* helper = c->helper;
                const std::uint64_t id = c->id;
                // Either call may end the connection (and free c); each looks it up again.
                if (events & EPOLLOUT) helper->flush(id);
                if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) helper->readFrom(id);
                return 0;
            },
            connection.get());
        if (r < 0) {
            log(std::string("cannot watch a connection: ") + std::strerror(-r));
            continue; // the Connection's destructor closes fd
        }
        connections_[id] = std::move(connection);
    }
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

void Helper::endRefusalWindow(Timestamp now) {
    const double elapsed = now - refusalWindowStart_;
    if (elapsed >= 0 && elapsed < refusalWindow) return; // a clock set back starts a new window too
    if (refusalsUnlogged_ > 0)
        log("refused " + std::to_string(refusalsUnlogged_) + " more peers in " +
            std::to_string(static_cast<int>(refusalWindow)) + " s");
    refusalWindowStart_ = now;
    refusalsLogged_ = 0;
    refusalsUnlogged_ = 0;
}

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
            if (c.reader.buffered() > HelperWire::maxFrame + 4) break; // decode before reading more
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        open = false; // EOF or reset
        break;
    }
    while (auto body = c.reader.next()) {
        auto request = HelperWire::decodeRequest(*body);
        if (!request) {
            lose(id);
            return;
        }
        c.output += HelperWire::encode(handle(*request, c));
    }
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
    sd_event_source_set_io_events(c.source, c.output.empty() ? EPOLLIN : (EPOLLIN | EPOLLOUT));
}

void Helper::lose(std::uint64_t id) {
    if (connections_.erase(id) == 0) return;
    idleSince_ = options_.clock();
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
        if (set->disable) {
            holder_ = from.id;
            holderUid_ = from.uid;
        }
        if (!result.command) return HelperWire::SetSleepDisabledReply{true, kAlreadyDisabled};
        const bool ok =
            runCommand(*result.command, set->disable ? std::nullopt : std::optional(RevertReason::turnedOff));
        if (ok) return HelperWire::SetSleepDisabledReply{true, set->disable ? kDisabled : kOn};
        if (set->disable) policy_.disableFailed();
        return HelperWire::SetSleepDisabledReply{false, kFailed};
    }
    if (std::holds_alternative<HelperWire::Heartbeat>(request)) {
        if (othersPeriod) return HelperWire::HeartbeatReply{false};
        if (policy_.sleepDisabled) policy_.heartbeat(now);
        return HelperWire::HeartbeatReply{policy_.sleepDisabled};
    }
    return HelperWire::StatusReply{policy_.sleepDisabled, policy_.secondsLeft(now), HelperIdentity::version};
}

void Helper::tick() {
    const Timestamp now = options_.clock();
    endRefusalWindow(now);
    if (auto command = policy_.tick(now))
        runCommand(*command, policy_.lastRevert.value_or(RevertReason::heartbeatLost));
    if (!policy_.sleepDisabled && connections_.empty() && now - idleSince_ > options_.idleLimit) {
        log("idle, exiting");
        sd_event_exit(loop_->event, 0);
    }
}

} // namespace havlorn
