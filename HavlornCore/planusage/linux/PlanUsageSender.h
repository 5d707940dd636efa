// Sends the plan-usage request over HTTPS with libcurl and hands back the
// status and body. HTTPS only (no fall-back to plain HTTP), certificate and
// host verified, no redirects (the token never follows one to another host),
// never verbose, 15 s in total, loopback never through a proxy, a reply over
// 64 MiB refused. The CA file is a parameter so tests can trust a throwaway
// certificate; without one the system's trust store is used.
// Used by the plan-usage poller from its worker. Thread-safe: immutable.
#pragma once

#include "HavlornCore/planusage/PlanUsageRequest.h"

#include <cstddef>
#include <optional>
#include <string>

namespace havlorn {

class PlanUsageSender {
  public:
    static constexpr std::size_t maxReplyBytes = 64u * 1024u * 1024u;

    explicit PlanUsageSender(std::optional<std::string> caFile = std::nullopt);

    PlanUsageResponse send(const PlanUsageHTTPRequest& request) const;
    // send() as the poller takes it.
    static PlanUsageSend sending();

  private:
    std::optional<std::string> caFile_;
};

} // namespace havlorn
