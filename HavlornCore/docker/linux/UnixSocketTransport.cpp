/*
 * Writes HTTP/1.1 requests by hand and drives them, one socket each, through a single poll loop on
 * the caller's thread. request and requestAll build Exchange records and give them to runAll,
 * which takes each from waiting through sending and receiving to done, with connecting in between
 * when the backlog is full. An ended exchange holds either a parsed reply or an error: request
 * throws the error, requestAll leaves that slot empty. Parsing waits until the connection closes,
 * falls silent or runs out of time, so parseReply and dechunked work on the collected bytes at
 * once.
 */
#include "HavlornCore/docker/linux/UnixSocketTransport.h"

#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/foundation/UniqueFd.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace havlorn {

namespace {

using Clock = DockerCallLimits::Clock;

constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::string_view kLineEnd = "\r\n";

// An optional sign, then at least one digit of `base`; within 64 bits.
std::optional<std::int64_t> signedNumber(std::string_view text, int base) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    // The negative side reaches one further: a signed 64-bit value goes down to -2^63 but only up
    // to 2^63 - 1.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : std::numeric_limits<std::int64_t>::max();
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        // Tested before multiplying, so magnitude cannot wrap. In base 10 with the positive limit
        // 9223372036854775807, a magnitude of 922337203685477580 still takes a 7 but refuses an 8.
        if (magnitude > (limit - static_cast<std::uint64_t>(digit)) / static_cast<std::uint64_t>(base))
            return std::nullopt;
        magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }
    if (!negative) return static_cast<std::int64_t>(magnitude);
    // 2^63 does not fit the signed type, so it cannot be cast and negated like the rest; the
    // minimum is returned directly.
    return magnitude == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                 : -static_cast<std::int64_t>(magnitude);
}

// Alternates between a size line and that many bytes of data: "5\r\nhello\r\n0\r\n\r\n" gives
// "hello". A zero size ends the body and whatever follows it is not read; running out of input
// without one is accepted too.
std::string dechunked(std::string_view body) {
    std::string out;
    std::size_t position = 0;
    while (position < body.size()) {
        const auto lineEnd = body.find(kLineEnd, position);
        if (lineEnd == std::string_view::npos) throw DockerError::badResponse();
        // Extensions after ";" are ignored; the size may be padded.
        const std::string line = text::sanitizeUtf8(body.substr(position, lineEnd - position));
        std::string_view first = line;
        // Leading semicolons go before the cut at the next one, so ";5" reads as size 5 and not as
        // an empty size.
        while (!first.empty() && first.front() == ';')
            first.remove_prefix(1);
        first = first.substr(0, first.find(';'));
        const auto size = signedNumber(text::trimWhitespace(first), 16);
        // signedNumber accepts a sign, so "-5" arrives here as a number; it must be refused before
        // the cast below turns it into a huge unsigned size.
        if (!size || *size < 0) throw DockerError::badResponse();
        if (*size == 0) break;
        const std::size_t start = lineEnd + kLineEnd.size();
        // The CR LF was found inside body, so start is at most body.size() and the subtraction
        // cannot wrap.
        const std::size_t left = body.size() - start;
        // A last chunk cut short is taken as far as it goes.
        const std::size_t end = start + std::min<std::uint64_t>(static_cast<std::uint64_t>(*size), left);
        out.append(body.substr(start, end - start));
        // The two bytes after a chunk are taken to be its CR LF, unread.
        if (body.size() - end <= 1) break;
        // At least two bytes remain here, so position is at most body.size(), and reaching it ends
        // the loop.
        position = end + 2;
    }
    return out;
}

