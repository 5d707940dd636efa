/*
 * Builds the usage request as plain data and words the outcome of its answer, without doing any
 * network work itself.
 */
#include "HavlornCore/planusage/PlanUsageRequest.h"

#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/foundation/Version.h"

namespace havlorn::PlanUsageRequest {

std::string userAgent() { return "Havlorn/" + std::string(version); }

std::string url(std::string_view baseURL) {
    // Plain joining with no slash handling: the base must not end in "/", or the path would start
    // with two.
    std::string out(baseURL);
    out.append(path);
    return out;
}

PlanUsageHTTPRequest make(const std::string& token, std::string_view baseURL) {
    PlanUsageHTTPRequest request;
    request.url = url(baseURL);
    request.headers = {{"Authorization", "Bearer " + token},
                       {"anthropic-beta", "oauth-2025-04-20"},
                       {"User-Agent", userAgent()}};
    request.timeout = timeout;
    return request;
}

std::string status(int httpCode) {
    switch (httpCode) {
    case 200: return "Up to date";
    case 401:
    case 403: return "The token was refused. Paste a fresh one.";
    case 429: return "Rate limited, trying again in 10 minutes";
    // A transport failure arrives as 0 and reads "Could not check (HTTP 0)".
    default: return "Could not check (HTTP " + text::formatInt(httpCode) + ")";
    }
}

} // namespace havlorn::PlanUsageRequest
