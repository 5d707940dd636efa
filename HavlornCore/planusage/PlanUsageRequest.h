// The one request that reads the user's AI plan usage from the vendor's OAuth
// usage endpoint, and the status line for each HTTP status of its answer.
// The plan-usage poller makes the request with the token of one account and
// sends it through a PlanUsageSend (PlanUsageSender, planusage/linux/). The
// base URL is a parameter so tests can aim at a local server; the product's
// is https.
// Thread-safe: pure functions.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace havlorn {

struct PlanUsageHTTPRequest {
    std::string url;
    std::string method = "GET";
    std::vector<std::pair<std::string, std::string>> headers; // in sending order
    double timeout = 15;                                      // seconds

    bool operator==(const PlanUsageHTTPRequest&) const = default;
};

struct PlanUsageResponse {
    int status = 0; // 0 when there was no HTTP answer
    std::string body;
    // The transport's own text when no HTTP answer came (libcurl's error
    // buffer, else its code's text); empty otherwise.
    std::string error;
    bool operator==(const PlanUsageResponse&) const = default;
};

// Sends one request, trusting the CA file given (none: the system's store).
using PlanUsageSend =
    std::function<PlanUsageResponse(const PlanUsageHTTPRequest&, const std::optional<std::string>& caFile)>;

namespace PlanUsageRequest {

inline constexpr std::string_view defaultBaseURL = "https://api.anthropic.com";
inline constexpr std::string_view path = "/api/oauth/usage";
// "Havlorn/" and the project's version.
std::string userAgent();
inline constexpr double timeout = 15;

// baseURL + "/api/oauth/usage".
std::string url(std::string_view baseURL = defaultBaseURL);

// GET with, in order: "Authorization: Bearer <token>",
// "anthropic-beta: oauth-2025-04-20", "User-Agent: " + userAgent(); 15 s.
PlanUsageHTTPRequest make(const std::string& token, std::string_view baseURL = defaultBaseURL);

// "Up to date", the refused text for 401/403, the rate-limit text for 429,
// else "Could not check (HTTP <code>)" (0 when there was no HTTP answer).
std::string status(int httpCode);

} // namespace PlanUsageRequest

} // namespace havlorn
