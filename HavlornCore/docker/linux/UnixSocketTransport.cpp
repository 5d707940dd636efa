#include "HavlornCore/docker/linux/UnixSocketTransport.h"

#include "HavlornCore/system/CurlHandle.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

namespace havlorn {

namespace {

// One prepared exchange: the handle, its headers and its body sink live
// together until the transfer is done.
struct Exchange {
    using Clock = std::chrono::steady_clock;

    curl::Easy easy;
    curl::Headers headers{{"Accept:", "Content-Type:", "Content-Length: 0", "Connection: close"}};
    curl::CappedBody body;
    std::string url;
    std::string method;
    // Whether the last head seen ended with its empty line: libcurl takes a
    // head cut off by the close as complete, the engine's client must not.
    bool headEnded = false;
    // The time-out bounds each wait for the engine, not the whole reply: a
    // reply that keeps streaming keeps the request alive.
    Clock::duration silenceLimit{};
    Clock::time_point lastActivity = Clock::now();
    curl_off_t received = 0;
    curl_off_t sent = 0;

    static std::size_t onHeader(char* bytes, std::size_t size, std::size_t count, void* self) {
        auto* ex = static_cast<Exchange*>(self);
        const std::string_view line(bytes, size * count);
        ex->lastActivity = Clock::now();
        if (line.substr(0, 5) == "HTTP/")
            ex->headEnded = false;
        else if (line == "\r\n" || line == "\n")
            ex->headEnded = true;
        return size * count;
    }

    static int onProgress(void* self, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
        auto* ex = static_cast<Exchange*>(self);
        const auto now = Clock::now();
        if (down != ex->received || up != ex->sent) {
            ex->received = down;
            ex->sent = up;
            ex->lastActivity = now;
        }
        return now - ex->lastActivity > ex->silenceLimit ? 1 : 0; // non-zero aborts the transfer
    }
};

std::unique_ptr<Exchange> prepare(const std::string& socketPath, std::string_view method,
                                  std::string_view path, long timeoutMillis) {
    auto ex = std::make_unique<Exchange>();
    if (!ex->easy) return nullptr;
    CURL* h = ex->easy.get();
    ex->url = "http://docker";
    ex->url.append(path);
    ex->method = std::string(method);
    ex->body.cap = UnixSocketTransport::maxReplyBytes;
    ex->body.attach(h);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Exchange::onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, ex.get());
    curl_easy_setopt(h, CURLOPT_UNIX_SOCKET_PATH, socketPath.c_str());
    curl_easy_setopt(h, CURLOPT_URL, ex->url.c_str());
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, ex->method.c_str());
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_HTTP09_ALLOWED, 0L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Havlorn");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, ex->headers.get());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
    // The body runs to the close: a Content-Length is not consulted.
    curl_easy_setopt(h, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeoutMillis);
    ex->silenceLimit = std::chrono::milliseconds(timeoutMillis);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Exchange::onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, ex.get());
    return ex;
}

// The outcome of a finished transfer: the reply, or the error to throw.
DockerReply finish(Exchange& ex, CURLcode code) {
    CURL* h = ex.easy.get();
    switch (code) {
    case CURLE_OK:
    // A reply cut short inside a chunk, or before its last chunk, and one
    // that fell silent for longer than the time-out: what came so far.
    case CURLE_PARTIAL_FILE:
    case CURLE_ABORTED_BY_CALLBACK: {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (status <= 0 || !ex.headEnded) throw DockerError::badResponse();
        return DockerReply{static_cast<int>(status), std::move(ex.body.data)};
    }
    case CURLE_COULDNT_CONNECT: {
        long osErrno = 0;
        curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
        if (osErrno == EACCES || osErrno == EPERM) throw DockerError::permissionDenied();
        throw DockerError::notRunning();
    }
    case CURLE_FAILED_INIT:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_SEND_ERROR:
        throw DockerError::notRunning();
    default:
        // Nothing received, a silence over the time-out, a malformed head or
        // chunk or a reply over the cap: connected, but no usable answer.
        throw DockerError::badResponse();
    }
}

} // namespace

UnixSocketTransport::UnixSocketTransport(std::string path, double timeout)
    : path_(std::move(path)), timeout_(timeout) {}

long UnixSocketTransport::appliedMillis(double seconds) {
    // Whole seconds, as the engine client has always counted them; at least
    // one, so a tiny or broken value never means "wait forever".
    double whole = std::isfinite(seconds) ? std::trunc(seconds) : 1.0;
    if (whole < 1.0) whole = 1.0;
    constexpr double maxSeconds = static_cast<double>(std::numeric_limits<long>::max() / 1000);
    if (whole > maxSeconds) whole = maxSeconds;
    return static_cast<long>(whole) * 1000L;
}

DockerReply UnixSocketTransport::request(std::string_view method, std::string_view path,
                                         std::optional<double> timeLimit) const {
    if (path_.size() > maxPathBytes) throw DockerError::notRunning();
    auto ex = prepare(path_, method, path, appliedMillis(timeLimit.value_or(timeout_)));
    if (!ex) throw DockerError::notRunning();
    return finish(*ex, curl_easy_perform(ex->easy.get()));
}

std::vector<std::optional<DockerReply>>
UnixSocketTransport::requestAll(std::string_view method, const std::vector<std::string>& paths) const {
    std::vector<std::optional<DockerReply>> replies(paths.size());
    if (paths.empty() || path_.size() > maxPathBytes) return replies;

    curl::globalInit();
    CURLM* multi = curl_multi_init();
    if (!multi) return replies;
    const long millis = appliedMillis(timeout_);
    std::vector<std::unique_ptr<Exchange>> exchanges(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        exchanges[i] = prepare(path_, method, paths[i], millis);
        if (exchanges[i]) {
            curl_easy_setopt(exchanges[i]->easy.get(), CURLOPT_PRIVATE, reinterpret_cast<char*>(i));
            curl_multi_add_handle(multi, exchanges[i]->easy.get());
        }
    }

    int running = 0;
    do {
        if (curl_multi_perform(multi, &running) != CURLM_OK) break;
        if (running > 0 && curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) break;
    } while (running > 0);

    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        char* tag = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &tag);
        const auto index = reinterpret_cast<std::size_t>(tag);
        if (index >= exchanges.size() || !exchanges[index]) continue;
        try {
            replies[index] = finish(*exchanges[index], message->data.result);
        } catch (const DockerError&) {
            replies[index] = std::nullopt;
        }
    }
    for (auto& ex : exchanges)
        if (ex) curl_multi_remove_handle(multi, ex->easy.get());
    curl_multi_cleanup(multi);
    return replies;
}

} // namespace havlorn