// Cuts the bytes at the first empty line. The head is sanitized because it is handled as text,
// while the body is copied from the raw bytes and stays unchanged.
DockerReply parseReply(std::string_view bytes) {
    const auto headEnd = bytes.find(kHeadEnd);
    if (headEnd == std::string_view::npos) throw DockerError::badResponse();
    const std::string head = text::sanitizeUtf8(bytes.substr(0, headEnd));
    // These are views into head, so head must outlive them and stay unmodified.
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        const auto end = head.find(kLineEnd, start);
        // The last header line has no CR LF behind it, as that belongs to kHeadEnd; npos then
        // takes the rest of the head and ends the loop.
        lines.push_back(std::string_view(head).substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) break;
        start = end + kLineEnd.size();
    }

    std::vector<std::string_view> pieces;
    std::string_view status = lines.front();
    while (!status.empty()) {
        const auto space = status.find(' ');
        // A space at the front means an empty piece, which is dropped, so "HTTP/1.1  200 OK" with
        // two spaces still has 200 as its second piece.
        if (space != 0) pieces.push_back(status.substr(0, space));
        if (space == std::string_view::npos) break;
        status.remove_prefix(space + 1);
    }
    if (pieces.size() < 2) throw DockerError::badResponse();
    const auto code = signedNumber(pieces[1], 10);
    if (!code) throw DockerError::badResponse();

    DockerReply reply{*code, std::string(bytes.substr(headEnd + kHeadEnd.size()))};
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string line = text::lowercased(lines[i]);
        if (line.starts_with("transfer-encoding:") && line.find("chunked") != std::string::npos) {
            reply.body = dechunked(reply.body);
            break;
        }
    }
    return reply;
}

// A stop request as a descriptor poll can wait on.
class StopSignal {
  public:
    // The descriptor must exist before the callback is registered, because a stop already
    // requested runs Wake inside emplace. If eventfd fails, runAll still sees the stop through the
    // token, but only when its current poll returns.
    explicit StopSignal(const std::stop_token& stop) {
        if (!stop.stop_possible()) return;
        fd_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!fd_) return;
        callback_.emplace(stop, Wake{fd_.get()});
    }
    int fd() const { return fd_.get(); }

  private:
    struct Wake {
        int fd;
        // Runs on the thread that requests the stop. Nothing reads the counter back, so the
        // descriptor stays readable and a stop that comes just before poll still wakes it.
        void operator()() const noexcept {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
        }
    };
    UniqueFd fd_;
    // Declared after fd_ so that it is destroyed first: the stop_callback destructor waits for a
    // Wake running on another thread, which therefore cannot write to a closed descriptor.
    std::optional<std::stop_callback<Wake>> callback_;
};

// One request on its own connection, from connect to the close.
struct Exchange {
    enum class Phase { waiting, connecting, sending, receiving, done };

    std::string_view path;
    std::string request;
    Phase phase = Phase::waiting;
    UniqueFd fd;
    // How much of request the kernel has taken; a partial send resumes from here.
    std::size_t sent = 0;
    std::string bytes;
    // Renewed on connecting and whenever bytes move, so the wait limit measures silence and not
    // total time.
    Clock::time_point lastActivity;
    // Fixed when the exchange starts and not moved by activity, which bounds an engine that keeps
    // trickling bytes.
    Clock::time_point end;
    std::optional<DockerReply> reply;
    std::optional<DockerError> error;

    void fail(DockerError e) {
        error = std::move(e);
        finish();
    }
    // The engine closed, fell silent or ran out of time: what came is parsed.
    void parse() {
        // A malformed reply is stored and not thrown on, so one bad exchange does not end runAll
        // for the others.
        try {
            reply = parseReply(bytes);
        } catch (const DockerError& e) {
            error = e;
        }
        finish();
    }
    // Closes the connection and drops the raw bytes as soon as the outcome is known. parse must
    // build the reply first, since bytes is emptied here.
    void finish() {
        fd.reset();
        bytes = {};
        phase = Phase::done;
    }
};

