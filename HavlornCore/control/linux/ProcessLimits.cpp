/*
 * Measures how full the task table is from small text files under procRoot and cgroupRoot, both
 * passed in by the caller. The system-wide count and limit are read first, then replaced by the
 * fullest pids cgroup above this program when that one is at least as full. Throughout, a limit of
 * 0 means that none is known. The per-process thread count and the per-user limit stand apart from
 * that path and share no state with it.
 */
#include "HavlornCore/control/linux/ProcessLimits.h"

#include "HavlornCore/process/linux/ProcFsParse.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn::ProcessLimits {

namespace {

// The whole text must be one number above 0. A file that holds 0 therefore reads as none, which
// keeps 0 free to mean an unknown limit.
std::optional<std::int64_t> parsePositive(std::string_view text) {
    std::int64_t v = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (error != std::errc() || end != text.data() + text.size() || v <= 0) return std::nullopt;
    return v;
}

// Every file read here is a line or a few lines the kernel writes.
constexpr std::size_t kFileLimit = 64 * 1024;

std::optional<std::string> readText(const std::filesystem::path& file) {
    return readBoundedFile(file, kFileLimit, true);
}

// The white-space separated words of a text.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    for (;;) {
        at = text.find_first_not_of(" \t\n\r\f\v", at);
        if (at == std::string_view::npos) return out;
        const auto end = text.find_first_of(" \t\n\r\f\v", at);
        out.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) return out;
        at = end;
    }
}

// The first word of a file as a positive number; "max" and junk: none.
std::optional<std::int64_t> readNumber(const std::filesystem::path& file) {
    const auto text = readText(file);
    if (!text) return std::nullopt;
    const auto all = words(*text);
    if (all.empty()) return std::nullopt;
    return parsePositive(all.front());
}

// "0.50 0.40 0.30 2/1500 12345": the total after the slash.
std::optional<std::int64_t> systemTasks(const std::filesystem::path& procRoot) {
    const auto text = readText(procRoot / "loadavg");
    if (!text) return std::nullopt;
    const auto all = words(*text);
    if (all.size() < 4) return std::nullopt;
    const auto slash = all[3].find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    return parsePositive(all[3].substr(slash + 1));
}

// The fullest pids cgroup on the way from this program's cgroup to the root.
std::optional<Fill> cgroupFill(const std::filesystem::path& procRoot,
                               const std::filesystem::path& cgroupRoot) {
    const auto text = readText(procRoot / "self/cgroup");
    std::optional<Fill> fullest;
    if (!text) return fullest;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        // "0::/user.slice/..." (v2) or "5:pids:/user.slice" (v1)
        const auto first = line.find(':');
        // With no first colon, first + 1 wraps to 0 and this search finds nothing either; the
        // check below covers both.
        const auto second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::filesystem::path base;
        if (controllers.empty())
            base = cgroupRoot;
        else if (controllers == "pids")
            base = cgroupRoot / "pids";
        else
            continue;
        // The path in the line starts with a slash, and appending an absolute path would discard
        // base, so it is made relative first.
        const std::filesystem::path rel = std::filesystem::path(line.substr(second + 1)).relative_path();
        // Climbs one parent at a time: user.slice/app, user.slice, then the empty path, which is
        // base itself. An ancestor can be fuller than the program's own cgroup, and its limit
        // binds just the same.
        for (auto p = rel;; p = p.parent_path()) {
            const auto limit = readNumber(base / p / "pids.max");
            // Without a limit at this level the count is of no use, so its file is not read.
            const auto current = limit ? readNumber(base / p / "pids.current") : std::nullopt;
            // Compared as current × other limit, so no division rounds.
            if (limit && current &&
                (!fullest || static_cast<long double>(*current) * fullest->limit >
                                 static_cast<long double>(fullest->used) * *limit))
                fullest = Fill{*current, *limit};
            if (p.empty()) break;
        }
    }
    return fullest;
}

} // namespace

Fill systemFill(const std::filesystem::path& procRoot, const std::filesystem::path& cgroupRoot) {
    Fill fill;
    fill.used = systemTasks(procRoot).value_or(0);
    // Takes the smaller limit that could be read: pid_max 32768 and threads-max 127000 give 32768.
    for (auto v : {pidMax(procRoot), readNumber(procRoot / "sys/kernel/threads-max")})
        if (v && (fill.limit == 0 || *v < fill.limit)) fill.limit = *v;
    // Cross-multiplied like the walk above, and the cgroup wins a tie. 1500 of 32768 against a
    // cgroup at 90 of 100 compares 90 × 32768 = 2949120 with 1500 × 100 = 150000, so the cgroup is
    // reported. With no system limit the cgroup is taken as it is.
    if (const auto cgroup = cgroupFill(procRoot, cgroupRoot);
        cgroup && (fill.limit == 0 || static_cast<long double>(cgroup->used) * fill.limit >=
                                          static_cast<long double>(fill.used) * cgroup->limit))
        fill = *cgroup;
    return fill;
}

std::optional<std::int64_t> pidMax(const std::filesystem::path& procRoot) {
    return readNumber(procRoot / "sys/kernel/pid_max");
}

std::int64_t threadsOf(const std::vector<std::int32_t>& pids, const std::filesystem::path& procRoot) {
    std::int64_t threads = 0;
    for (const auto pid : pids) {
        const auto stat = readText(procRoot / std::to_string(pid) / "stat");
        if (!stat) {
            // Gone since the snapshot: nothing to count; unreadable: itself.
            if (std::filesystem::exists(procRoot / std::to_string(pid))) ++threads;
            continue;
        }
        const auto fields = procfs::parseStat(*stat);
        // A stat line that does not parse still belongs to a process, so it counts as one thread.
        threads += fields ? fields->numThreads : 1;
    }
    return threads;
}

std::int64_t perUserLimit() {
    // The kernel does not hold root to it.
    if (::getuid() == 0) return 0;
    rlimit lim{};
    if (getrlimit(RLIMIT_NPROC, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return 0;
    // rlim_t is unsigned; capping it before the cast keeps a huge limit from turning negative.
    return static_cast<std::int64_t>(std::min<rlim_t>(lim.rlim_cur, INT64_MAX));
}

} // namespace havlorn::ProcessLimits
