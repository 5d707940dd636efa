// Per-app GPU use from the DRM clients' fdinfo (kernels from 5.19; amdgpu,
#include "HavlornCore/vitals/PidTable.h"
// i915, xe and others): each own process's descriptors that link to
#include "HavlornCore/vitals/PidTable.h"
// /dev/dri/ are found once per process identity (and looked for again at
#include "HavlornCore/vitals/PidTable.h"
// most every 10 s), their drm-engine-* nanoseconds summed once per
#include "HavlornCore/vitals/PidTable.h"
// drm-client-id, and the growth over the interval turned into each app's
#include "HavlornCore/vitals/PidTable.h"
// share of it in percent. A driver without engine keys gives nothing, so the
#include "HavlornCore/vitals/PidTable.h"
// pages fall back to ranking by CPU.
#include "HavlornCore/vitals/PidTable.h"
// Thread-safety: one thread at a time (the monitor's read thread).
#include "HavlornCore/vitals/PidTable.h"
#pragma once
#include "HavlornCore/vitals/PidTable.h"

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

#include "HavlornCore/vitals/PidTable.h"
namespace havlorn {
#include "HavlornCore/vitals/PidTable.h"

#include "HavlornCore/vitals/PidTable.h"
class DrmClients {
#include "HavlornCore/vitals/PidTable.h"
  public:
#include "HavlornCore/vitals/PidTable.h"
    struct FdInfo {
#include "HavlornCore/vitals/PidTable.h"
        std::uint64_t clientID = 0;
#include "HavlornCore/vitals/PidTable.h"
        std::uint64_t engineNanoseconds = 0; // all drm-engine-* keys summed
#include "HavlornCore/vitals/PidTable.h"
        bool operator==(const FdInfo&) const = default;
#include "HavlornCore/vitals/PidTable.h"
    };
#include "HavlornCore/vitals/PidTable.h"
    // None without a drm-client-id or without any engine key.
#include "HavlornCore/vitals/PidTable.h"
    static std::optional<FdInfo> parse(std::string_view fdinfo);
#include "HavlornCore/vitals/PidTable.h"

#include "HavlornCore/vitals/PidTable.h"
    explicit DrmClients(std::filesystem::path proc = "/proc");
#include "HavlornCore/vitals/PidTable.h"

#include "HavlornCore/vitals/PidTable.h"
    // Percent of the interval per app name, for the pids of appOfPID that are
#include "HavlornCore/vitals/PidTable.h"
    // ours; none while no client of ours reported engine time yet.
#include "HavlornCore/vitals/PidTable.h"
    std::optional<std::map<std::string, double>> sample(const PidTable<std::string>& appOfPID,
#include "HavlornCore/vitals/PidTable.h"
                                                        std::uint32_t uid,
#include "HavlornCore/vitals/PidTable.h"
                                                        std::chrono::steady_clock::time_point now);
#include "HavlornCore/vitals/PidTable.h"

#include "HavlornCore/vitals/PidTable.h"
  private:
#include "HavlornCore/vitals/PidTable.h"
    struct Process {
#include "HavlornCore/vitals/PidTable.h"
        std::uint64_t startTicks = 0;
#include "HavlornCore/vitals/PidTable.h"
        std::set<int> descriptors;
#include "HavlornCore/vitals/PidTable.h"
        std::chrono::steady_clock::time_point foundAt;
#include "HavlornCore/vitals/PidTable.h"
    };
#include "HavlornCore/vitals/PidTable.h"
    std::filesystem::path proc_;
#include "HavlornCore/vitals/PidTable.h"
    std::unordered_map<std::int32_t, Process> processes_;
#include "HavlornCore/vitals/PidTable.h"
    std::map<std::uint64_t, std::uint64_t> lastNanoseconds_; // by client id
#include "HavlornCore/vitals/PidTable.h"
    std::optional<std::chrono::steady_clock::time_point> lastAt_;
#include "HavlornCore/vitals/PidTable.h"
};
#include "HavlornCore/vitals/PidTable.h"

#include "HavlornCore/vitals/PidTable.h"
} // namespace havlorn
#include "HavlornCore/vitals/PidTable.h"
