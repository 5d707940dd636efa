#include "HavlornCore/control/linux/ProcessLimits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace havlorn::ProcessLimits {

namespace {

std::optional<std::int64_t> parsePositive(std::string_view text) {
    std::int64_t v = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (error != std::errc() || end != text.data() + text.size() || v <= 0) return std::nullopt;
    return v;
}

// The first word of a file as a positive number; "max" and junk: none.
std::optional<std::int64_t> readNumber(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string text;
    if (!(in >> text)) return std::nullopt;
    return parsePositive(text);
}

std::optional<std::string> readText(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// "0.50 0.40 0.30 2/1500 12345": the total after the slash.
std::optional<std::int64_t> systemTasks(const std::filesystem::path& procRoot) {
    std::ifstream in(procRoot / "loadavg");
    std::string one, five, fifteen, entities;
    if (!(in >> one >> five >> fifteen >> entities)) return std::nullopt;
    const auto slash = entities.find('/');
    if (slash == std::string::npos) return std::nullopt;
    return parsePositive(std::string_view(entities).substr(slash + 1));
}

// The fullest pids cgroup on the way from this program's cgroup to the root.
std::optional<Fill> cgroupFill(const std::filesystem::path& procRoot,
                               const std::filesystem::path& cgroupRoot) {
    std::ifstream in(procRoot / "self/cgroup");
    std::string line;
    std::optional<Fill> fullest;
    while (std::getline(in, line)) {
        // "0::/user.slice/..." (v2) or "5:pids:/user.slice" (v1)
        const auto first = line.find(':');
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
        const std::filesystem::path rel = std::filesystem::path(line.substr(second + 1)).relative_path();
        for (auto p = rel;; p = p.parent_path()) {
            const auto limit = readNumber(base / p / "pids.max");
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

// num_threads, the 20th field of stat: the 18th word after the name's ')'.
std::optional<std::int64_t> threadsField(std::string_view stat) {
    const auto close = stat.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::istringstream words{std::string(stat.substr(close + 1))};
    std::string word;
    for (int i = 0; i < 18; ++i)
        if (!(words >> word)) return std::nullopt;
    return parsePositive(word);
}

} // namespace

Fill systemFill(const std::filesystem::path& procRoot, const std::filesystem::path& cgroupRoot) {
    Fill fill;
    fill.used = systemTasks(procRoot).value_or(0);
    for (auto v :
         {readNumber(procRoot / "sys/kernel/pid_max"), readNumber(procRoot / "sys/kernel/threads-max")})
        if (v && (fill.limit == 0 || *v < fill.limit)) fill.limit = *v;
    if (const auto cgroup = cgroupFill(procRoot, cgroupRoot);
        cgroup && (fill.limit == 0 || static_cast<long double>(cgroup->used) * fill.limit >=
                                          static_cast<long double>(fill.used) * cgroup->limit))
        fill = *cgroup;
    return fill;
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
        threads += threadsField(*stat).value_or(1);
    }
    return threads;
}

std::int64_t perUserLimit() {
    // The kernel does not hold root to it.
    if (::getuid() == 0) return 0;
    rlimit lim{};
    if (getrlimit(RLIMIT_NPROC, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return 0;
    return static_cast<std::int64_t>(std::min<rlim_t>(lim.rlim_cur, INT64_MAX));
}

} // namespace havlorn::ProcessLimits
