/*
 * Runs one blocking HTTP exchange with a server on this machine and returns the reply body or
 * throws LocalHTTPError. get() and post() both go through exchange(), where a null body pointer
 * means GET; an empty JSON string is still a POST. The URL check comes first, so a refused URL
 * never gets as far as a transfer. Failures then split by stage: no reply from libcurl is a
 * transport error, a reply outside 200-299 a badServerResponse.
 */
#include "HavlornCore/localmodels/linux/CurlLocalHTTP.h"

#include "HavlornCore/system/CurlHandle.h"

#include <memory>

namespace havlorn {

namespace {

struct UrlHandle {
    CURLU* handle = curl_url();
    ~UrlHandle() {
        if (handle) curl_url_cleanup(handle);
    }
};

std::string part(CURLU* url, CURLUPart which) {
    char* value = nullptr;
    if (curl_url_get(url, which, &value, 0) != CURLUE_OK || !value) return {};
    std::string out(value);
    curl_free(value);
    return out;
}

std::string exchange(const std::string& url, const std::string* jsonBody) {
    if (!CurlLocalHTTP::isLoopbackURL(url))
        throw LocalHTTPError(LocalHTTPError::Kind::unsupportedURL, "Only http://127.0.0.1 is allowed: " + url);
    curl::Easy easy;
    if (!easy) throw LocalHTTPError(LocalHTTPError::Kind::transport, "Could not start an HTTP request");
    CURL* h = easy.get();
    curl::CappedBody body;
    body.cap = CurlLocalHTTP::maxReplyBytes;
    body.attach(h);
    curl::Headers headers;
    if (jsonBody) headers.append("Content-Type: application/json");

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(h, CURLOPT_PROXY, ""); // never a proxy, even when the environment names one
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(CurlLocalHTTP::timeout * 1000));
    if (jsonBody) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // libcurl keeps this pointer without copying the bytes, so the caller's string must stay
        // alive and unchanged until curl_easy_perform returns. The explicit size below stops
        // libcurl from measuring the body with strlen.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, jsonBody->data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(jsonBody->size()));
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }

    CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK)
        throw LocalHTTPError(LocalHTTPError::Kind::transport, std::string("Request failed: ") + curl_easy_strerror(code));
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        throw LocalHTTPError(LocalHTTPError::Kind::badServerResponse, "HTTP status " + std::to_string(status));
    return std::move(body.data);
}

} // namespace

bool CurlLocalHTTP::isLoopbackURL(const std::string& url) {
    curl::globalInit();
    UrlHandle parsed;
    if (!parsed.handle || curl_url_set(parsed.handle, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    return part(parsed.handle, CURLUPART_SCHEME) == "http" && part(parsed.handle, CURLUPART_HOST) == "127.0.0.1";
}

std::string CurlLocalHTTP::get(const std::string& url) const { return exchange(url, nullptr); }

std::string CurlLocalHTTP::post(const std::string& url, const std::string& json) const { return exchange(url, &json); }

} // namespace havlorn
