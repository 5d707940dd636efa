/*
 * Works out the GPU share of each app in percent from the engine times that DRM drivers report in
 * a process's fdinfo. A pass finds the /dev/dri descriptors of the given processes, reads their
 * counters, and divides the growth since the previous pass by the time between the two. Descriptor
 * lists and counters are therefore kept from pass to pass, and a first pass can only report zeros.
 * Counters are held by DRM client id, so a client reached through several descriptors counts once.
 */
#include "HavlornCore/vitals/linux/DrmClients.h"

#include "HavlornCore/process/linux/ProcFsParse.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <charconv>
#include <utility>

namespace havlorn {

namespace {

// How long a descriptor list is reused before the fd folder is scanned again; a GPU descriptor
// opened just after a scan can go unnoticed this long.
constexpr auto kRecheck = std::chrono::seconds(10);

// Reads the leading digits and ignores what follows, so "123 ns" gives 123. No digits, or a value
// beyond 64 bits, gives nullopt.
std::optional<std::uint64_t> number(std::string_view text) {
    text = text::trimBlanks(text);
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc()) return std::nullopt;
    return v;
}

// The start in clock ticks since boot; 0 when stat cannot be read.
std::uint64_t startTicks(const std::filesystem::path& stat) {
    const auto text = readWholeFile(stat);
    const auto fields = text ? procfs::parseStat(*text) : std::nullopt;
    return fields ? fields->starttime : 0;
}

// Whose process it is: the effective uid of status, as the process table
// reads it; the folder of a process that is not dumpable belongs to root.
bool ownedBy(const std::filesystem::path& dir, std::uint32_t uid) {
    const auto text = readWholeFile(dir / "status");
    const auto fields = text ? procfs::parseStatus(*text) : std::nullopt;
    // An unreadable status counts as not owned, so a process that has just exited is passed over.
    return fields && fields->effectiveUID == uid;
}

} // namespace

// Adds up the time of all engines: client id 7 with 500 ns of render and 200 ns of video gives
// client 7 with 700.
std::optional<DrmClients::FdInfo> DrmClients::parse(std::string_view fdinfo) {
    FdInfo info;
    bool client = false, engine = false;
    for (const auto line : text::lines(fdinfo)) {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const auto key = line.substr(0, colon);
        auto value = text::trimBlanks(line.substr(colon + 1));
        if (key == "drm-client-id") {
            if (const auto id = number(value)) {
                info.clientID = *id;
                client = true;
            }
        } else if (key.starts_with("drm-engine-") && !key.starts_with("drm-engine-capacity-")) {
            // Capacity keys share the prefix but hold a number of engines, not a time, and so are
            // kept out of the sum.
            if (value.ends_with(" ns")) value.remove_suffix(3);
            if (const auto ns = number(value)) {
                info.engineNanoseconds += *ns;
                engine = true;
            }
        }
    }
    // A driver that reports no engine time offers nothing to compare.
    if (!client || !engine) return std::nullopt;
    return info;
}

DrmClients::DrmClients(std::filesystem::path proc) : proc_(std::move(proc)) {}

std::optional<std::map<std::string, double>> DrmClients::sample(const PidTable<std::string>& appOfPID,
                                                                std::uint32_t uid,
                                                                std::chrono::steady_clock::time_point now) {
    std::map<std::uint64_t, std::pair<std::uint64_t, std::string>> clients; // id -> ns, app
    std::unordered_map<std::int32_t, Process> seen;
    for (const auto& [pid, app] : appOfPID) {
        // Most processes hold no GPU descriptor: one found without any lately
        // waits for its recheck unread (a reused pid is found then too, as a
        // descriptor opened later is), since reading every process's stat
        // each pass cost more than all the rest.
        if (const auto it = processes_.find(pid);
            it != processes_.end() && it->second.descriptors.empty() && now - it->second.foundAt < kRecheck) {
            // Carried over with its old foundAt, so the wait runs from the last scan and does not
            // start anew on each pass.
            seen.emplace(pid, it->second);
            continue;
        }
        const auto dir = proc_ / std::to_string(pid);
        if (!ownedBy(dir, uid)) continue;
        const std::uint64_t start = startTicks(dir / "stat");
        Process p;
        // The start time guards against a reused pid: the kept descriptors serve only while it is
        // unchanged.
        if (const auto it = processes_.find(pid);
            it != processes_.end() && it->second.startTicks == start && now - it->second.foundAt < kRecheck) {
            p = it->second;
        } else {
            p.startTicks = start;
            p.foundAt = now;
            // With an error code, an fd folder that cannot be opened gives an empty loop, and the
            // process is kept as one without descriptors.
            std::error_code ec;
            for (const auto& fd : std::filesystem::directory_iterator(dir / "fd", ec)) {
                std::error_code ignored;
                const auto target = std::filesystem::read_symlink(fd.path(), ignored);
                if (ignored || !target.string().starts_with("/dev/dri/")) continue;
                int n = 0;
                const auto name = fd.path().filename().string();
                if (std::from_chars(name.data(), name.data() + name.size(), n).ec == std::errc())
                    p.descriptors.insert(n);
            }
        }
        for (const int fd : p.descriptors) {
            // A descriptor may have closed since the scan; it is then left out of this pass.
            const auto text = readWholeFile(dir / "fdinfo" / std::to_string(fd));
            if (!text) continue;
            // emplace keeps the first entry, so a client shared by two processes goes to the one
            // met first.
            if (const auto info = parse(*text))
                clients.emplace(info->clientID, std::pair{info->engineNanoseconds, app});
        }
        seen.emplace(pid, std::move(p));
    }
    // Replacing the whole map forgets processes that have left the table.
    processes_ = std::move(seen);
    const auto lastAt = lastAt_;
    lastAt_ = now;
    std::map<std::uint64_t, std::uint64_t> current;
    for (const auto& [id, entry] : clients)
        current[id] = entry.first;
    // Time and counters both move on before the early return below, so they describe the same pass
    // next time.
    const auto previous = std::exchange(lastNanoseconds_, std::move(current));
    if (clients.empty()) return std::nullopt;
    std::map<std::string, double> share;
    const double seconds = lastAt ? std::chrono::duration<double>(now - *lastAt).count() : 0;
    for (const auto& [id, entry] : clients) {
        // Creates the entry at 0 even if no rate follows, so an app holding a GPU client is still
        // listed.
        auto& percent = share[entry.second];
        const auto before = previous.find(id);
        // A new client has no earlier counter, and a counter that fell would wrap in the unsigned
        // subtraction.
        if (seconds <= 0 || before == previous.end() || entry.first < before->second) continue;
        // For example, 500,000,000 ns of growth over 2 s is 25 percent.
        percent += double(entry.first - before->second) / (seconds * 1e9) * 100;
    }
    // Engines run side by side and an app can hold several clients, so 80 and 60 percent would add
    // up to 140.
    for (auto& [app, percent] : share)
        percent = std::min(percent, 100.0);
    return share;
}

} // namespace havlorn
