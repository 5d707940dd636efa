/*
 * Talks to the privileged helper over one non-blocking Unix socket that is opened on demand. Each
 * request sent leaves an entry in pending_, and onReadable() matches replies to those entries in
 * order. A refused disable goes through handleRefusal() and a broken stream through
 * connectionLost(); both withdraw the request and stop the heartbeat before they call back, so a
 * callback may ask again. restoreAndWait() bypasses this path: it reads the replies itself, calls
 * no callbacks and leaves the connection open for its caller or the destructor to close.
 */
#include "HavlornCore/keepawake/LidSleepHelper.h"

#include "HavlornCore/keepawake/HelperInstallation.h"
#include "HavlornCore/keepawake/LogindInhibitors.h"
#include "HavlornLogic/keep-awake/LidSleepLimits.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace havlorn {

namespace {

const std::string kLost = "The connection to the helper was lost.";
const std::string kRevertedByItself = "The helper turned sleep back on by itself.";
const std::string kUnitsMissing =
    "Couldn't install the helper: its systemd units are not installed. Install Havlorn's package first.";

std::string statusText(const CommandResult& result) {
    // pkexec itself exits with 126 or 127 when authorization is dismissed or not obtained, so
    // these are not taken for systemctl's own status.
    if (result.status == 126 || result.status == 127) return "the administrator did not allow it";
    if (result.status < 0) return "systemctl could not be run";
    return "systemctl exited with status " + std::to_string(result.status);
}

} // namespace

LidSleepHelper::LidSleepHelper(CommandRunning& runner, LidSleepHelperOptions options)
    : runner_(runner), options_(std::move(options)) {}

LidSleepHelper::~LidSleepHelper() { closeConnection(); }

HelperInstallState LidSleepHelper::installState() const {
    return HelperInstallation::state(options_.systemRoot, options_.trustedUid, options_.application);
}

HelperInstallState LidSleepHelper::registerHelper() {
    lastMessage_.reset();
    // Nothing to enable in a build tree: no password prompt for nothing.
    const HelperInstallState before = installState();
    if (before == HelperInstallState::unavailable) return before;
    if (!HelperInstallation::unitsInstalled(options_.systemRoot)) {
        lastMessage_ = kUnitsMissing;
        return before;
    }
    const auto result = runner_.run(
        {options_.pkexec, options_.systemctl, "enable", "--now", std::string(HelperIdentity::socketUnit)});
    if (result.status != 0) lastMessage_ = "Couldn't install the helper: " + statusText(result) + ".";
    // The state is read again from the files, not inferred from the exit status.
    return installState();
}

void LidSleepHelper::unregisterHelper() {
    if (installState() == HelperInstallState::ready) {
        std::string error;
        // An open connection is used again, otherwise one is made for the restore. Removal goes on
        // whether or not the restore is answered.
        if (fd_ >= 0 || connect(error)) {
            requestedDisabled_ = true; // restoreAndWait only restores what it thinks is requested
            restoreAndWait();
        }
    }
    // Repeated here because the block above may have been skipped or failed to connect, leaving an
    // earlier request set.
    requestedDisabled_ = false;
    stopHeartbeat();
    closeConnection();
    const auto result =
        runner_.run({options_.pkexec, options_.systemctl, "disable", "--now",
                     std::string(HelperIdentity::socketUnit), std::string(HelperIdentity::serviceUnit)});
    if (result.status != 0) lastMessage_ = "Couldn't remove the helper: " + statusText(result) + ".";
}

