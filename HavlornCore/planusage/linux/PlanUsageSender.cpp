/*
 * Turns a PlanUsageHTTPRequest into one blocking libcurl transfer and its result into a
 * PlanUsageResponse. Failures come back as values: status 0 with an error text when the transfer
 * fails, otherwise the server's status and body, even for a 401 or 500.
 */
#include "HavlornCore/planusage/linux/PlanUsageSender.h"

#include "HavlornCore/system/CurlHandle.h"

namespace havlorn {

PlanUsageSender::PlanUsageSender(std::optional<std::string> caFile) : caFile_(std::move(caFile)) {}

PlanUsageSend PlanUsageSender::sending() {
    // Each call builds its own sender, so the CA file passed with the request is the one used and
    // the returned function holds no state.
    return [](const PlanUsageHTTPRequest& request, const std::optional<std::string>& caFile) {
        return PlanUsageSender(caFile).send(request);
    };
}

PlanUsageResponse PlanUsageSender::send(const PlanUsageHTTPRequest& request) const {
    curl::Easy easy;
    if (!easy) return PlanUsageResponse{0, {}, "could not start a transfer"};
    CURL* h = easy.get();
    curl::CappedBody body;
    body.cap = maxReplyBytes;
    body.attach(h);
    curl::Headers headers;
    for (const auto& [name, value] : request.headers)
        headers.append(name + ": " + value);

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    // This changes only the method word on the request line; no body is attached, whatever the
    // method says.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Other hosts may still go through a proxy named in the environment.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout * 1000));
    if (caFile_) curl_easy_setopt(h, CURLOPT_CAINFO, caFile_->c_str());

    // libcurl writes here during the transfer, so the buffer must outlive curl_easy_perform. It
    // starts zeroed because some failures leave it empty, and then the code's general text is
    // used.
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);

    if (const CURLcode code = curl_easy_perform(h); code != CURLE_OK)
        return PlanUsageResponse{
            0, {}, errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(code))};
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return PlanUsageResponse{static_cast<int>(status), std::move(body.data), {}};
}

} // namespace havlorn