// "Connection: close" is essential: receive knows the end of a reply only by the engine closing
// the stream.
std::string requestText(std::string_view method, std::string_view path) {
    std::string text;
    text.reserve(method.size() + path.size() + 96);
    text.append(method).append(" ").append(path).append(" HTTP/1.1\r\n");
    text.append("Host: docker\r\nUser-Agent: Havlorn\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return text;
}

// Opens the connection; a full backlog (EAGAIN) leaves it connecting, to be
// tried again.
void connect(Exchange& ex, const std::string& socketPath) {
    // A retry after EAGAIN keeps the socket it already has and only repeats the connect call.
    if (!ex.fd) {
        ex.fd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!ex.fd) return ex.fail(DockerError::notRunning());
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The length is not checked here. Both public methods turn away paths over maxPathBytes first,
    // which leaves room for the terminator.
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
    address.sun_path[socketPath.size()] = '\0';
    if (::connect(ex.fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        ex.phase = Exchange::Phase::sending;
        ex.lastActivity = Clock::now();
        return;
    }
    if (errno == EAGAIN) {
        // lastActivity is left alone, so repeated retries together still count against one wait.
        ex.phase = Exchange::Phase::connecting;
        return;
    }
    if (errno == EACCES || errno == EPERM) return ex.fail(DockerError::permissionDenied());
    ex.fail(DockerError::notRunning());
}

// Makes one attempt each time poll reports room; EAGAIN or EINTR leaves the state as it was for
// the next turn. MSG_NOSIGNAL turns a closed peer into an error return where SIGPIPE could end the
// process.
void send(Exchange& ex) {
    const ssize_t n =
        ::send(ex.fd.get(), ex.request.data() + ex.sent, ex.request.size() - ex.sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) return ex.fail(DockerError::notRunning());
    ex.sent += static_cast<std::size_t>(n);
    ex.lastActivity = Clock::now();
    if (ex.sent == ex.request.size()) ex.phase = Exchange::Phase::receiving;
}

// Reads until the socket is empty (EAGAIN), the engine closes or the reply grows too large. The
// buffer is scratch space shared by all exchanges of one runAll.
void receive(Exchange& ex, std::vector<char>& buffer) {
    for (;;) {
        const ssize_t n = ::recv(ex.fd.get(), buffer.data(), buffer.size(), 0);
        if (n > 0) {
            // Checked before appending, so bytes never exceeds the limit. It counts the head and
            // chunk framing as well as the body.
            if (ex.bytes.size() + static_cast<std::size_t>(n) > UnixSocketTransport::maxReplyBytes)
                return ex.fail(DockerError::badResponse());
            ex.bytes.append(buffer.data(), static_cast<std::size_t>(n));
            ex.lastActivity = Clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        return ex.parse(); // closed, or an error: whatever came
    }
}

// Runs every exchange to its end on the calling thread, at most maxParallel
// connections at once.
void runAll(std::vector<Exchange>& exchanges, const std::string& socketPath, Clock::duration wait,
            const DockerCallLimits& limits) {
    const StopSignal stopSignal(limits.stop);
    std::vector<char> buffer(64 * 1024);
    std::vector<pollfd> fds;
    std::vector<Exchange*> polled;
    std::size_t next = 0;
    // Each exchange's time runs from its own start, so those queued behind maxParallel lose none
    // of it; a caller's deadline is common to all. With a 3 second wait and no deadline, end is 12
    // seconds from now.
    const auto start = [&](Exchange& ex) {
        const auto now = Clock::now();
        ex.lastActivity = now;
        ex.end = now + wait * UnixSocketTransport::exchangeWaits;
        if (limits.deadline) ex.end = std::min(ex.end, *limits.deadline);
        connect(ex, socketPath);
    };
    for (;;) {
        if (limits.stop.stop_requested()) {
            // Exchanges that never started fail here too, while replies already complete are kept.
            for (auto& ex : exchanges)
                if (ex.phase != Exchange::Phase::done) ex.fail(DockerError::badResponse());
            return;
        }
        std::size_t open = 0;
        for (const auto& ex : exchanges)
            if (ex.phase != Exchange::Phase::waiting && ex.phase != Exchange::Phase::done) ++open;
        while (open < UnixSocketTransport::maxParallel && next < exchanges.size()) {
            start(exchanges[next++]);
            // One that failed inside connect takes up no slot, so the loop moves straight on to
            // the next.
            if (exchanges[next - 1].phase != Exchange::Phase::done) ++open;
        }
        // With nothing open after the loop above, next has reached the end and no exchange is left
        // to start.
        if (open == 0) return;

        const auto now = Clock::now();
        auto wake = Clock::time_point::max();
        bool waiting = false;
        fds.clear();
        polled.clear();
        for (auto& ex : exchanges) {
            if (ex.phase == Exchange::Phase::waiting || ex.phase == Exchange::Phase::done) continue;
            const bool late = now >= ex.end || now - ex.lastActivity >= wait;
            // Only a receiving exchange can have reply bytes worth parsing; one that is late
            // earlier has not finished its request and fails.
            if (late && ex.phase == Exchange::Phase::receiving) {
                ex.parse();
                continue;
            }
            if (late) {
                ex.fail(DockerError::notRunning());
                continue;
            }
            waiting = true;
            // poll may sleep no longer than the nearest limit of any open exchange.
            wake = std::min({wake, ex.end, ex.lastActivity + wait});
            if (ex.phase == Exchange::Phase::connecting) {
                // Nothing to wait on for room in the engine's backlog.
                wake = std::min(wake, now + std::chrono::milliseconds(10));
                continue;
            }
            fds.push_back({ex.fd.get(),
                           static_cast<short>(ex.phase == Exchange::Phase::sending ? POLLOUT : POLLIN), 0});
            polled.push_back(&ex);
        }
        if (!waiting) continue; // all ended just now: start the next ones
        // Added last, so that fds[i] and polled[i] keep describing the same exchange.
        if (stopSignal.fd() >= 0) fds.push_back({stopSignal.fd(), POLLIN, 0});

        // Rounded up: rounding down would wake just before the limit and spin on zero time-outs
        // until it passed. The 60 second cap only costs an extra turn of the loop.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count();
        const int timeout = static_cast<int>(std::clamp<std::int64_t>(left, 0, 60'000));
        // After EINTR the revents are still zero from the setup above, so the turn carries on with
        // no socket ready.
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            for (auto* ex : polled)
                ex->fail(DockerError::notRunning());
            continue;
        }
        // Stops at polled.size(), which leaves out the stop descriptor; the check at the top of
        // the loop handles it.
        for (std::size_t i = 0; i < polled.size(); ++i) {
            if (fds[i].revents == 0) continue;
            Exchange& ex = *polled[i];
            if (ex.phase == Exchange::Phase::sending) {
                if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL))
                    ex.fail(DockerError::notRunning());
                else
                    send(ex);
            } else {
                // A hang-up is not treated as failure here, because reply bytes may still be
                // queued; recv hands those over before it reports the close.
                receive(ex, buffer);
            }
        }
        for (auto& ex : exchanges)
            if (ex.phase == Exchange::Phase::connecting) connect(ex, socketPath);
    }
}

} // namespace

UnixSocketTransport::UnixSocketTransport(std::string path, double timeout)
    : path_(std::move(path)), timeout_(timeout) {}

long UnixSocketTransport::appliedMillis(double seconds) {
    // Whole seconds, as the engine client has always counted them; at least
    // one, so a tiny or broken value never means "wait forever".
    double whole = std::isfinite(seconds) ? std::trunc(seconds) : 1.0;
    // 2.9 seconds gives 2000 ms; 0.4, a negative value or NaN gives 1000 ms.
    if (whole < 1.0) whole = 1.0;
    // Keeps the result within int: at most 2147483 seconds, or 2147483000 ms.
    constexpr double maxSeconds = static_cast<double>(std::numeric_limits<int>::max() / 1000);
    if (whole > maxSeconds) whole = maxSeconds;
    return static_cast<long>(whole) * 1000L;
}

DockerReply UnixSocketTransport::request(std::string_view method, std::string_view path,
                                         const DockerCallLimits& limits) const {
    if (path_.size() > maxPathBytes) throw DockerError::notRunning();
    std::vector<Exchange> exchange(1);
    exchange[0].path = path;
    exchange[0].request = requestText(method, path);
    // A waitLimit given for this call replaces the transport's own time-out.
    runAll(exchange, path_, std::chrono::milliseconds(appliedMillis(limits.waitLimit.value_or(timeout_))),
           limits);
    if (exchange[0].error) throw *exchange[0].error;
    if (!exchange[0].reply) throw DockerError::badResponse();
    return std::move(*exchange[0].reply);
}

std::vector<std::optional<DockerReply>>
UnixSocketTransport::requestAll(std::string_view method, const std::vector<std::string>& paths,
                                const DockerCallLimits& limits) const {
    // One slot per path, in the same order; a slot stays empty when its exchange failed, and the
    // reason is not passed on.
    std::vector<std::optional<DockerReply>> replies(paths.size());
    if (paths.empty() || path_.size() > maxPathBytes) return replies;
    // Sized once and not grown afterwards, since runAll keeps pointers to its elements.
    std::vector<Exchange> exchanges(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        exchanges[i].path = paths[i];
        exchanges[i].request = requestText(method, paths[i]);
    }
    runAll(exchanges, path_, std::chrono::milliseconds(appliedMillis(limits.waitLimit.value_or(timeout_))),
           limits);
    for (std::size_t i = 0; i < paths.size(); ++i)
        replies[i] = std::move(exchanges[i].reply);
    return replies;
}

} // namespace havlorn
