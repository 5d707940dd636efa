#include "HavlornCore/control/linux/ProcessLimits.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <sys/resource.h>

namespace havlorn::ProcessLimits {

namespace {

std::optional<std::int64_t> readNumber(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string text;
    if (!(in >> text)) return std::nullopt; // "max" and junk: no limit
    try {
        std::size_t used = 0;
        const long long v = std::stoll(text, &used);
        if (used != text.size() || v <= 0) return std::nullopt;
        return v;
    } catch (...) {
        return std::nullopt;
    }
}

// The tightest pids.max on the way from this program's cgroup to the root.
std::optional<std::int64_t> cgroupLimit(const std::filesystem::path& procRoot, const std::filesystem::path& cgroupRoot) {
    std::ifstream in(procRoot / "self/cgroup");
    std::string line;
    std::optional<std::int64_t> best;
    auto take = [&](std::optional<std::int64_t> v) {
        if (v && (!best || *v < *best)) best = v;
    };
    while (std::getline(in, line)) {
        // "0::/user.slice/..." (v2) or "5:pids:/user.slice" (v1)
        const auto first = line.find(':');
        const auto second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::filesystem::path rel = line.substr(second + 1);
        std::filesystem::path base;
        if (controllers.empty()) base = cgroupRoot;
        else if (controllers == "pids") base = cgroupRoot / "pids";
        else continue;
        for (auto p = rel.relative_path();; p = p.parent_path()) {
            take(readNumber(base / p / "pids.max"));
            if (p.empty()) break;
        }
    }
    return best;
}

} // namespace

std::int64_t systemLimit(const std::filesystem::path& procRoot, const std::filesystem::path& cgroupRoot) {
    std::optional<std::int64_t> least;
    for (auto v : {readNumber(procRoot / "sys/kernel/pid_max"), readNumber(procRoot / "sys/kernel/threads-max"),
                   cgroupLimit(procRoot, cgroupRoot)})
        if (v && (!least || *v < *least)) least = v;
    return least.value_or(0);
}

std::int64_t perUserLimit() {
    rlimit lim{};
    if (getrlimit(RLIMIT_NPROC, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return 0;
    return static_cast<std::int64_t>(std::min<rlim_t>(lim.rlim_cur, INT64_MAX));
}

} // namespace havlorn::ProcessLimits
