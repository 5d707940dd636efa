// Signals to the processes of one app as the usage sample listed them. The
// sample may be up to a tick old, so each member is pinned first and
// signalled only while the process holding its pid still has the sampled
// start time and belongs to this user: a pid the kernel gave to another
// process since the sample is never touched.
// Thread-safe: as safe as the signaller and inspector given.
#pragma once

#include "HavlornCore/control/Signaller.h"
#include "HavlornCore/process/ProcessRecord.h"
#include "HavlornCore/vitals/AppUsage.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace havlorn::AppSignals {

// The process that stands for the app: its main pid, else its first member.
std::optional<ProcUsage> mainProcess(const AppUsage& app);

// Whether the process still is the sampled one and ours.
bool stillOurs(const ProcUsage& proc, const ProcessInspecting& inspector, std::uint32_t uid);

// The members, each checked as above, that `signal` reached.
std::vector<std::int32_t> signal(const AppUsage& app, int signal, const Signaller& signaller,
                                 const ProcessInspecting& inspector, std::uint32_t uid);
// The same for chosen members only.
std::vector<std::int32_t> signal(const std::vector<ProcUsage>& procs, int signal, const Signaller& signaller,
                                 const ProcessInspecting& inspector, std::uint32_t uid);

} // namespace havlorn::AppSignals