// Checks the folder before connecting and the peer before anything is sent. The members change
// only after every check has passed, so a failure leaves fd_ at -1 and only the error text set.
bool LidSleepHelper::connect(std::string& error) {
    struct stat st {};
    // lstat() does not follow a link, so a symbolic link in the folder's place fails the directory
    // test.
    if (::lstat(options_.socketDirectory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != options_.trustedUid || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        error = "The helper's folder " + options_.socketDirectory.string() + " is not owned by root.";
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = options_.socketPath.string();
    // The terminating null must fit too: with Linux's 108-byte sun_path the longest path is 107
    // bytes.
    if (path.size() >= sizeof address.sun_path) {
        error = "The helper's socket path is too long.";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::string("Couldn't reach the helper: ") + std::strerror(errno) + ".";
        return false;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int err = errno;
        ::close(fd);
        error = (err == ENOENT || err == ECONNREFUSED)
                    ? std::string("The helper is not running.")
                    : std::string("Couldn't reach the helper: ") + std::strerror(err) + ".";
        return false;
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    // The peer's user comes from the kernel's record of the socket, not from anything the peer
    // sends.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != options_.trustedUid) {
        ::close(fd);
        error = "The helper's socket is not served by root.";
        return false;
    }
    fd_ = fd;
    // A fresh reader and an empty queue keep a half-read frame or an unanswered request of an
    // earlier connection from being matched with new replies.
    reader_ = {};
    pending_.clear();
    ++generation_;
    return true;
}

void LidSleepHelper::closeConnection() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    reader_ = {};
    pending_.clear();
    ++generation_;
}

bool LidSleepHelper::send(const HelperWire::Request& request, Pending pending) {
    if (fd_ < 0) return false;
    const std::string bytes = HelperWire::encode(request);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE could end
        // the application.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        // A helper that cannot take a few bytes is as good as gone.
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    // Queued only once the whole frame is out, so the queue holds no request that was cut short.
    // After a failure part of a frame may have been sent, which is why setSleepDisabled() and
    // tick() then drop the connection.
    pending_.push_back(pending);
    return true;
}

bool LidSleepHelper::readAvailable() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            reader_.append(std::string_view(buffer, static_cast<std::size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        // Bytes received before the end are already in the reader, so callers can still take
        // complete replies from it after a false result.
        return false; // EOF or a reset
    }
}

void LidSleepHelper::setSleepDisabled(bool disabled, double maxDuration) {
    // The request and heartbeat are set before connecting because handleRefusal() acts only on a
    // disable that is still requested; it then undoes both.
    requestedDisabled_ = disabled;
    if (disabled)
        startHeartbeat();
    else
        stopHeartbeat();
    std::string error;
    if (fd_ < 0 && !connect(error)) {
        handleRefusal(disabled, error);
        return;
    }
    if (!send(HelperWire::SetSleepDisabled{disabled, maxDuration}, Pending{false, disabled})) {
        // send() queues nothing when it fails, and connectionLost() calls onRefused only for a
        // queued disable, so the entry is added by hand.
        pending_.push_back(Pending{false, disabled}); // answered by the loss below
        connectionLost();
    }
}

void LidSleepHelper::onReadable() {
    if (fd_ < 0) return;
    // Handling a reply may close or reopen the connection, directly or through a callback. A
    // changed generation means reader_ and pending_ no longer belong to the data read here, so the
    // loop must stop.
    const unsigned long generation = generation_;
    const bool open = readAvailable();
    while (generation == generation_) {
        auto body = reader_.next();
        if (!body) break;
        auto reply = HelperWire::decodeReply(*body);
        // A reply that cannot be decoded, or that no request is waiting for, means the stream is
        // out of step, so the connection is given up.
        if (!reply || pending_.empty()) {
            connectionLost();
            return;
        }
        // Copied and removed before handling, since the handler may clear the queue or add to it.
        const Pending pending = pending_.front();
        pending_.pop_front();
        handleReply(*reply, pending);
    }
    if (generation != generation_) return;
    if (!open || reader_.failed()) connectionLost();
}

void LidSleepHelper::handleReply(const HelperWire::Reply& reply, Pending pending) {
    if (pending.isHeartbeat) {
        const auto* beat = std::get_if<HelperWire::HeartbeatReply>(&reply);
        // A heartbeat answered after the request was withdrawn is ignored: sleep being back on is
        // then what was wanted.
        if (beat && requestedDisabled_ && !beat->sleepDisabled) handleRefusal(true, kRevertedByItself);
        return;
    }
    const auto* answer = std::get_if<HelperWire::SetSleepDisabledReply>(&reply);
    if (!answer) {
        connectionLost();
        return;
    }
    lastMessage_ = answer->message;
    if (!answer->ok) {
        handleRefusal(pending.disabled, answer->message);
        return;
    }
    // With disable, restore and disable sent in quick succession, the restore's reply arrives
    // while a disable is requested again, so the connection stays open for the third reply.
    if (!pending.disabled && !requestedDisabled_) closeConnection();
    changed();
}

void LidSleepHelper::handleRefusal(bool disabled, const std::string& message) {
    lastMessage_ = message;
    // A refused restore, or a refused disable that has since been withdrawn, leaves only its
    // message.
    if (!disabled || !requestedDisabled_) return;
    requestedDisabled_ = false;
    stopHeartbeat();
    if (onRefused) onRefused(message);
    changed();
}

void LidSleepHelper::connectionLost() {
    bool refusedDisable = false;
    // The queue must be read before closeConnection() empties it, and before the request flag is
    // cleared. A waiting disable that is still requested leads to onRefused and then onChange;
    // with only heartbeats waiting, just onChange is called.
    for (const auto& p : pending_) {
        if (p.isHeartbeat) continue;
        lastMessage_ = kLost;
        refusedDisable = refusedDisable || (p.disabled && requestedDisabled_);
    }
    closeConnection();
    if (requestedDisabled_) {
        requestedDisabled_ = false;
        stopHeartbeat();
    }
    if (refusedDisable && onRefused) onRefused(kLost);
    changed();
}

void LidSleepHelper::tick(Timestamp now) {
    if (!requestedDisabled_ || fd_ < 0 || !nextHeartbeat_ || now < *nextHeartbeat_) return;
    // Counted from now, not from the missed due time, so a late tick causes no burst: due at 30 s
    // but ticked at 33 s, the next is due at 63 s. It is set before sending because
    // connectionLost() clears it.
    nextHeartbeat_ = now + LidSleepLimits::heartbeatInterval;
    if (!send(HelperWire::Heartbeat{}, Pending{true, false})) connectionLost();
}

void LidSleepHelper::startHeartbeat() {
    // A due time already set is kept, so repeated disable requests cannot keep postponing the
    // heartbeat.
    if (!nextHeartbeat_) nextHeartbeat_ = options_.clock() + LidSleepLimits::heartbeatInterval;
}

bool LidSleepHelper::restoreAndWait() {
    if (!requestedDisabled_ || fd_ < 0) return false;
    requestedDisabled_ = false;
    stopHeartbeat();
    if (!send(HelperWire::SetSleepDisabled{false, 0}, Pending{false, false})) return false;
    // A fixed deadline on the steady clock keeps interrupted polls, partial reads and changes of
    // the system time from stretching the wait.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(restoreWaitSeconds);
    for (;;) {
        // Replies come in order: everything before ours is dropped unanswered.
        while (auto body = reader_.next()) {
            if (pending_.empty()) return false;
            const Pending p = pending_.front();
            pending_.pop_front();
            // With a disable, a heartbeat and this restore queued, the first two replies leave
            // entries behind and only the third empties the queue. The reply's body is not
            // decoded: true means that an answer came.
            if (pending_.empty() && !p.isHeartbeat && !p.disabled) return true;
        }
        if (reader_.failed()) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd pfd{fd_, POLLIN, 0};
        const int r = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        // The end of the connection is not final while bytes are still buffered, as they may hold
        // the awaited reply.
        if (!readAvailable() && reader_.buffered() == 0) return false;
    }
}

void LidSleepHelper::changed() {
    if (onChange) onChange();
}

bool LidSleepHelper::systemSleepDisabled() { return LogindInhibitors::systemSleepDisabled(); }

} // namespace havlorn
