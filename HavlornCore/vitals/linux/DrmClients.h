// Per-app GPU use from the DRM clients' fdinfo (kernels from 5.19; amdgpu,
// i915, xe and others): each own process's descriptors that link to
// /dev/dri/ are found once per process identity (and looked for again at
// most every 10 s), their drm-engine-* nanoseconds summed once per
// drm-client-id, and the growth over the interval turned into each app's
// share of it in percent. A driver without engine keys gives nothing, so the
// pages fall back to ranking by CPU.
// Thread-safety: one thread at a time (the monitor's read thread).
#pragma once

#include "HavlornCore/vitals/PidTable.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace havlorn {

class DrmClients {
  public:
    struct FdInfo {
        std::uint64_t clientID = 0;
        std::uint64_t engineNanoseconds = 0; // all drm-engine-* keys summed
        bool operator==(const FdInfo&) const = default;
    };
    // None without a drm-client-id or without any engine key.
    static std::optional<FdInfo> parse(std::string_view fdinfo);

    explicit DrmClients(std::filesystem::path proc = "/proc");

    // Percent of the interval per app name, for the pids of appOfPID that are
    // ours; none while no client of ours reported engine time yet.
    std::optional<std::map<std::string, double>> sample(const PidTable<std::string>& appOfPID,
                                                        std::uint32_t uid,
                                                        std::chrono::steady_clock::time_point now);

  private:
    struct Process {
        std::uint64_t startTicks = 0;
        std::set<int> descriptors;
        std::chrono::steady_clock::time_point foundAt;
    };
    std::filesystem::path proc_;
    std::unordered_map<std::int32_t, Process> processes_;
    std::map<std::uint64_t, std::uint64_t> lastNanoseconds_; // by client id
    std::optional<std::chrono::steady_clock::time_point> lastAt_;
};

} // namespace havlorn
